/*
 * Gives the simulated face records their behaviour: reserved virtual slots end the process, a
 * weight set tallies its advances in the record that holds it, and a recursive lock works through
 * atomics laid over two plain integers. RecordLock holds that lock for its own lifetime.
 */
#include "HostRecords.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace sim
{
	void UnexpectedVirtualCall(const char* className, int slot)
	{
		std::fflush(stdout);
		std::fprintf(stderr, "SkyrimSE: %s virtual slot %d was called; the host never offers it\n", className,
		             slot);
		std::fflush(stderr);
		std::abort();
	}

	void WeightSet::Advance(float /*dt*/, std::uint64_t context)
	{
		if (owner == nullptr)
		{
			return;
		}
		++owner->advanceCalls;
		if (context != owner->advanceContext)
		{
			++owner->advanceWrongContext;
		}
	}

	bool WeightSet::IsActive()
	{
		for (std::uint32_t i = 0; i < count; ++i)
		{
			if (weights[i] != 0.0f)
			{
				return true;
			}
		}
		return false;
	}

	bool RecursiveSpinLock::HeldByCurrentThread() const
	{
		// Other threads take and release the lock meanwhile.
		const auto count =
		    std::atomic_ref(const_cast<std::uint32_t&>(lockCount)).load(std::memory_order_acquire);
		const auto holder =
		    std::atomic_ref(const_cast<std::uint32_t&>(owner)).load(std::memory_order_relaxed);
		return count != 0 && holder == GetCurrentThreadId();
	}

	RecordLock::RecordLock(RecursiveSpinLock& lock) : _lock(lock)
	{
		const std::uint32_t self = GetCurrentThreadId();
		std::atomic_ref owner(_lock.owner);
		std::atomic_ref count(_lock.lockCount);
		if (owner.load() == self && count.load() != 0)
		{
			count.fetch_add(1);
			return;
		}
		// A failed exchange writes the count it saw into expected; without the reset to 0 the next
		// try could succeed on a lock another thread holds.
		for (std::uint32_t expected = 0; !count.compare_exchange_weak(expected, 1); expected = 0)
		{
			Sleep(0);
		}
		owner.store(self);
	}

	RecordLock::~RecordLock()
	{
		std::atomic_ref owner(_lock.owner);
		std::atomic_ref count(_lock.lockCount);
		if (count.load() == 1)
		{
			// The count still keeps other threads out here; cleared first, it would let this store
			// wipe a new holder's id.
			owner.store(0);
			count.store(0);
		}
		else
		{
			count.fetch_sub(1);
		}
	}
} // namespace sim
