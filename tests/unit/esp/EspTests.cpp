/*
 * Checks the plug-in file writer and reader, esp::Write and esp::Read, against one menu file
 * listed byte by byte. Hex turns the listing into bytes and SmallestMenuPlugin builds the same
 * content as a structure, so each direction has a fixed result to meet. The refusal cases damage
 * copies of the listing and compare the offset and message of the ReadError, which ties them to
 * its exact layout: a byte added to the listing moves the offsets behind it. The last test holds
 * the file made by the build to the writer's output and to ids spelled out by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Esp.h"
#include "MenuPlugin.h"

namespace
{
	using Bytes = std::vector<std::uint8_t>;

	// Bytes written as the layout tables of docs/esp.md show them: hex pairs, and "text" in quotes.
	Bytes Hex(const std::string& written)
	{
		// One index walks the text, and each branch moves it past what it used: 1 for a space, 2
		// for a pair, and to behind the closing quote for a text. Pairs need no space between
		// them, which matters because adjacent literals are joined without one: a line ending in
		// 00 and a next one starting with 48 meet as 0048. The text has to close each quote and
		// complete each pair.
		Bytes bytes;
		for (std::size_t i = 0; i < written.size();)
		{
			if (written[i] == ' ')
			{
				++i;
			}
			else if (written[i] == '"')
			{
				const auto end = written.find('"', i + 1);
				// Quoted characters are taken as they are, spaces included, and add no NUL; the
				// listing writes that 00 itself where the format wants it.
				bytes.insert(bytes.end(), written.begin() + static_cast<long>(i) + 1,
				             written.begin() + static_cast<long>(end));
				i = end + 1;
			}
			else
			{
				bytes.push_back(static_cast<std::uint8_t>(std::stoul(written.substr(i, 2), nullptr, 16)));
				i += 2;
			}
		}
		return bytes;
	}

	// The smallest menu file, with placeholder names: every byte worked out by hand from the format.
	const Bytes& SmallestMenuFile()
	{
		// Built once and shared, so a case that changes bytes needs its own copy. A record's size
		// leaves out its 24-byte header while a group's includes it: 24 + 72 for TES4 and 276 for
		// the group, itself 24 + 24 + 228, make 372 bytes.
		static const Bytes bytes = Hex(
		    // TES4: 72 bytes of data, the light flag, form version 44
		    "54 45 53 34 48 00 00 00 00 02 00 00 00 00 00 00 00 00 00 00 2C 00 00 00"
		    "48 45 44 52 0C 00 9A 99 D9 3F 02 00 00 00 01 08 00 00"
		    "43 4E 41 4D 07 00 \"Author\" 00 4D 41 53 54 0B 00 \"Skyrim.esm\" 00"
		    "44 41 54 41 08 00 00 00 00 00 00 00 00 00 49 4E 54 56 04 00 01 00 00 00"
		    // the group of quests, 276 bytes with its header
		    "47 52 55 50 14 01 00 00 51 55 53 54 00 00 00 00 00 00 00 00 00 00 00 00"
		    // the quest 0x01000800, 228 bytes of data
		    "51 55 53 54 E4 00 00 00 00 00 00 00 00 08 00 01 00 00 00 00 2C 00 00 00"
		    "45 44 49 44 10 00 \"ExampleMCMQuest\" 00"
		    "56 4D 41 44 66 00 05 00 02 00 01 00"
		    "11 00 \"ExampleMCM_Config\" 00 01 00"
		    "07 00 \"ModName\" 02 01 0C 00 \"Example Menu\""
		    "02 00 00 00 00"
		    "01 00 00 00 00 00 00 08 00 01"
		    "05 00 02 00 01 00 17 00 \"SKI_PlayerLoadGameAlias\" 00 00 00"
		    "44 4E 41 4D 0C 00 11 01 00 00 00 00 00 00 00 00 00 00"
		    "4E 45 58 54 00 00 41 4E 41 4D 04 00 01 00 00 00 41 4C 53 54 04 00 00 00 00 00"
		    "41 4C 49 44 0C 00 \"PlayerAlias\" 00"
		    "46 4E 41 4D 04 00 00 00 00 00 41 4C 46 52 04 00 14 00 00 00"
		    "56 54 43 4B 04 00 00 00 00 00 41 4C 45 44 00 00");
		return bytes;
	}

	// Replaces the names and the script of the shipped menu; the form id, flags and alias still
	// come from MenuPlugin(), so a change to those breaks the byte comparison too.
	esp::Plugin SmallestMenuPlugin()
	{
		auto plugin = esp::menu::MenuPlugin();
		plugin.author = "Author";
		plugin.quests[0].editorId = "ExampleMCMQuest";
		plugin.quests[0].scripts = {{"ExampleMCM_Config", {{"ModName", std::string("Example Menu")}}}};
		return plugin;
	}

	TEST(EspWrite, GivesTheSmallestMenuFileByteForByte)
	{
		const auto& expected = SmallestMenuFile();
		// A slip in the listing stops the test here, before it could pass for a mistake of Write.
		ASSERT_EQ(expected.size(), 372u);
		// Each direction is compared with fixed data, not with the other, so a mistake shared by
		// Write and Read cannot cancel out.
		EXPECT_EQ(esp::Write(SmallestMenuPlugin()), expected);
		EXPECT_EQ(esp::Read(expected), SmallestMenuPlugin());
	}

	TEST(EspWrite, ReadsBackEveryPropertyKindAliasesAndQuests)
	{
		esp::Plugin plugin;
		plugin.light = true;
		plugin.author = "Someone";
		plugin.masters = {"Skyrim.esm", "Update.esm"};
		esp::Quest first;
		// With two masters, the top byte of a form id is 0 or 1 for theirs and 2 for the plug-in's
		// own. This quest has the highest number accepted, 0xFFF, and the later one the lowest,
		// 0x800, so sorting them would show.
		first.formId = 0x02000FFF;
		first.editorId = "First";
		first.flags = esp::kStartGameEnabled;
		first.priority = 7;
		first.scripts = {{"A",
		                  {{"Text", std::string("")},
		                   {"Count", std::int32_t{-3}},
		                   {"Scale", 0.25f},
		                   {"On", true},
		                   {"Off", false}}},
		                 {"B", {}}};
		// The ids skip 1 and 2, so they must be stored and not counted, and the second alias has
		// no scripts but must still come back.
		first.aliases = {{0, "Player", 0x200, 0x14, {{"P", {{"N", std::int32_t{1}}}}}},
		                 {3, "Other", 0, 0x01000D62, {}}};
		esp::Quest second;
		second.formId = 0x02000800;
		second.editorId = "Second";
		plugin.quests = {first, second};
		EXPECT_EQ(esp::Read(esp::Write(plugin)), plugin);
	}

	TEST(EspWrite, RefusesFormIdsThePluginCannotDefine)
	{
		// With one master the plug-in's own ids begin with 01 and run from 0x800 to 0xFFF. In
		// turn: an id of the master, one just below the range, one just above it, and one whose
		// top byte is past the plug-in's own.
		for (const std::uint32_t formId : {0x00000800u, 0x010007FFu, 0x01001000u, 0x02000800u})
		{
			auto plugin = esp::menu::MenuPlugin();
			plugin.quests[0].formId = formId;
			EXPECT_THROW(esp::Write(plugin), esp::WriteError) << std::hex << formId;
		}
	}

	struct Breakage
	{
		const char* name;
		std::function<void(Bytes&)> change;
		// Where the error must point, which need not be the byte changed: a missing NUL at 0x47 is
		// reported at 0x3D, where the name begins.
		std::size_t offset;
		const char* problem;
	};

	// Copies in the machine's byte order, which must be little-endian to match the file:
	// 0x3FDAE148, the float 1.71, lands as 48 E1 DA 3F.
	void Put32(Bytes& bytes, std::size_t at, std::uint32_t value)
	{
		std::memcpy(bytes.data() + at, &value, 4);
	}

	TEST(EspRead, RefusesABrokenFileWhereItStopsMakingSense)
	{
		// In the listing the group starts at 0x60, the quest at 0x78, its data at 0x90 and VMAD at
		// 0xA6. Raising VMAD's length at 0xAA from 0x66 to 0x67 leaves its fields readable, so the
		// error appears at 0x112, where the last one ends.
		const Breakage cases[] = {
		    {"Empty", [](Bytes& b) { b.clear(); }, 0, "the file ends inside a record's type"},
		    {"NoTes4First", [](Bytes& b) { b[3] = '3'; }, 0, "a record of type \"TES3\" where TES4 belongs"},
		    {"LocalizedFlag", [](Bytes& b) { b[8] |= 0x80; }, 8, "only the light flag"},
		    {"OldFormVersion", [](Bytes& b) { b[20] = 43; }, 20, "form version is 43"},
		    {"HeaderVersion171", [](Bytes& b) { Put32(b, 0x1E, 0x3FDAE148); }, 0x1E,
		     "the header version is 1.71"},
		    {"CountOfRecords", [](Bytes& b) { b[0x22] = 3; }, 0x22, "HEDR counts 3 records and groups"},
		    {"NextObjectIdBelowTheQuest", [](Bytes& b) { b[0x26] = 0x00; }, 0x26,
		     "is not above the quest 0x01000800"},
		    {"MasterNameWithoutNul", [](Bytes& b) { b[0x47] = 'x'; }, 0x3D, "no text ending in one NUL byte"},
		    {"Cut", [](Bytes& b) { b.pop_back(); }, 0x64, "the group of quests says 252 bytes, 251 are left"},
		    {"TrailingBytes", [](Bytes& b) { b.push_back(0); }, 372, "1 byte follows the group of quests"},
		    {"GroupOfOtherRecords", [](Bytes& b) { b[0x68] = 'K'; }, 0x68, "a group of \"KUST\" records"},
		    {"CompressedQuest", [](Bytes& b) { b[0x82] = 0x04; }, 0x80, "(compressed)"},
		    {"QuestOfTheMaster", [](Bytes& b) { b[0x87] = 0x00; }, 0x84, "form id 0x00000800 is none"},
		    {"QuestLongerThanItsGroup", [](Bytes& b) { b[0x7C] = 0xE5; }, 0x7C,
		     "says 229 bytes, 228 are left"},
		    {"ScriptDataLongerThanItsFields", [](Bytes& b) { b[0xAA] = 0x67; }, 0x112,
		     "the subrecord VMAD has 1 byte after its last field"},
		    {"ObjectProperty", [](Bytes& b) { b[0xD1] = 1; }, 0xD1, "ExampleMCM_Config.ModName has type 1"},
		    {"FragmentsCounted", [](Bytes& b) { b[0xE2] = 1; }, 0xE2, "the count of fragments is 1"},
		    {"AliasOfAnotherQuest", [](Bytes& b) { b[0xEC] = 0x01; }, 0xEC, "names the quest 0x01000801"},
		    {"NextAliasNotAbove", [](Bytes& b) { b[0x130] = 0; }, 0x12A,
		     "next alias id 0 is not above the alias 0"},
		    {"AliasOfNoScriptData",
		     [](Bytes& b)
		     {
			     b[0x13A] = 1;
			     // The next alias id must rise as well, or it would not be above alias 1 and the
			     // case would no longer single out the mismatch with the script data.
			     b[0x130] = 2;
		     },
		     0xA6, "the script data's alias 0 is the alias 0, the quest's is 1"},
		    {"SubrecordsOutOfOrder", [](Bytes& b) { std::memcpy(b.data() + 0x150, "ALFR", 4); }, 0x150,
		     "a subrecord \"ALFR\" where FNAM belongs"},
		};
		for (const Breakage& breakage : cases)
		{
			SCOPED_TRACE(breakage.name);
			Bytes bytes = SmallestMenuFile();
			breakage.change(bytes);
			try
			{
				esp::Read(bytes);
				// Reached when nothing was thrown; an exception of another type is not caught
				// below and fails the test as well.
				ADD_FAILURE() << "read";
			}
			catch (const esp::ReadError& error)
			{
				EXPECT_EQ(error.offset(), breakage.offset) << error.what();
				EXPECT_NE(std::string(error.what()).find(breakage.problem), std::string::npos)
				    << error.what();
			}
		}
	}

	Bytes ReadFile(const std::string& path)
	{
		std::ifstream file(path, std::ios::binary);
		EXPECT_TRUE(file.is_open()) << path;
		// ASSERT cannot be used in a function that returns a value, so a file that did not open
		// comes back empty, and esp::Read then refuses it.
		return {std::istreambuf_iterator<char>(file), {}};
	}

	// The file the build wrote: the menu's quest and alias as saved games know them, for good. The
	// values are spelled out here, not taken from MenuPlugin.h, so that a change there fails.
	TEST(ShippedMenuPlugin, HoldsTheMenuQuestWithItsFixedIds)
	{
		std::vector<std::string> files = {VISORA_MENU_PLUGIN};
#ifdef VISORA_GAME_DIR
		files.push_back(VISORA_GAME_DIR "/Data/Visora.esp");
#endif
		for (const auto& path : files)
		{
			SCOPED_TRACE(path);
			const Bytes bytes = ReadFile(path);
			EXPECT_EQ(bytes, esp::Write(esp::menu::MenuPlugin()));
			// 13 bytes less than the listing's 372: the script's name is 7 letters shorter and the
			// value of ModName 6.
			EXPECT_EQ(bytes.size(), 359u);
			const esp::Plugin plugin = esp::Read(bytes);
			EXPECT_TRUE(plugin.light);
			EXPECT_EQ(plugin.masters, std::vector<std::string>{"Skyrim.esm"});
			ASSERT_EQ(plugin.quests.size(), 1u);
			const esp::Quest& quest = plugin.quests[0];
			EXPECT_EQ(quest.formId, 0x01000800u);
			EXPECT_EQ(quest.editorId, "VisoraMenuQuest");
			EXPECT_EQ(quest.flags, 0x0111); // start game enabled, run once
			EXPECT_EQ(quest.scripts,
			          (std::vector<esp::Script>{{"Visora_MCM", {{"ModName", std::string("Visora")}}}}));
			ASSERT_EQ(quest.aliases.size(), 1u);
			EXPECT_EQ(quest.aliases[0],
			          (esp::Alias{0, "PlayerAlias", 0, 0x00000014, {{"SKI_PlayerLoadGameAlias", {}}}}));
		}
	}
} // namespace
