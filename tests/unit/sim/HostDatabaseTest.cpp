// The ID database the simulator writes: it decodes, with the kit's reader, back to the host items,
// it uses every encoding of the format, and the fault switches do what they say.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "HostDatabase.h"
#include "HostItems.h"
#include "IdDatabaseWriter.h"
#include "REL/IDDatabase.h"

namespace
{
	// The module may be loaded at a different address in another run, so the database stores
	// offsets. Subtracting this base from an item's address gives the offset the reader should
	// return.
	std::uintptr_t ModuleBase()
	{
		return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
	}

	// Reads the file byte for byte, with no newline translation. A file that cannot be opened
	// gives an empty vector and not an error.
	std::vector<std::byte> ReadFile(const std::filesystem::path& path)
	{
		std::ifstream file(path, std::ios::binary);
		// The extra parentheses around the first iterator keep the line from being parsed as a
		// function declaration.
		const std::vector<char> chars((std::istreambuf_iterator<char>(file)),
		                              std::istreambuf_iterator<char>());
		std::vector<std::byte> bytes(chars.size());
		std::memcpy(bytes.data(), chars.data(), chars.size());
		return bytes;
	}

	class InstalledDatabase : public testing::Test
	{
	protected:
		void SetUp() override
		{
			// The process ID keeps test processes running side by side out of each other's
			// folders. Tests within one process reuse the name, so the folder is emptied before
			// each.
			_folder = std::filesystem::temp_directory_path() /
			          ("visora-sim-iddb-" + std::to_string(GetCurrentProcessId()));
			std::filesystem::remove_all(_folder);
			std::filesystem::create_directories(_folder);
			_target = _folder / "version-1-5-97-0.bin";
		}

		void TearDown() override
		{
			// The error_code overload keeps a failed clean-up from throwing out of TearDown.
			std::error_code ignored;
			std::filesystem::remove_all(_folder, ignored);
		}

		// Goes through the file on disk in both directions: the simulator writes it and the kit's
		// reader loads it. The returned database can be checked without touching the file again.
		REL::IDDatabase Install(const sim::DatabaseChoice& choice)
		{
			sim::InstallDatabase(choice, _target);
			return REL::IDDatabase::LoadFile(_target.string());
		}

		std::filesystem::path _folder;
		std::filesystem::path _target;
	};
} // namespace

TEST(OwnDatabase, DecodesBackToEveryHostItem)
{
	const auto entries = sim::OwnDatabaseEntries(ModuleBase());
	// A default Header has to supply the version, module name and pointer size checked below,
	// since nothing is set here.
	const auto bytes = sim::iddb::Encode(sim::iddb::Header{}, entries);
	const REL::IDDatabase database = REL::IDDatabase::Parse(bytes, "own");

	EXPECT_EQ(database.header().version, (std::array<std::int32_t, 4>{1, 5, 97, 0}));
	EXPECT_EQ(database.header().moduleName, "SkyrimSE.exe");
	EXPECT_EQ(database.header().pointerSize, 8);
	EXPECT_EQ(database.size(), entries.size());
	for (const sim::host::HostItem& item : sim::host::Items())
	{
		// An ID that is absent gives an empty result, which never equals an offset, so this also
		// catches missing items.
		EXPECT_EQ(database.offset(item.id), item.address - ModuleBase()) << item.id << " " << item.name;
		EXPECT_GT(item.id, sim::kLastFillerId) << "fillers and host items must not mix";
	}
	// The fillers decode to what they were given too: the scaled and subtracting codes are right.
	for (const sim::iddb::Entry& entry : entries)
	{
		EXPECT_EQ(database.offset(entry.id), entry.offset) << entry.id;
	}
}

TEST(OwnDatabase, UsesEveryEncoding)
{
	const auto bytes = sim::iddb::Encode(sim::iddb::Header{}, sim::OwnDatabaseEntries(ModuleBase()));
	// This gives the decoding test above its worth: an encoding that never occurred in the bytes
	// would never be tried on the reader.
	EXPECT_TRUE(sim::iddb::CodesUsed(bytes).usesEveryEncoding());
}

TEST_F(InstalledDatabase, OwnHoldsEveryHostItem)
{
	// An empty choice selects the simulator's own database with nothing dropped and its normal
	// version.
	const REL::IDDatabase database = Install({});
	EXPECT_EQ(database.header().version, sim::kHostVersion);
	for (const sim::host::HostItem& item : sim::host::Items())
	{
		EXPECT_EQ(database.offset(item.id), item.address - ModuleBase()) << item.id;
	}
}

TEST_F(InstalledDatabase, VersionSwitchChangesOnlyTheHeader)
{
	sim::DatabaseChoice choice;
	choice.version = std::array<std::int32_t, 4>{1, 6, 640, 0};
	const REL::IDDatabase database = Install(choice);
	EXPECT_EQ(database.header().version, (std::array<std::int32_t, 4>{1, 6, 640, 0}));
	// The offset still belongs to this module although the header now claims 1.6.640.0.
	EXPECT_EQ(database.offset(25977), sim::host::FindItem(25977)->address - ModuleBase());
}

TEST_F(InstalledDatabase, DropLeavesOutOnlyThatId)
{
	sim::DatabaseChoice choice;
	choice.dropped = {25977};
	const REL::IDDatabase database = Install(choice);
	EXPECT_FALSE(database.offset(25977).has_value());
	// Exactly one entry fewer than the full list, so nothing else went with it.
	EXPECT_EQ(database.size(), sim::OwnDatabaseEntries(ModuleBase()).size() - 1);
	// Both IDs lie above the dropped one, which shows that the gap does not upset the entries
	// encoded after it.
	EXPECT_TRUE(database.offset(25983).has_value());
	EXPECT_TRUE(database.offset(517014).has_value());
}

TEST_F(InstalledDatabase, FileIsCopiedOverAnOlderOne)
{
	const std::filesystem::path given = _folder / "given.bin";
	// Two small entries that cannot be confused with the simulator's own list, so the final
	// comparison tells which file ended up at the target.
	const std::vector<sim::iddb::Entry> entries = {{7, 0x70}, {9, 0x90}};
	sim::iddb::WriteFile(given.string(), sim::iddb::Header{}, entries);
	Install({}); // an older database is there

	sim::DatabaseChoice choice;
	choice.source = sim::DatabaseChoice::Source::File;
	choice.file = given;
	sim::InstallDatabase(choice, _target);
	// Compares raw bytes because the given file is to be copied as it is, not decoded and written
	// anew.
	EXPECT_EQ(ReadFile(_target), ReadFile(given));
}

TEST_F(InstalledDatabase, OmitRemovesAnOlderOne)
{
	Install({});
	sim::DatabaseChoice choice;
	choice.source = sim::DatabaseChoice::Source::Omit;
	sim::InstallDatabase(choice, _target);
	EXPECT_FALSE(std::filesystem::exists(_target));
	sim::InstallDatabase(choice, _target); // nothing there is fine too
}

TEST_F(InstalledDatabase, MissingFileIsAnErrorNamingIt)
{
	sim::DatabaseChoice choice;
	choice.source = sim::DatabaseChoice::Source::File;
	choice.file = _folder / "absent.bin";
	// Caught by hand because the message matters as well as the exception. FAIL leaves the test at
	// once if nothing is thrown.
	try
	{
		sim::InstallDatabase(choice, _target);
		FAIL() << "copying a missing file must fail";
	}
	catch (const std::runtime_error& e)
	{
		EXPECT_NE(std::string(e.what()).find("absent.bin"), std::string::npos) << e.what();
	}
}

// A database the simulator did not write, a player's real one say, is never replaced or removed,
// whatever load was asked to put there; the error names the file and the way out.
TEST_F(InstalledDatabase, ForeignDatabaseIsLeftAsItIsByEveryChoice)
{
	const std::filesystem::path given = _folder / "given.bin";
	sim::iddb::WriteFile(given.string(), sim::iddb::Header{}, std::vector<sim::iddb::Entry>{{7, 0x70}});
	sim::DatabaseChoice own;
	sim::DatabaseChoice omit;
	omit.source = sim::DatabaseChoice::Source::Omit;
	sim::DatabaseChoice file;
	file.source = sim::DatabaseChoice::Source::File;
	file.file = given;

	// Two ways for a file to be foreign: it has no marker and other bytes than the simulator would
	// write, or it has a marker but its contents have changed since.
	const struct
	{
		const char* name;
		// Makes the file at the target that load must not touch.
		void (*makeForeign)(const std::filesystem::path& target);
	} foreigners[] = {
	    {"a file without a marker",
	     [](const std::filesystem::path& target) {
		     // The entry must differ from the simulator's own list. A file without a marker but
		     // with the very bytes it would write may be replaced, as the last test shows.
		     sim::iddb::WriteFile(target.string(), sim::iddb::Header{},
		                          std::vector<sim::iddb::Entry>{{5, 0x50}});
	     }},
	    {"the simulator's file changed after it was written",
	     [](const std::filesystem::path& target)
	     {
		     sim::InstallDatabase({}, target);
		     // The temporary stream closes at the end of the statement, so the added byte is on
		     // disk before the file is read back.
		     std::ofstream(target, std::ios::binary | std::ios::app) << "x";
	     }},
	};
	for (const auto& foreign : foreigners)
	{
		// Three choices against two kinds of foreign file make six rounds, each with a freshly
		// made target.
		for (const sim::DatabaseChoice* choice : {&own, &omit, &file})
		{
			SCOPED_TRACE(std::string(foreign.name) + ", choice " +
			             std::to_string(static_cast<int>(choice->source)));
			// Both files must go first. With the previous round's foreign file still there, the
			// second maker's own InstallDatabase call would be refused.
			std::filesystem::remove(_target);
			std::filesystem::remove(sim::MarkerPath(_target));
			foreign.makeForeign(_target);
			const std::vector<std::byte> before = ReadFile(_target);
			try
			{
				sim::InstallDatabase(*choice, _target);
				// ADD_FAILURE does not leave the test, so the bytes are still compared below and
				// the remaining rounds still run.
				ADD_FAILURE() << "a database the simulator did not write was replaced";
			}
			catch (const sim::ForeignDatabase& e)
			{
				const std::string what = e.what();
				// The path is looked for with forward slashes, as generic_string gives it, so the
				// message has to spell it that way too.
				EXPECT_NE(what.find(_target.generic_string()), std::string::npos) << what;
				EXPECT_NE(what.find("copy the game folder"), std::string::npos) << what;
			}
			EXPECT_EQ(ReadFile(_target), before);
		}
	}
}

// Its own file, with its marker or without one but as it would write it now, is the simulator's to
// replace.
TEST_F(InstalledDatabase, OwnDatabaseIsReplacedWithOrWithoutItsMarker)
{
	Install({});
	EXPECT_TRUE(std::filesystem::exists(sim::MarkerPath(_target)));
	sim::DatabaseChoice dropped;
	dropped.dropped = {25977};
	// The new bytes differ from those on disk because 25977 is gone, so only the marker can permit
	// this replacement.
	EXPECT_FALSE(Install(dropped).offset(25977).has_value()) << "replaced: its marker vouches for it";

	std::filesystem::remove(sim::MarkerPath(_target));
	// Without a marker the contents are the only evidence left, and nullopt offers none, so the
	// answer must be no.
	EXPECT_FALSE(sim::MayReplaceDatabase(_target, std::nullopt)) << "no marker, and nothing to compare with";
	// The target was last written with this same choice, so the new bytes equal the old ones and
	// the install goes ahead, putting the marker back.
	EXPECT_NO_THROW(Install(dropped)) << "the very bytes it would write";
	EXPECT_TRUE(std::filesystem::exists(sim::MarkerPath(_target)));
}
