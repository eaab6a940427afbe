#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform.h"

// Slots for relays and trampolines, in blocks of memory the engine takes near the functions it
// hooks. A block goes back to the system once no slot in it is used.
namespace detours
{
	// A relay (FF 25 and the detour's address) and a trampoline.
	inline constexpr std::size_t kSlotSize = 64;
	inline constexpr std::size_t kBlockSize = 0x10000;

	// The addresses a slot may cover: every byte within [lowest, end).
	struct AddressWindow
	{
		std::uintptr_t lowest = 0;
		std::uintptr_t end = 0;
	};

	class CodeMemory
	{
	public:
		explicit CodeMemory(Platform& platform) : _platform(platform) {}
		CodeMemory(const CodeMemory&) = delete;
		CodeMemory& operator=(const CodeMemory&) = delete;
		// A block goes back as its last slot does; blocks that still hold slots stay at the end, since
		// hooks that run through them live on.
		~CodeMemory() = default;

		// A free slot inside `window`, from a block that has one or a new block as near to `origin`
		// as the address space allows; 0 when there is none.
		std::uintptr_t AllocateSlot(std::uintptr_t origin, AddressWindow window);
		void FreeSlot(std::uintptr_t slot);

		std::size_t BlockCount() const { return _blocks.size(); }
		std::size_t SlotsInUse() const;

	private:
		struct Block
		{
			std::uintptr_t base = 0;
			std::vector<bool> used;
			std::size_t inUse = 0;
		};

		std::uintptr_t AllocateBlock(std::uintptr_t origin, AddressWindow window);

		Platform& _platform;
		std::vector<Block> _blocks;
	};
} // namespace detours
