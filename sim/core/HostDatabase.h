#pragma once

// The simulator's own ID database: where the host's items lie in this module, written before the
// plug-ins load, in the players' file format and using every encoding of it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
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

	// Puts the chosen database at `target` (an older file there is replaced or, for Omit, removed) and
	// returns what the report says about it. Throws std::runtime_error saying what went wrong.
	std::string InstallDatabase(const DatabaseChoice& choice, const std::filesystem::path& target);

	// "1.5.97.0"
	std::string VersionText(const std::array<std::int32_t, 4>& version);
} // namespace sim
