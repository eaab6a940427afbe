/*
 * Implements AddressSpace over the Windows virtual memory calls for the search in AllocateNear.
 * The system limits and granularity are read once, when the single instance is built on first use.
 */
#include <windows.h>

#include "SKSE/NearMemory.h"

namespace SKSE::detail
{
	namespace
	{
		class WindowsAddressSpace final : public AddressSpace
		{
		public:
			WindowsAddressSpace() { GetSystemInfo(&_info); }

			std::optional<MemoryRegion> Query(std::uintptr_t address) override
			{
				MEMORY_BASIC_INFORMATION info{};
				// VirtualQuery returns the number of bytes it filled in, and 0 on failure, such as
				// for an address above the user range. The empty result ends the search.
				if (VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) != sizeof info)
				{
					return std::nullopt;
				}
				return MemoryRegion{reinterpret_cast<std::uintptr_t>(info.BaseAddress), info.RegionSize,
				                    info.State == MEM_FREE};
			}

			std::uintptr_t Allocate(std::uintptr_t address, std::size_t size) override
			{
				// Reserves and commits in one call, so the block is usable at once. Failure gives
				// null, which becomes 0.
				return reinterpret_cast<std::uintptr_t>(VirtualAlloc(reinterpret_cast<void*>(address), size,
				                                                     MEM_COMMIT | MEM_RESERVE,
				                                                     PAGE_EXECUTE_READWRITE));
			}

			void Free(std::uintptr_t address) override
			{
				// MEM_RELEASE requires a size of 0 and the exact base address that VirtualAlloc
				// returned.
				VirtualFree(reinterpret_cast<void*>(address), 0, MEM_RELEASE);
			}

			std::size_t Granularity() override { return _info.dwAllocationGranularity; }

			std::uintptr_t LowestAddress() override
			{
				return reinterpret_cast<std::uintptr_t>(_info.lpMinimumApplicationAddress);
			}

			std::uintptr_t HighestAddress() override
			{
				return reinterpret_cast<std::uintptr_t>(_info.lpMaximumApplicationAddress);
			}

		private:
			SYSTEM_INFO _info{};
		};
	} // namespace

	AddressSpace& SystemAddressSpace()
	{
		static WindowsAddressSpace space;
		return space;
	}
} // namespace SKSE::detail
