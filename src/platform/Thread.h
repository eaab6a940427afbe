#pragma once

#include <cstdint>

// What the plug-in needs of the system's threads.
namespace Visora::platform
{
	// The system's id of the calling thread (never 0).
#if defined(_WIN32)
	std::uint32_t CurrentThreadId();
#else
	// gettid is a system call (Windows reads its id from the thread block), so each thread keeps
	// its own; inline, since the face record's lock asks for it on every update. Constant-
	// initialised (0 until the first call), so reading it needs no initialisation guard.
	std::uint32_t SystemThreadId();
	inline std::uint32_t CurrentThreadId()
	{
		thread_local std::uint32_t id = 0;
		if (id == 0) [[unlikely]]
		{
			id = SystemThreadId();
		}
		return id;
	}
#endif

	// One processor pause hint, for spin-waits.
	void CpuPause();

	// Sleeps for `milliseconds`; 0 gives the rest of the time slice to another thread.
	void Sleep(std::uint32_t milliseconds);
} // namespace Visora::platform
