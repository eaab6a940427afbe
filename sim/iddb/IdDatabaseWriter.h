#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Writes ID database files (format 1): the host simulator's own database, and crafted files for
// tests. It stands apart from the kit's reader on purpose, so an encoding fault cannot pass by
// agreeing with itself.
//
// The format, little-endian: int32 format, four int32 version parts, int32 name length and the name's
// bytes, int32 pointer size, int32 entry count, then one entry per ID in rising ID order. An entry is
// a control byte and the operand bytes its two halves ask for (the ID half's first). The low four bits
// are the ID code, from the previous entry's ID (0 before the first entry):
//   0 a full uint64 follows     1 previous + 1        2 previous + uint8    3 previous - uint8
//   4 previous + uint16         5 previous - uint16   6 an absolute uint16  7 an absolute uint32
// The high four bits are the offset code: the same operations on the previous offset in bits 0..2;
// with bit 3 set they work in units of the pointer size (the previous offset divided by it, the
// result multiplied by it).
namespace sim::iddb
{
	struct Header
	{
		std::int32_t format = 1;
		std::array<std::int32_t, 4> version{1, 5, 97, 0};
		std::string moduleName = "SkyrimSE.exe";
		std::int32_t pointerSize = 8;
	};

	struct Entry
	{
		std::uint64_t id = 0;
		std::uint64_t offset = 0; // from the module's base
		// Unset: the shortest encoding. Set: exactly this code (ID 0..7, offset 0..15), so a file can
		// be made to use every encoding.
		std::optional<std::uint8_t> idCode{};
		std::optional<std::uint8_t> offsetCode{};
	};

	// The ID codes that can keep IDs rising (3 and 5 subtract, so they always make IDs fall).
	inline constexpr std::array<std::uint8_t, 6> kRisingIdCodes{0, 1, 2, 4, 6, 7};

	// Encodes a whole file; the entry count is entries.size(). Throws std::invalid_argument naming
	// the entry when IDs do not rise, or when a forced code is not defined or cannot give the entry's
	// value (a step out of its operand's range, an offset that is not a multiple of the pointer size
	// for a scaled code, an ID code that subtracts); also for a pointer size below 1.
	std::vector<std::byte> Encode(const Header& header, std::span<const Entry> entries);

	// Encodes and writes a file. Throws std::invalid_argument as Encode does, std::runtime_error
	// naming the path when the file cannot be written.
	void WriteFile(const std::string& path, const Header& header, std::span<const Entry> entries);

	// How many entries of a file use each code.
	struct CodeUse
	{
		std::array<std::size_t, 8> idCodes{};
		std::array<std::size_t, 16> offsetCodes{};

		// Every ID code of kRisingIdCodes and all 16 offset codes occur.
		bool usesEveryEncoding() const noexcept;
	};

	// Walks an encoded file's entries by their control bytes only (it does not compute IDs or
	// offsets). Throws std::invalid_argument when the file is truncated, has an undefined ID code,
	// a format other than 1, or bytes after its last entry.
	CodeUse CodesUsed(std::span<const std::byte> file);
} // namespace sim::iddb
