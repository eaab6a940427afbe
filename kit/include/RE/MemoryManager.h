#pragma once

#include <cstddef>
#include <cstdint>

// The host's heap, where objects the host takes over (the script VM's native functions) must live.
namespace RE
{
	inline constexpr std::uint64_t kHeapManagerId = 11045;  // the manager object
	inline constexpr std::uint64_t kHeapAllocateId = 66859; // (manager, size, 0, false)
	inline constexpr std::uint64_t kHeapFreeId = 66861;     // (manager, block, false)

	// A block of `size` bytes on the host's heap. Throws std::bad_alloc when the host has none.
	void* HeapAllocate(std::size_t size);

	// Gives a block of HeapAllocate back; null does nothing.
	void HeapFree(void* block) noexcept;
} // namespace RE
