#pragma once

#include <cstdint>

// What the plug-in needs of the system's threads.
namespace Visora::platform
{
	// The system's id of the calling thread (never 0).
	std::uint32_t CurrentThreadId();

	// One processor pause hint, for spin-waits.
	void CpuPause();

	// Sleeps for `milliseconds`; 0 gives the rest of the time slice to another thread.
	void Sleep(std::uint32_t milliseconds);
} // namespace Visora::platform
