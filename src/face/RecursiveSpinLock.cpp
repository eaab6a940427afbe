/*
 * The contended path of Lock: it claims only the count, and Lock writes the owner once this
 * returns.
 */
#include "face/RecursiveSpinLock.h"

namespace Visora
{
	void RecursiveSpinLock::WaitAndClaim()
	{
		std::atomic_ref countRef(lockCount);
		const auto tryClaim = [&]
		{
			// A failed exchange overwrites `expected` with the count it saw, so each attempt
			// starts again from 0.
			std::uint32_t expected = 0;
			return countRef.compare_exchange_strong(expected, 1, std::memory_order_acquire);
		};
		platform::CpuPause();
		std::uint32_t failures = 0;
		while (!tryClaim())
		{
			++failures;
			platform::Sleep(SpinBackoffMilliseconds(failures));
		}
	}
} // namespace Visora
