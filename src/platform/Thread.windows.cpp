/*
 * Forwards the thread helpers to the Windows API, whose Sleep handles 0 as a yield itself.
 */
#include "platform/Thread.h"

#include <windows.h>

namespace Visora::platform
{
	std::uint32_t CurrentThreadId()
	{
		return GetCurrentThreadId();
	}
	void CpuPause()
	{
		YieldProcessor();
	}
	void Sleep(std::uint32_t milliseconds)
	{
		::Sleep(milliseconds);
	}
} // namespace Visora::platform
