/*
 * Finds and allocates a block that a signed 32-bit displacement can reach from an anchor address.
 * WindowNear works out the permitted start addresses by arithmetic alone, and AllocateNear walks
 * the regions of an AddressSpace upwards through that window until an allocation lands inside it.
 * Zero means that no block was obtained.
 */
#include "SKSE/NearMemory.h"

#include <limits>

#include "SKSE/Logger.h"

namespace SKSE::detail
{
	namespace
	{
		constexpr std::uintptr_t kReach = 0x80000000; // 2 GiB: a signed 32-bit displacement

		// Rounds up to a multiple, giving 0 if that would overflow: 0x12345 with alignment 0x10000
		// gives 0x20000.
		std::uintptr_t AlignUp(std::uintptr_t value, std::size_t alignment)
		{
			const auto rest = value % alignment;
			if (rest == 0)
			{
				return value;
			}
			const auto step = alignment - rest;
			return value > std::numeric_limits<std::uintptr_t>::max() - step ? 0 : value + step;
		}
	} // namespace

	SearchWindow WindowNear(std::uintptr_t anchor, std::size_t size, std::size_t granularity,
	                        std::uintptr_t lowestAddress, std::uintptr_t highestAddress)
	{
		SearchWindow window;
		if (size == 0 || granularity == 0)
		{
			return window;
		}
		// Every byte of the block within [anchor - 2 GiB, anchor + 2 GiB - 1], never wrapping.
		const std::uintptr_t low = anchor >= kReach ? anchor - kReach : 0;
		const std::uintptr_t topOfReach = anchor > std::numeric_limits<std::uintptr_t>::max() - (kReach - 1)
		                                      ? std::numeric_limits<std::uintptr_t>::max()
		                                      : anchor + (kReach - 1);
		const std::uintptr_t top = topOfReach < highestAddress ? topOfReach : highestAddress;
		// Keeps the subtraction below from wrapping when the block is larger than all the space up
		// to top.
		if (top < size - 1)
		{
			return window;
		}
		// Last start at which the whole block still fits. For anchor 0x140000000 and size 0x10000,
		// with wide system limits, top is 0x1BFFFFFFF and the last start is 0x1BFFF0000.
		const std::uintptr_t highest = top - (size - 1);
		const std::uintptr_t lowest = AlignUp(low > lowestAddress ? low : lowestAddress, granularity);
		if (lowest == 0 && (low > 0 || lowestAddress > 0))
		{
			return window; // aligning up ran past the end of the address space
		}
		if (lowest > highest)
		{
			return window;
		}
		window.lowest = lowest;
		window.highest = highest;
		window.empty = false;
		return window;
	}

	std::uintptr_t AllocateNear(AddressSpace& space, std::uintptr_t anchor, std::size_t size)
	{
		const auto granularity = space.Granularity();
		const auto window =
		    WindowNear(anchor, size, granularity, space.LowestAddress(), space.HighestAddress());
		if (window.empty)
		{
			return 0;
		}

		std::uintptr_t candidate = window.lowest;
		while (candidate != 0 && candidate <= window.highest)
		{
			const auto region = space.Query(candidate);
			if (!region || region->size == 0)
			{
				break;
			}
			const std::uintptr_t regionEnd = region->base + region->size;
			// Comparing size with the space left avoids computing candidate + size, which could
			// wrap.
			if (region->free && candidate >= region->base && size <= regionEnd - candidate)
			{
				const auto given = space.Allocate(candidate, size);
				// The address is checked again because the system may not give the one requested.
				// A failed allocation, 0, is rejected here too, since the loop runs only when
				// window.lowest is above 0.
				if (given >= window.lowest && given <= window.highest)
				{
					return given;
				}
				if (given != 0)
				{
					SKSE_LOG(Warning,
					         "The system gave the trampoline block at %p, outside the reach of %p; not used",
					         reinterpret_cast<void*>(given), reinterpret_cast<void*>(anchor));
					space.Free(given);
				}
				else
				{
					SKSE_LOG(Warning, "Could not allocate the trampoline block at %p; searching on",
					         reinterpret_cast<void*>(candidate));
				}
				// The candidate is already aligned, so adding 1 moves it on by one whole step:
				// 0x20000 becomes 0x30000.
				candidate = AlignUp(candidate + 1, granularity);
				continue;
			}
			// Skips the rest of an unsuitable region. If its end is not beyond the candidate, one
			// step is taken instead so that the loop still advances.
			candidate =
			    regionEnd > candidate ? AlignUp(regionEnd, granularity) : AlignUp(candidate + 1, granularity);
		}
		return 0;
	}
} // namespace SKSE::detail
