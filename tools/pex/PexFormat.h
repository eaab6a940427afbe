#pragma once

// The fixed values of the .pex format that the writer puts in and the reader checks.

#include <array>
#include <cstdint>
#include <string_view>

namespace pex::format
{
	inline constexpr std::uint32_t kMagic = 0xFA57C0DE;
	inline constexpr std::uint8_t kMajorVersion = 3;
	inline constexpr std::uint8_t kMinorVersion = 2;
	inline constexpr std::uint16_t kGameSkyrim = 1;

	inline constexpr std::uint8_t kGlobalFunction = 1u << 0;
	inline constexpr std::uint8_t kNativeFunction = 1u << 1;

	inline constexpr std::uint8_t kPropertyRead = 1u << 0;
	inline constexpr std::uint8_t kPropertyWrite = 1u << 1;
	inline constexpr std::uint8_t kPropertyAuto = 1u << 2;

	// Debug information's kind of function: ours are all methods (no getters or setters of their own).
	inline constexpr std::uint8_t kDebugMethod = 0;

	struct UserFlag
	{
		std::string_view name;
		std::uint8_t bit;
	};

	// Skyrim's user flags, as every script of the game declares them.
	inline constexpr std::array<UserFlag, 2> kUserFlags = {{{"hidden", 0}, {"conditional", 1}}};
} // namespace pex::format
