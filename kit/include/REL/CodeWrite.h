#pragma once

#include <cstddef>
#include <cstdint>

namespace REL
{
	// Writes `size` bytes into host code: the pages are made writable for the store and get their
	// earlier protection back. Sizes 1, 2, 4 and 8 are each one store of that width, so a patch of
	// a few bytes never shows another thread a half-written value.
	void WriteProtected(std::uintptr_t address, const void* bytes, std::size_t size);
} // namespace REL
