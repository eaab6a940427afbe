#pragma once

#include <cstddef>

#include "RE/GameIds.h"

// The game's heap, where objects the game takes over (the script VM's native functions and their
// parameter arrays) must live. The manager is what the game's GetSingleton returns.
namespace RE
{
	// A block of `size` bytes on the game's heap. Throws std::bad_alloc when the game has none.
	void* HeapAllocate(std::size_t size);

	// Gives a block of HeapAllocate back; null does nothing.
	void HeapFree(void* block) noexcept;
} // namespace RE
