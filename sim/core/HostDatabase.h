#pragma once

// The simulator's own ID database: where the host's items lie in this module, written before the
// plug-ins load, in the players' file format and using every encoding of it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "IdDatabaseWriter.h"

namespace sim
{
	// Where the plug-in looks for it, relative to the game's folder.
	inline constexpr const char* kDatabasePath = "Data/SKSE/Plugins/version-1-5-97-0.bin";
	inline constexpr std::array<std::int32_t, 4> kHostVersion{1, 5, 97, 0};

	// What `load` puts at kDatabasePath: the fault switches of the `iddb` command.
	struct DatabaseChoice
	{
		enum class Source
		{
			Own,  // the simulator's own entries
			Omit, // no file at all
			File, // a copy of `file`
		};
		Source source = Source::Own;
		std::filesystem::path file;
		std::optional<std::array<std::int32_t, 4>> version; // own entries under another version
		std::set<std::uint64_t> dropped;                    // host IDs left out of the own entries
	};

	// The own entries: filler IDs below the host items first, which force every encoding, then
	// every host item (except `dropped`) at its address minus `moduleBase`.
	std::vector<iddb::Entry> OwnDatabaseEntries(std::uintptr_t moduleBase,
	                                            const std::set<std::uint64_t>& dropped = {});

	// The highest filler ID; every host item's ID is above it.
	inline constexpr std::uint64_t kLastFillerId = 0x40A;

	// The file beside the database that says the simulator wrote it: the database's size and hash.
	// A player's own database has none (or one that no longer fits), so load never replaces it.
	std::filesystem::path MarkerPath(const std::filesystem::path& database);

	// The database at `target` is the simulator's to replace or remove: there is none, its marker
	// fits its bytes, or its bytes are those it would write now (`wanted`, when it would write any).
	bool MayReplaceDatabase(const std::filesystem::path& target,
	                        const std::optional<std::vector<std::byte>>& wanted);

	// Thrown when `target` holds an ID database the simulator did not write; the message names the
	// file and says how to try the plug-in in a copy of the game folder.
	class ForeignDatabase : public std::runtime_error
	{
	public:
		using std::runtime_error::runtime_error;
	};

	// Puts the chosen database at `target` (an older file of the simulator's there is replaced or, for
	// Omit, removed), with its marker beside it, and returns what the report says about it. Throws
	// ForeignDatabase, and leaves the file as it is, when `target` holds a database the simulator did
	// not write; std::runtime_error saying what went wrong otherwise.
	std::string InstallDatabase(const DatabaseChoice& choice, const std::filesystem::path& target);

	// "1.5.97.0"
	std::string VersionText(const std::array<std::int32_t, 4>& version);
} // namespace sim
