#include "HostRecords.h"

#include <windows.h>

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
		return lockCount != 0 && owner == GetCurrentThreadId();
	}
} // namespace sim
