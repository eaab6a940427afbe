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
		//
		// Two locked instructions per uncontended cycle, the claim and the release; the owner word
		// is written with plain stores. Only the holder ever writes its own id there, and other
		// threads only compare it with theirs, so a thread reads its own id only while it holds the
		// lock (it always sees its own latest store), whatever it sees of other threads' stores.
		std::uint32_t Lock()
		{
			const auto self = platform::CurrentThreadId();
			std::atomic_ref ownerRef(owner);
			if (ownerRef.load(std::memory_order_relaxed) == self)
			{
				// Already ours: nobody else touches the count until we let it go.
				std::atomic_ref(lockCount).fetch_add(1, std::memory_order_relaxed);
				return self;
			}
			std::uint32_t expected = 0;
			// Acquire: the record's fields, and the last holder's clear of the owner, are seen as the
			// last holder left them, so our id below comes after that clear.
			if (!std::atomic_ref(lockCount).compare_exchange_strong(expected, 1, std::memory_order_acquire))
			{
				WaitAndClaim();
			}
			// No fence after this store (the host's): other threads only compare the owner with their
			// own ids, so whenever they see it they cannot mistake it for theirs, and our own reads
			// see it at once. The release below publishes it with the rest of the record.
			ownerRef.store(self, std::memory_order_relaxed);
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
				// The owner is cleared before the count. The release compare-and-swap orders the clear
				// before it (and is itself a full fence on x86-64, the host's fence), so whoever
				// claims the count next sees the owner already 0.
				ownerRef.store(0, std::memory_order_relaxed);
				std::uint32_t expected = 1;
				countRef.compare_exchange_strong(expected, 0, std::memory_order_release);
			}
			else
			{
				// Still held after this: the last release publishes the record.
				countRef.fetch_sub(1, std::memory_order_relaxed);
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
