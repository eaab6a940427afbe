#pragma once

#include <cstddef>
#include <cstdint>

// What writing into code needs of the platform.
namespace REL::detail
{
	// Makes the range writable and executable; returns the protection it had.
	std::uint32_t MakeWritable(std::uintptr_t address, std::size_t size);
	// Gives the range `previous` back and lets the processor see the new code.
	void RestoreProtection(std::uintptr_t address, std::size_t size, std::uint32_t previous);
} // namespace REL::detail
