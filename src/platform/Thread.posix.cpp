/*
 * Backs the thread helpers with Linux system calls and the x86 pause instruction.
 */
#include "platform/Thread.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace Visora::platform
{
	std::uint32_t SystemThreadId()
	{
		return static_cast<std::uint32_t>(::gettid());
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
		// nanosleep needs a nanosecond part below one second: 1500 ms becomes 1 s and 500000000
		// ns.
		const timespec duration{static_cast<time_t>(milliseconds / 1000),
		                        static_cast<long>(milliseconds % 1000) * 1000000L};
		::nanosleep(&duration, nullptr);
	}
} // namespace Visora::platform
