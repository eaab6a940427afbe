#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "REL/FatalError.h"

namespace REL
{
	// What the header of an ID database file says.
	struct IDDatabaseHeader
	{
		std::int32_t format = 0;
		std::array<std::int32_t, 4> version{};
		std::string moduleName;
		std::int32_t pointerSize = 0;
		std::int32_t entryCount = 0;
	};

	// The ID database: the offsets from the host module's base of every host function and datum,
	// by numeric ID. Reads the address-library file format 1 (see docs/host-abi.md).
	class IDDatabase
	{
	public:
		// Decodes a whole file. Throws FatalError (headline kDatabaseHeadline) naming `source` and
		// what is wrong: truncated, corrupt (IDs not rising, bytes left over, bad control code), a
		// format other than 1, a pointer size other than 8, a negative count.
		static IDDatabase Parse(std::span<const std::byte> bytes, const std::string& source);

		// Reads and decodes the file at `path`; a file that cannot be read is a FatalError too.
		static IDDatabase LoadFile(const std::string& path);

		const IDDatabaseHeader& header() const noexcept { return _header; }
		std::size_t size() const noexcept { return _ids.size(); }

		// The offset of `id`, or none when the file does not hold it.
		std::optional<std::uint64_t> offset(std::uint64_t id) const noexcept;

		// Throws FatalError naming the ID when the file does not hold it.
		std::uint64_t offsetOrThrow(std::uint64_t id) const;

		// The version as the file name writes it: "1-5-97-0".
		static std::string VersionString(const std::array<std::int32_t, 4>& version, char separator);

	private:
		IDDatabaseHeader _header;
		std::string _source;
		std::vector<std::uint64_t> _ids;     // rising
		std::vector<std::uint64_t> _offsets; // parallel to _ids
	};
} // namespace REL
