#include "face/RecursiveSpinLock.h"

#include <atomic>

#include "platform/Thread.h"

namespace Visora
{
	namespace
	{
		bool TryClaim(std::uint32_t& lockCount)
		{
			std::uint32_t expected = 0;
			return std::atomic_ref(lockCount).compare_exchange_strong(expected, 1, std::memory_order_acquire);
		}
	} // namespace

	void RecursiveSpinLock::Lock()
	{
		const auto self = platform::CurrentThreadId();
		std::atomic_ref ownerRef(owner);
		if (ownerRef.load(std::memory_order_relaxed) == self)
		{
			std::atomic_ref(lockCount).fetch_add(1, std::memory_order_relaxed);
			return;
		}

		if (!TryClaim(lockCount))
		{
			platform::CpuPause();
			std::uint32_t failures = 0;
			while (!TryClaim(lockCount))
			{
				++failures;
				platform::Sleep(SpinBackoffMilliseconds(failures));
			}
		}

		// A sequentially consistent store is the host's store followed by a fence.
		ownerRef.store(self, std::memory_order_seq_cst);
	}

	void RecursiveSpinLock::Unlock()
	{
		const auto self = platform::CurrentThreadId();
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
} // namespace Visora
