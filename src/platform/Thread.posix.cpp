#include "platform/Thread.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace Visora::platform
{
	std::uint32_t CurrentThreadId()
	{
		// gettid is a system call; Windows reads its id from the thread block, so keep one per thread.
		// Constant-initialised (0 until the first call), so reading it needs no initialisation guard.
		thread_local std::uint32_t id = 0;
		if (id == 0) [[unlikely]]
		{
			id = static_cast<std::uint32_t>(::gettid());
		}
		return id;
	}
	void CpuPause()
	{
		__builtin_ia32_pause();
	}

	void Sleep(std::uint32_t milliseconds)
	{
		if (milliseconds == 0)
		{
			::sched_yield();
			return;
		}
		const timespec duration{static_cast<time_t>(milliseconds / 1000),
		                        static_cast<long>(milliseconds % 1000) * 1000000L};
		::nanosleep(&duration, nullptr);
	}
} // namespace Visora::platform
