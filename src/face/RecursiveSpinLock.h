#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/Thread.h"

namespace Visora
{
	// The host's recursive spin lock, laid over host memory and used with the host's own protocol,
	// so the plug-in and the host's threads exclude each other on the same record. The uncontended
	// paths are inline: the lock is taken on every face update.
	struct RecursiveSpinLock
	{
		std::uint32_t owner;     // system thread id of the holder, 0 when free
		std::uint32_t lockCount; // acquisitions by the holder, 0 when free

		// Returns the caller's id, which the same thread may hand back to Unlock.
		std::uint32_t Lock()
		{
			const auto self = platform::CurrentThreadId();
			std::atomic_ref ownerRef(owner);
			if (ownerRef.load(std::memory_order_relaxed) == self)
			{
				std::atomic_ref(lockCount).fetch_add(1, std::memory_order_relaxed);
				return self;
			}
			std::uint32_t expected = 0;
			if (!std::atomic_ref(lockCount).compare_exchange_strong(expected, 1, std::memory_order_acquire))
			{
				WaitAndClaim();
			}
			// A sequentially consistent store is the host's store followed by a fence.
			ownerRef.store(self, std::memory_order_seq_cst);
			return self;
		}

		void Unlock() { Unlock(platform::CurrentThreadId()); }

		void Unlock(std::uint32_t self)
		{
			std::atomic_ref ownerRef(owner);
			if (ownerRef.load(std::memory_order_relaxed) != self)
			{
				return;
			}
			std::atomic_ref countRef(lockCount);
			if (countRef.load(std::memory_order_relaxed) == 1)
			{
				// Clearing the owner before the count, with a full fence between (the store's own).
				ownerRef.store(0, std::memory_order_seq_cst);
				std::uint32_t expected = 1;
				countRef.compare_exchange_strong(expected, 0, std::memory_order_release);
			}
			else
			{
				countRef.fetch_sub(1, std::memory_order_release);
			}
		}

	private:
		// Pause once, then yield and later sleep between attempts until the count is claimed 0 -> 1.
		void WaitAndClaim();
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
		explicit RecursiveSpinLockGuard(RecursiveSpinLock& lock) : _lock(lock), _self(_lock.Lock()) {}
		~RecursiveSpinLockGuard() { _lock.Unlock(_self); }

		RecursiveSpinLockGuard(const RecursiveSpinLockGuard&) = delete;
		RecursiveSpinLockGuard& operator=(const RecursiveSpinLockGuard&) = delete;

	private:
		RecursiveSpinLock& _lock;
		std::uint32_t _self; // the id the acquire read: the guard never changes threads
	};
} // namespace Visora
