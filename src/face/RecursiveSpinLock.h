#pragma once

#include <cstddef>
#include <cstdint>

namespace Visora
{
	// The host's recursive spin lock, laid over host memory and used with the host's own protocol,
	// so the plug-in and the host's threads exclude each other on the same record.
	struct RecursiveSpinLock
	{
		std::uint32_t owner;     // system thread id of the holder, 0 when free
		std::uint32_t lockCount; // acquisitions by the holder, 0 when free

		void Lock();
		void Unlock();
	};
	static_assert(offsetof(RecursiveSpinLock, owner) == 0x0);
	static_assert(offsetof(RecursiveSpinLock, lockCount) == 0x4);
	static_assert(sizeof(RecursiveSpinLock) == 0x8);

	// How long a waiter sleeps after its `failures`-th failed attempt: a yield at first, then 1 ms
	// once the lock has been contended for long.
	constexpr std::uint32_t SpinBackoffMilliseconds(std::uint32_t failures)
	{
		return failures < 10000 ? 0 : 1;
	}

	// Holds a lock for the guard's scope, so every path out releases it.
	class [[nodiscard]] RecursiveSpinLockGuard
	{
	public:
		explicit RecursiveSpinLockGuard(RecursiveSpinLock& lock) : _lock(lock) { _lock.Lock(); }
		~RecursiveSpinLockGuard() { _lock.Unlock(); }

		RecursiveSpinLockGuard(const RecursiveSpinLockGuard&) = delete;
		RecursiveSpinLockGuard& operator=(const RecursiveSpinLockGuard&) = delete;

	private:
		RecursiveSpinLock& _lock;
	};
} // namespace Visora
