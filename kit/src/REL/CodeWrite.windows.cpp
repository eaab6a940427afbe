#include <windows.h>

#include "CodeWrite.platform.h"

namespace REL::detail
{
	// The results of VirtualProtect are not looked at: a failed change shows as a failed store.
	std::uint32_t MakeWritable(std::uintptr_t address, std::size_t size)
	{
		DWORD previous = 0;
		VirtualProtect(reinterpret_cast<void*>(address), size, PAGE_EXECUTE_READWRITE, &previous);
		return previous;
	}

	void RestoreProtection(std::uintptr_t address, std::size_t size, std::uint32_t previous)
	{
		DWORD ignored = 0;
		VirtualProtect(reinterpret_cast<void*>(address), size, previous, &ignored);
		FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(address), size);
	}
} // namespace REL::detail
