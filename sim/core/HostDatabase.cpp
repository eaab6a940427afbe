/*
 * Lists the module offsets of the host's items by ID and puts that list, a copied file or nothing
 * at the target path. InstallDatabase chooses between the three, asks RequireReplaceable before it
 * touches the target, and writes the marker last, from the bytes then on disk. A later run
 * rebuilds the marker text from the database it finds and compares the two, so a file changed
 * since then no longer counts as the simulator's.
 */
#include "HostDatabase.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "HostItems.h"

namespace sim
{
	namespace
	{
		// Fillers that make the file use every ID code that keeps IDs rising and all 16 offset codes.
		// Their offsets point into the module's headers: valid memory, and no host item.
		struct Filler
		{
			std::uint64_t id;
			std::uint8_t idCode;
			std::uint64_t offset;
			std::uint8_t offsetCode;
		};
		// Each row's comment: how its ID and offset follow from the row before (offset codes with
		// bit 3 count in units of 8 bytes).
		constexpr Filler kFillers[] = {
		    {0x001, 1, 0x010, 2},  // +1; +u8 0x10
		    {0x002, 0, 0x020, 10}, // full; (2 + u8 2) * 8
		    {0x010, 2, 0x018, 3},  // +u8; -u8 8
		    {0x200, 4, 0x010, 11}, // +u16; (3 - u8 1) * 8
		    {0x300, 6, 0x110, 4},  // absolute u16; +u16 0x100
		    {0x400, 7, 0x210, 12}, // absolute u32; (0x22 + u16 0x20) * 8
		    {0x401, 1, 0x010, 5},  // +1; -u16 0x200
		    {0x402, 1, 0x008, 13}, // +1; (2 - u16 1) * 8
		    {0x403, 1, 0x040, 6},  // +1; absolute u16
		    {0x404, 1, 0x080, 14}, // +1; absolute u16 0x10 * 8
		    {0x405, 1, 0x100, 7},  // +1; absolute u32
		    {0x406, 1, 0x200, 15}, // +1; absolute u32 0x40 * 8
		    {0x407, 1, 0x201, 1},  // +1; +1
		    {0x408, 1, 0x208, 9},  // +1; (0x40 + 1) * 8
		    {0x409, 1, 0x300, 0},  // +1; full
		    {0x40A, 1, 0x400, 8},  // +1; full 0x80 * 8
		};
		// Host items follow the fillers in the file, so the header's constant must stay the
		// highest filler ID; a new last row without it stops the build.
		static_assert(kFillers[std::size(kFillers) - 1].id == kLastFillerId);

		// Gives nothing for a file that is missing, unreadable or shorter than its reported size;
		// an empty file gives an empty vector instead.
		std::optional<std::vector<std::byte>> ReadBytes(const std::filesystem::path& path)
		{
			std::error_code error;
			const auto size = std::filesystem::file_size(path, error);
			std::ifstream file(path, std::ios::binary);
			if (error || !file)
			{
				return std::nullopt;
			}
			std::vector<std::byte> bytes(static_cast<std::size_t>(size));
			file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
			if (!file)
			{
				return std::nullopt;
			}
			return bytes;
		}

		// FNV-1a, 64 bits: enough to tell the file the simulator wrote from any other.
		std::uint64_t Hash(std::span<const std::byte> bytes)
		{
			std::uint64_t hash = 0xCBF29CE484222325ull;
			for (const std::byte b : bytes)
			{
				hash = (hash ^ static_cast<std::uint8_t>(b)) * 0x100000001B3ull;
			}
			return hash;
		}

		// The same bytes must give the same text, because the check compares whole markers and
		// parses none. Changing the wording would make every marker already on disk stop fitting.
		std::string MarkerText(std::span<const std::byte> database)
		{
			char text[160];
			std::snprintf(text, sizeof(text),
			              "Written by the host simulator SkyrimSE.exe: %zu bytes, FNV-1a 0x%016llX\r\n",
			              database.size(), static_cast<unsigned long long>(Hash(database)));
			return text;
		}

		void WriteMarker(const std::filesystem::path& database)
		{
			const auto bytes = ReadBytes(database);
			// Binary mode keeps the text's "\r\n" as it is; text mode on Windows would write
			// "\r\r\n", and the byte comparison in MayReplaceDatabase would fail.
			std::ofstream marker(MarkerPath(database), std::ios::binary | std::ios::trunc);
			marker << MarkerText(bytes.value_or(std::vector<std::byte>()));
			// Closing flushes the buffered text, so the test below also sees a write that failed
			// late.
			marker.close();
			if (!bytes || !marker)
			{
				throw std::runtime_error("cannot write " + MarkerPath(database).generic_string());
			}
		}

		void RequireReplaceable(const std::filesystem::path& target,
		                        const std::optional<std::vector<std::byte>>& wanted)
		{
			if (MayReplaceDatabase(target, wanted))
			{
				return;
			}
			const std::string shown = target.generic_string();
			throw ForeignDatabase(
			    shown + " is an ID database the simulator did not write (" +
			    MarkerPath(target).filename().string() +
			    " beside it does not vouch for it), perhaps a player's own; load leaves it as it is and "
			    "loads no plug-in. To try the plug-in, copy the game folder, delete this file in the copy "
			    "and run the simulator there");
		}
	} // namespace

	// The suffix goes after the whole name, extension included: "x.bin" gives "x.bin.simulator".
	std::filesystem::path MarkerPath(const std::filesystem::path& database)
	{
		return std::filesystem::path(database).concat(".simulator");
	}

	bool MayReplaceDatabase(const std::filesystem::path& target,
	                        const std::optional<std::vector<std::byte>>& wanted)
	{
		std::error_code error;
		// Only a clean "does not exist" counts as absent. If the query itself fails, the read
		// below decides, and a file that cannot be read is never replaced.
		if (!std::filesystem::exists(target, error) && !error)
		{
			return true;
		}
		const auto present = ReadBytes(target);
		if (!present)
		{
			return false;
		}
		// Equal bytes need no marker, since replacing them loses nothing. This covers a run that
		// ended after writing the database but before writing its marker.
		if (wanted && *wanted == *present)
		{
			return true;
		}
		const auto marker = ReadBytes(MarkerPath(target));
		const std::string expected = MarkerText(*present);
		return marker && marker->size() == expected.size() &&
		       std::memcmp(marker->data(), expected.data(), expected.size()) == 0;
	}

	std::string VersionText(const std::array<std::int32_t, 4>& version)
	{
		return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
		       std::to_string(version[2]) + "." + std::to_string(version[3]);
	}

	// IDs come out rising: the last filler is 0x40A (1034) and the first host item is 11045.
	// `dropped` is checked for host items only, so fillers stay in.
	std::vector<iddb::Entry> OwnDatabaseEntries(std::uintptr_t moduleBase,
	                                            const std::set<std::uint64_t>& dropped)
	{
		std::vector<iddb::Entry> entries;
		for (const Filler& filler : kFillers)
		{
			entries.push_back({filler.id, filler.offset, filler.idCode, filler.offsetCode});
		}
		for (const host::HostItem& item : host::Items())
		{
			if (!dropped.contains(item.id))
			{
				entries.push_back({item.id, item.address - moduleBase, std::nullopt, std::nullopt});
			}
		}
		return entries;
	}

	std::string InstallDatabase(const DatabaseChoice& choice, const std::filesystem::path& target)
	{
		const std::string shown = target.generic_string();
		std::error_code error;
		switch (choice.source)
		{
			case DatabaseChoice::Source::Omit:
			{
				// A file from an earlier run would hide the fault.
				RequireReplaceable(target, std::nullopt);
				// Removing a file that is not there is no error, so omitting twice works. The
				// marker goes second: if the database cannot be removed, its marker still vouches
				// for it.
				std::filesystem::remove(target, error);
				if (!error)
				{
					std::filesystem::remove(MarkerPath(target), error);
				}
				if (error)
				{
					throw std::runtime_error("cannot remove " + shown + ": " + error.message());
				}
				return "ID database " + shown + " omitted";
			}
			case DatabaseChoice::Source::File:
			{
				// An unreadable source gives no wanted bytes, so only an absent target or a
				// fitting marker lets this pass; the copy then reports the failure.
				RequireReplaceable(target, ReadBytes(choice.file));
				// CopyFileW rather than std::filesystem::copy_file, whose overwrite fails on this runtime.
				if (!CopyFileW(choice.file.wstring().c_str(), target.wstring().c_str(), FALSE))
				{
					throw std::runtime_error("cannot copy " + choice.file.string() + " to " + shown +
					                         ": Windows error " + std::to_string(GetLastError()));
				}
				WriteMarker(target);
				const auto size = std::filesystem::file_size(target, error);
				return "ID database " + shown + " copied from " + choice.file.filename().string() + " (" +
				       std::to_string(error ? 0 : size) + " bytes)";
			}
			case DatabaseChoice::Source::Own:
				break;
		}

		// A null name gives the base of the running executable, which every host item's address is
		// measured from.
		const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
		const auto entries = OwnDatabaseEntries(base, choice.dropped);
		iddb::Header header;
		header.version = choice.version.value_or(kHostVersion);
		// Encoded here only to compare with the file already there; WriteFile gets the same header
		// and entries.
		RequireReplaceable(target, iddb::Encode(header, entries));
		iddb::WriteFile(target.string(), header, entries);
		WriteMarker(target);

		std::string report = "ID database " + shown + " written: " + std::to_string(entries.size()) +
		                     " entries, version " + VersionText(header.version);
		if (header.version != kHostVersion)
		{
			report += " (the host is " + VersionText(kHostVersion) + ")";
		}
		for (const std::uint64_t id : choice.dropped)
		{
			report += ", without ID " + std::to_string(id);
		}
		return report;
	}
} // namespace sim
