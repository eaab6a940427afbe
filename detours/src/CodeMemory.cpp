#include "CodeMemory.h"

#include <algorithm>
#include <numeric>

namespace detours
{
	namespace
	{
		// Nothing is ever mapped below 64 KiB, and address 0 means "anywhere" to the allocators.
		constexpr std::uintptr_t kLowestBlock = 0x10000;
		// A system that keeps refusing addresses it calls free is not searched forever.
		constexpr int kMaxRefusals = 256;

		std::uintptr_t AlignDown(std::uintptr_t value, std::size_t alignment)
		{
			return value / alignment * alignment;
		}

		std::uintptr_t AlignUp(std::uintptr_t value, std::size_t alignment)
		{
			return AlignDown(value + alignment - 1, alignment);
		}
	} // namespace

	std::size_t CodeMemory::SlotsInUse() const
	{
		return std::accumulate(_blocks.begin(), _blocks.end(), std::size_t{0},
		                       [](std::size_t sum, const Block& block) { return sum + block.inUse; });
	}

	std::uintptr_t CodeMemory::AllocateSlot(std::uintptr_t origin, AddressWindow window)
	{
		if (window.end < window.lowest + kSlotSize)
		{
			return 0;
		}
		const auto take = [](Block& block, std::size_t index)
		{
			block.used[index] = true;
			++block.inUse;
			return block.base + index * kSlotSize;
		};
		for (Block& block : _blocks)
		{
			for (std::size_t index = 0; index < block.used.size(); ++index)
			{
				const std::uintptr_t slot = block.base + index * kSlotSize;
				if (!block.used[index] && slot >= window.lowest && slot <= window.end - kSlotSize)
				{
					return take(block, index);
				}
			}
		}
		Block block;
		block.used.assign(kBlockSize / kSlotSize, false);
		_blocks.reserve(_blocks.size() + 1); // so that the push below cannot throw with a block allocated
		block.base = AllocateBlock(origin, window);
		if (block.base == 0)
		{
			return 0;
		}
		_blocks.push_back(std::move(block));
		return take(_blocks.back(), 0);
	}

	void CodeMemory::FreeSlot(std::uintptr_t slot)
	{
		const auto block = std::ranges::find_if(_blocks, [slot](const Block& b)
		                                        { return slot >= b.base && slot < b.base + kBlockSize; });
		if (block == _blocks.end())
		{
			return;
		}
		const std::size_t index = (slot - block->base) / kSlotSize;
		if (!block->used[index])
		{
			return;
		}
		block->used[index] = false;
		if (--block->inUse == 0)
		{
			_platform.Free(block->base, kBlockSize);
			_blocks.erase(block);
		}
	}

	// The first slot of the block is what must lie in the window. Searches downwards from `origin`
	// first, then upwards, skipping whole regions that are in use.
	std::uintptr_t CodeMemory::AllocateBlock(std::uintptr_t origin, AddressWindow window)
	{
		const std::size_t granularity = std::max<std::size_t>(_platform.AllocationGranularity(), 1);
		const std::uintptr_t lowest = AlignUp(std::max(window.lowest, kLowestBlock), granularity);
		const std::uintptr_t highest = AlignDown(window.end - kSlotSize, granularity);
		if (lowest > highest)
		{
			return 0;
		}
		const std::uintptr_t start = std::clamp(AlignDown(origin, granularity), lowest, highest);
		int refusals = 0;
		const auto tryAt = [&](std::uintptr_t base)
		{
			if (_platform.AllocateAt(base, kBlockSize))
			{
				return true;
			}
			++refusals;
			return false;
		};

		for (std::uintptr_t base = start; base >= lowest && refusals < kMaxRefusals;)
		{
			const std::optional<MemoryRegion> region = _platform.Query(base);
			std::uintptr_t next = 0;
			if (!region || !region->free)
			{
				// Below what is in use: the block must end where the region starts.
				const std::uintptr_t regionStart = region ? region->base : base;
				next = regionStart >= kBlockSize ? AlignDown(regionStart - kBlockSize, granularity) : 0;
			}
			else if (base + kBlockSize <= region->base + region->size)
			{
				if (tryAt(base))
				{
					return base;
				}
				next = base - granularity;
			}
			else
			{
				// The free region ends inside the block: start lower, so that the block ends with it.
				const std::uintptr_t end = region->base + region->size;
				next = end >= kBlockSize ? AlignDown(end - kBlockSize, granularity) : 0;
			}
			if (next >= base)
			{
				break;
			}
			base = next;
		}
		for (std::uintptr_t base = start; base <= highest && refusals < kMaxRefusals;)
		{
			const std::optional<MemoryRegion> region = _platform.Query(base);
			if (!region)
			{
				break;
			}
			std::uintptr_t next = AlignUp(region->base + region->size, granularity);
			if (region->free && base + kBlockSize <= region->base + region->size)
			{
				if (tryAt(base))
				{
					return base;
				}
				next = base + granularity;
			}
			if (next <= base)
			{
				break;
			}
			base = next;
		}
		return 0;
	}
} // namespace detours
