#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Visora::Check
{
	// What a Windows program file's headers say it is.
	struct PeKind
	{
		std::uint16_t machine = 0; // 0x8664 for x86-64
		bool pe32Plus = false;     // the 64-bit form of the optional header
		bool dll = false;          // a library, not a program to start
	};

	inline constexpr std::uint16_t kMachineX64 = 0x8664;

	// The headers of a PE file's bytes; none when the bytes are no PE file (or are cut inside its
	// headers).
	std::optional<PeKind> ReadPeKind(std::span<const std::byte> file);
} // namespace Visora::Check
