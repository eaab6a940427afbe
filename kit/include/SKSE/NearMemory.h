#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The search for memory near an address, apart from the system so that it can be tested on an
// address space a test describes.
namespace SKSE::detail
{
	struct MemoryRegion
	{
		std::uintptr_t base = 0;
		std::size_t size = 0;
		bool free = false;
	};

	class AddressSpace
	{
	public:
		virtual ~AddressSpace() = default;
		// The region that holds `address`, or none past the end of the address space.
		virtual std::optional<MemoryRegion> Query(std::uintptr_t address) = 0;
		// Reserves and commits `size` bytes at `address` (executable, readable, writable); the
		// address the system gave, or 0.
		virtual std::uintptr_t Allocate(std::uintptr_t address, std::size_t size) = 0;
		virtual void Free(std::uintptr_t address) = 0;
		virtual std::size_t Granularity() = 0;
		virtual std::uintptr_t LowestAddress() = 0;
		virtual std::uintptr_t HighestAddress() = 0;
	};

	// The addresses a block of `size` bytes may start at so that every byte of it lies within a
	// signed 32-bit displacement of `anchor`, clamped to what the address space holds.
	struct SearchWindow
	{
		std::uintptr_t lowest = 0;  // first start address, aligned up to the granularity
		std::uintptr_t highest = 0; // last start address
		bool empty = true;
	};
	SearchWindow WindowNear(std::uintptr_t anchor, std::size_t size, std::size_t granularity,
	                        std::uintptr_t lowestAddress, std::uintptr_t highestAddress);

	// Allocates the lowest fitting free block in the window; 0 when there is none. A block the
	// system hands back outside the window is freed and not used.
	std::uintptr_t AllocateNear(AddressSpace& space, std::uintptr_t anchor, std::size_t size);

	// The system's address space.
	AddressSpace& SystemAddressSpace();
} // namespace SKSE::detail
