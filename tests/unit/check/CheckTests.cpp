/*
 * Tests the install check: the lines it prints about visora.ini, the product version it reads out
 * of an executable, and its findings about the menu's files. Each INI row runs through two tests,
 * one comparing the printed lines and one comparing the values read with those SimpleIni reads
 * from the same bytes, so the check's own line reader cannot drift from the library unnoticed. The
 * version tests use crafted, cut and foreign files. The menu test builds a data folder for each
 * case and makes its parent the current directory, where CheckMenu looks.
 */
#include <SimpleIni.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CraftPe.h"
#include "Esp.h"
#include "Files.h"
#include "IniCheck.h"
#include "InstallCheck.h"
#include "MenuPlugin.h"
#include "Pex.h"
#include "REL/Relocation.h"
#include "Settings/Settings.h"

namespace
{
	using Visora::Check::CheckIniContent;

	// One INI file and the exact lines expected for it, in order. The content is a std::string and
	// not a C string because some rows hold NUL bytes.
	struct IniCase
	{
		// Becomes part of the test's name, so GoogleTest wants it unique and made of letters,
		// digits and underscores.
		const char* name;
		std::string content;
		std::vector<std::string> lines; // what the check prints
		bool showMissing = false;       // else the lines about missing keys are left out
	};

	bool IsAboutMissingKeys(const std::string& line)
	{
		// The colon in the second pattern matters. "visora.ini: no setting of [Blinking] is given"
		// is about missing keys, while "fBlinkDownTme is no setting of [Blinking]" reports an
		// unknown key and must stay in the comparison.
		return line.find(" is missing from [") != std::string::npos ||
		       line.find(": no setting of [") != std::string::npos;
	}

	// Where the tests say the plug-in's log finds the file.
	const std::string kPathInLog = "C:\\Games\\Skyrim\\Data\\SKSE\\Plugins\\visora.ini";

	// The finding of a save that the plug-in refuses, with its log line, which ends in `reason`.
	std::string SaveRefused(const std::string& reason)
	{
		return "visora.ini: a script's SaveSettings will leave this file as it is, so that nothing in it "
		       "is lost (fix what the log line names, or put back the shipped visora.ini), and the "
		       "plug-in's log will say: Settings not saved to \"" +
		       kPathInLog + "\": " + reason + ". The file was left as it was.";
	}

	// The table is built once, at the first call, and the reference stays good until the program
	// ends. A row whose content holds a NUL byte needs the s suffix, since a plain literal would
	// be cut at the first one when it turns into a std::string.
	const std::vector<IniCase>& IniCases()
	{
		using namespace std::string_literals;
		static const std::vector<IniCase> cases = {
		    {"CaseOfNamesAndValuesTheLibraryReads",
		     "\xEF\xBB\xBF[blinking]\nFBLINKDOWNTIME=1\nbOverrideGameSettings = Off\n; a comment\n# another\n"
		     "[EyesMovement]\n  fTrackSpeed\t=  1e1  \n",
		     {}},
		    {"TextAfterTheNumber",
		     "[Blinking]\nfBlinkDownTime = 0.5f\nfBlinkUpTime = 0,14\nfBlinkDelayMin = 1 ; short\n",
		     {"visora.ini line 2: fBlinkDownTime \"0.5f\" has \"f\" after its number, so the plug-in keeps "
		      "its default 0.04",
		      "visora.ini line 3: fBlinkUpTime \"0,14\" has \",14\" after its number (the decimal separator "
		      "is a point: 0.5), "
		      "so the plug-in keeps its default 0.14",
		      "visora.ini line 4: fBlinkDelayMin \"1 ; short\" has \" ; short\" after its number (a comment "
		      "must stand on a "
		      "line of its own), so the plug-in keeps its default 0.5"}},
		    {"ValuesThatAreNoNumberOrTooLong",
		     "[Blinking]\nfBlinkDownTime = abc\nfBlinkUpTime = " + std::string(62, '0') +
		         "1\nfBlinkDelayMin = " + std::string(63, '0') +
		         "1\nfBlinkDelayMax = inf\nbOverrideGameSettings =\n",
		     {"visora.ini line 2: fBlinkDownTime \"abc\" is not a number, so the plug-in keeps its default "
		      "0.04",
		      "visora.ini line 4: fBlinkDelayMin has a value of 64 characters, more than the 63 that are "
		      "read, so the "
		      "plug-in keeps its default 0.5",
		      "visora.ini line 5: fBlinkDelayMax \"inf\" is not a finite number a float can hold, so the "
		      "plug-in keeps its "
		      "default 8",
		      "visora.ini line 6: bOverrideGameSettings has no value, so the plug-in keeps its default "
		      "true"}},
		    {"BoolsByTheirFirstCharacter",
		     "[Blinking]\nbOverrideGameSettings = maybe\n[EyesMovement]\nbOverrideGameSettings = 2\n"
		     "[Blinking]\nbOverrideGameSettings = yes\n",
		     {"visora.ini lines 2 and 6: bOverrideGameSettings is given 2 times in [Blinking]; the plug-in "
		      "uses only the last "
		      "one",
		      "visora.ini line 4: bOverrideGameSettings \"2\" is not a yes or no (true/false, 1/0, yes/no, "
		      "on/off), so the "
		      "plug-in keeps its default true",
		      SaveRefused("line 5 (\"[Blinking]\") repeats a section, which the INI library would merge "
		                  "into the first")}},
		    {"KeysAndSectionsThePluginDoesNotKnow",
		     "fBlinkDownTime = 1\n[Blinking]\nfBlinkDownTme = 1\nfTrackSpeed = 2\n[Blinkng]\nfBlinkUpTime = "
		     "1\nother = 1\n",
		     {"visora.ini line 1: \"fBlinkDownTime = 1\" stands before any section header, so the plug-in "
		      "ignores it "
		      "(fBlinkDownTime belongs under [Blinking])",
		      "visora.ini line 3: fBlinkDownTme is no setting of [Blinking], so the plug-in ignores it",
		      "visora.ini line 4: fTrackSpeed belongs under [EyesMovement], not [Blinking], so the plug-in "
		      "ignores it",
		      "visora.ini line 5: section [Blinkng] is none of the plug-in's ([Blinking], [EyesMovement]), "
		      "so the plug-in "
		      "ignores every key in it",
		      "visora.ini line 6: fBlinkUpTime is under [Blinkng], not [Blinking], so the plug-in ignores "
		      "it"}},
		    {"TheLastOfARepeatedKeyCounts",
		     "[Blinking]\nfBlinkDownTime = 0.1\nfblinkdowntime = x\nfBlinkDownTime = 0.2\nfBlinkUpTime = "
		     "1\nfBlinkUpTime = -\n",
		     {"visora.ini lines 2, 3 and 4: fBlinkDownTime is given 3 times in [Blinking]; the plug-in uses "
		      "only the last one",
		      "visora.ini lines 5 and 6: fBlinkUpTime is given 2 times in [Blinking]; the plug-in uses only "
		      "the last one",
		      "visora.ini line 6: fBlinkUpTime \"-\" is not a number, so the plug-in keeps its default "
		      "0.14"}},
		    {"LinesTheLibraryDrops",
		     "[Blinking]\nfBlinkDownTime 0.1\n= 5\n[Blinking] ; times\n",
		     {"visora.ini line 2: \"fBlinkDownTime 0.1\" is no \"key = value\" line (it has no '='), so the "
		      "plug-in ignores it",
		      "visora.ini line 3: \"= 5\" has no key before its '=', so the plug-in ignores it",
		      SaveRefused("line 2 (\"fBlinkDownTime 0.1\") has no '=', so the INI library would drop it")}},
		    {"AnUnclosedSectionHeader",
		     "[Blinking\nfBlinkDownTime = 0.1\n[EyesMovement]\nfTrackSpeed = 1\n",
		     {"visora.ini line 1: \"[Blinking\" opens a section without closing it with ']', so the plug-in "
		      "ignores every "
		      "key below it up to the next section",
		      "visora.ini line 2: fBlinkDownTime is below the unclosed section header of line 1, so the "
		      "plug-in ignores it",
		      SaveRefused("line 1 (\"[Blinking\") opens a section without closing it with ']'")}},
		    // The library skips line breaks after '[' too: this section is Blinking.
		    {"ASectionNameOnTheLineBelowItsBracket",
		     "[\nBlinking]\nfBlinkDownTime = 0.5f\n",
		     {"visora.ini line 3: fBlinkDownTime \"0.5f\" has \"f\" after its number, so the plug-in keeps "
		      "its default 0.04",
		      SaveRefused("line 1 (\"[\") opens a section without closing it with ']'")}},
		    // A carriage return alone breaks the line for the library, though editors may show one line.
		    {"ALoneCarriageReturn",
		     "[Blinking]\nfBlinkDownTime = 0.1\rfBlinkUpTime = x\n",
		     {"visora.ini line 2: fBlinkUpTime \"x\" is not a number, so the plug-in keeps its default 0.14",
		      SaveRefused(
		          "line 2 (\"fBlinkDownTime = 0.1\\x0DfBlinkUpTime = x\") holds a carriage return, which the "
		          "INI library takes for a line break")}},
		    {"ANulByteEndsWhatIsRead",
		     "[Blinking]\nfBlinkDownTime = 0.1\nfBlinkUpTime = 0.2\0\nfBlinkDelayMin = 1\n"s,
		     {"visora.ini line 3: the file holds a NUL byte here, so the plug-in reads nothing from here to "
		      "the end of the "
		      "file",
		      "visora.ini: bOverrideGameSettings is missing from [Blinking], so the plug-in uses its default "
		      "true",
		      "visora.ini: fBlinkDelayMin is missing from [Blinking], so the plug-in uses its default 0.5",
		      "visora.ini: fBlinkDelayMax is missing from [Blinking], so the plug-in uses its default 8",
		      "visora.ini: no setting of [EyesMovement] is given, so the plug-in uses the defaults of all 64",
		      SaveRefused(
		          "line 3 (\"fBlinkUpTime = 0.2\\x00\") holds a NUL byte, after which the INI library reads "
		          "nothing")},
		     true},
		    {"AnEmptyFile",
		     "",
		     {"visora.ini: no setting of [Blinking] is given, so the plug-in uses the defaults of all 5",
		      "visora.ini: no setting of [EyesMovement] is given, so the plug-in uses the defaults of all "
		      "64"},
		     true},
		    {"Utf16Text",
		     "\xFF\xFE[\0B\0]\0"s,
		     {"visora.ini is UTF-16 text (Notepad's \"Unicode\"): the plug-in reads none of its settings and "
		      "uses every "
		      "default; save it as ANSI or UTF-8",
		      SaveRefused(
		          "it is UTF-16 text (Notepad's \"Unicode\"), which the INI library reads only in part")},
		     true},
		    {"ValuesThatMakeNoSenseForTheGame",
		     "[Blinking]\nfBlinkDownTime = -0.1\nfBlinkDelayMin = 9\n[EyesMovement]\nfTrackEyeXY = "
		     "95\nfTrackEyeZ = -120\n"
		     "fEyeHeadingMinOffsetEmotionAngry = 0.2\nfEyeOffsetDelayMinEmotionSad = "
		     "5\nfEyeOffsetDelayMaxEmotionSad = 4\n",
		     {"visora.ini line 2: fBlinkDownTime is -0.1, outside its face limits of 0 to 1; the faces use 0 "
		      "in its place",
		      "visora.ini line 3: fBlinkDelayMin (9) is above fBlinkDelayMax (8); the plug-in uses both as "
		      "they are, so the "
		      "range is upside down",
		      "visora.ini line 5: fTrackEyeXY is 95, outside its face limits of 0 to 90; the faces use 90 in "
		      "its place",
		      "visora.ini line 6: fTrackEyeZ is -120, outside its face limits of 0 to 90; the faces use 0 in "
		      "its place",
		      "visora.ini line 7: fEyeHeadingMinOffsetEmotionAngry (0.2) is above "
		      "fEyeHeadingMaxOffsetEmotionAngry (0.05); "
		      "the plug-in uses both as they are, so the range is upside down",
		      "visora.ini lines 8 and 9: fEyeOffsetDelayMinEmotionSad (5) is above "
		      "fEyeOffsetDelayMaxEmotionSad (4); the "
		      "plug-in uses both as they are, so the range is upside down"}},
		    // Every number beyond its face limits, a tiny one below 0 too; values at a limit, -0 among
		    // them, are in; a NaN is not read at all.
		    {"ValuesOutsideTheirFaceLimits",
		     "[Blinking]\nfBlinkDownTime = -0\nfBlinkUpTime = 1e30\nfBlinkDelayMax = 60\n[EyesMovement]\n"
		     "fTrackSpeed = -5\nfTrackEyeXY = -28\nfTrackEyeZ = 90.5\nfEyePitchMaxOffsetEmotionSurprise = "
		     "2\nfEyeHeadingMinOffsetEmotionCombatShout = -1.57\nfEyeOffsetDelayMinEmotionFear = "
		     "-1e-40\nfEyeOffsetDelayMaxEmotionFear = nan\n",
		     {"visora.ini line 3: fBlinkUpTime is 1e+30, outside its face limits of 0 to 1; the faces use 1 "
		      "in its place",
		      "visora.ini line 6: fTrackSpeed is -5, outside its face limits of 0 to 100; the faces use 0 in "
		      "its place",
		      "visora.ini line 7: fTrackEyeXY is -28, outside its face limits of 0 to 90; the faces use 0 in "
		      "its place",
		      "visora.ini line 8: fTrackEyeZ is 90.5, outside its face limits of 0 to 90; the faces use 90 "
		      "in "
		      "its place",
		      "visora.ini line 9: fEyePitchMaxOffsetEmotionSurprise is 2, outside its face limits of -1.57 "
		      "to "
		      "1.57; the faces use 1.57 in its place",
		      "visora.ini line 11: fEyeOffsetDelayMinEmotionFear is -9.99995e-41, outside its face limits of "
		      "0 "
		      "to 60; the faces use 0 in its place",
		      "visora.ini line 12: fEyeOffsetDelayMaxEmotionFear \"nan\" is not a finite number a float can "
		      "hold, so the plug-in keeps its default 1.5"}},
		};
		return cases;
	}

	// Carries the row type only; both TEST_P bodies below run for each row of IniCases.
	class IniCheck : public testing::TestWithParam<IniCase>
	{
	};

	// The filter keeps the rows short. TextAfterTheNumber, for example, gives three of the five
	// [Blinking] keys and none of [EyesMovement], so without it the row would also have to list
	// two missing keys and one section without settings.
	TEST_P(IniCheck, PrintsALineForEachProblem)
	{
		const IniCase& row = GetParam();
		std::vector<std::string> lines = CheckIniContent(row.content, "visora.ini", kPathInLog);
		if (!row.showMissing)
		{
			std::erase_if(lines, IsAboutMissingKeys);
		}
		// Compares the whole lists, so an additional line or another order fails as well as a
		// wrong word.
		EXPECT_EQ(lines, row.lines);
	}

	// The check's own reading of the lines gives each setting the text that the plug-in's INI library
	// gives it.
	TEST_P(IniCheck, ReadsTheValuesTheIniLibraryReads)
	{
		const std::string& content = GetParam().content;
		// With its default options the library ignores the case of names and keeps only the last
		// value of a repeated key. The rows about both hold the check to that.
		CSimpleIniA document;
		ASSERT_EQ(document.LoadData(content.data(), content.size()), SI_OK);
		const auto values = Visora::Check::ValuesRead(content);
		// Goes through the registered settings and not the keys in the file, so a value that the
		// check reads but the library does not is noticed too.
		for (const auto& [setting, ref] : Visora::Settings::Registry())
		{
			// The null default tells an absent key from one with an empty value:
			// "bOverrideGameSettings =" gives an empty string here, and the check has to have read
			// it as such.
			const char* expected = document.GetValue(setting.section.c_str(), setting.key.c_str(), nullptr);
			const auto read = std::ranges::find(values, setting, &Visora::Check::ValueRead::setting);
			if (expected == nullptr)
			{
				// For instance fBlinkDelayMin after the NUL byte, or a key below an unclosed
				// section header.
				EXPECT_EQ(read, values.end()) << setting.section << ":" << setting.key;
			}
			else
			{
				// Has to stop the test, because the next line dereferences the iterator.
				ASSERT_NE(read, values.end()) << setting.section << ":" << setting.key;
				EXPECT_EQ(read->text, expected) << setting.section << ":" << setting.key;
			}
		}
	}

	// The prefix and the row's name give tests such as
	// Files/IniCheck.PrintsALineForEachProblem/AnEmptyFile, so a single row can be run by a
	// filter.
	INSTANTIATE_TEST_SUITE_P(Files, IniCheck, testing::ValuesIn(IniCases()),
	                         [](const auto& test) { return std::string(test.param.name); });

	// Nothing is filtered out here, so the shipped file must also give each setting a line: a
	// setting added to the registry but not to the file fails this test.
	TEST(IniCheck, FindsNothingInTheShippedFile)
	{
		const auto content = Visora::Check::ReadWholeFile(VISORA_SHIPPED_INI);
		// Stops when the file cannot be read, as the content is dereferenced below.
		ASSERT_TRUE(content);
		EXPECT_EQ(CheckIniContent(*content, "visora.ini", kPathInLog), std::vector<std::string>{});
	}

	TEST(ProductVersion, ParsesFourNumbersAndNothingElse)
	{
		using Version = std::array<std::int32_t, 4>;
		// The parentheses around Version{...} keep the macro from splitting its argument at the
		// commas.
		EXPECT_EQ(REL::ParseProductVersion("1.5.97.0"), (Version{1, 5, 97, 0}));
		EXPECT_EQ(REL::ParseProductVersion("1.6.1170.0"), (Version{1, 6, 1170, 0}));
		// Too few numbers, text after the fourth, nothing at all, and a word: each must give no
		// version instead of a partly filled one.
		for (const char* text : {"1.5.97", "1.5.97.0 beta", "", "one"})
		{
			EXPECT_FALSE(REL::ParseProductVersion(text)) << text;
		}
	}

	TEST(ProductVersion, ReadsTheTextOfAVersionResource)
	{
		const auto file = Visora::Testing::CraftPe("1.5.97.0");
		EXPECT_EQ(REL::detail::ProductVersionText(file), "1.5.97.0");
		// A file crafted without a version gives no text at all, which is not the same as an empty
		// one.
		EXPECT_FALSE(REL::detail::ProductVersionText(Visora::Testing::CraftPe(std::nullopt)));
	}

	TEST(ProductVersion, FindsNothingInACutOrForeignFile)
	{
		const auto file = Visora::Testing::CraftPe("1.5.97.0");
		// Every cut of the file ends inside one of its parts; none may be read past its end.
		for (std::size_t size = 0; size < file.size(); size += 7)
		{
			// A cut that only loses bytes behind the version text may still give it whole, so both
			// answers are allowed; a shortened text is not. The first round passes an empty span,
			// and the step of 7 makes the cuts fall at odd offsets as well as even ones.
			const auto text = REL::detail::ProductVersionText(std::span(file).first(size));
			EXPECT_TRUE(!text || *text == "1.5.97.0") << size;
		}
		// Starts with the two letters of a DOS header but has only 16 characters, fewer than the
		// 64 bytes of that header.
		const std::string text = "MZ is not enough";
		EXPECT_FALSE(REL::detail::ProductVersionText(std::as_bytes(std::span(text))));
	}
	namespace fs = std::filesystem;

	// Replaces a file that is already there, which lets a case overwrite the fitting one. Binary
	// mode keeps Windows from writing a 0x0A byte as CR LF, which would shift the offsets in
	// plug-ins and scripts. The folder must exist already.
	void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
	{
		std::ofstream file(path, std::ios::binary | std::ios::trunc);
		file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}

	// A script with nothing but its names. That is enough for the check, which compares the name
	// inside the file with the one expected: "Other" written to Visora_MCM.pex is reported.
	std::vector<std::uint8_t> CompiledScript(const std::string& name)
	{
		pex::Script script;
		script.sourceFileName = name + ".psc";
		script.name = name;
		return pex::Write(script);
	}

	// A data folder with the menu's files as an install has them, then changed as the case says.
	struct MenuCase
	{
		// Shown in failure messages through SCOPED_TRACE, as the cases share one test.
		const char* name;
		// Runs on the finished, fitting folder, so what it changes is the only difference from the
		// Fits case.
		std::function<void(const fs::path& data)> change;
		// Handed to CheckMenu. When false, a missing Visora_MCM.pex is no problem, as
		// NoMenuScriptWhereNoneShips shows.
		bool withMenuScript;
		// Only the start is given because a line can go on with details the case does not fix,
		// such as the reader's own words after "at byte offset 100: ".
		std::vector<std::string> problems; // the start of each line
		// Unlike the problems, compared as whole lines.
		std::vector<std::string> notes;
	};

	// Joined from literals at compile time, so VISORA_VERSION has to be a string literal.
	const std::string kReinstall = "; install Visora " VISORA_VERSION " again";

	// Begins with a fresh menu plug-in each time, so the changes of one case do not add up with
	// those of another.
	esp::Plugin ChangedMenuPlugin(const std::function<void(esp::Plugin&)>& change)
	{
		auto plugin = esp::menu::MenuPlugin();
		change(plugin);
		return plugin;
	}

	TEST(MenuCheck, FindsEachMenuFileMissingOrWrongAndNotesSkyUiMissing)
	{
		// The consequence that several findings share. Where a case leaves it out, its expected
		// text simply stops earlier.
		const std::string noMenu =
		    ", so Visora's settings menu does not appear in the Mod Configuration Menu";
		const auto writePlugin = [](const std::function<void(esp::Plugin&)>& change)
		{
			// Captures by value on purpose: the function passed in is a temporary that is gone by
			// the time the loop runs the case.
			return [=](const fs::path& data)
			{ WriteBytes(data / "Visora.esp", esp::Write(ChangedMenuPlugin(change))); };
		};
		// The plug-in cases break one property each: another quest ID, a start flag lost because
		// only kRunOnce is set, and an alias without its script, each with words of its own.
		// OtherModName leaves those three intact and changes only a script property, so it must
		// end in the general finding that the file differs from the shipped one.
		const MenuCase cases[] = {
		    {"Fits", [](const fs::path&) {}, true, {}, {}},
		    {"NoSkyUi",
		     [](const fs::path& data) { fs::remove(data / "SkyUI_SE.esp"); },
		     true,
		     {},
		     {"note: Data\\SkyUI_SE.esp is missing, so SkyUI is not installed and Visora has no settings "
		      "menu in "
		      "the game; the plug-in works without it. For the menu, install SkyUI 5.2 SE"}},
		    {"NoPlugin",
		     [](const fs::path& data) { fs::remove(data / "Visora.esp"); },
		     true,
		     {"Data\\Visora.esp is missing" + noMenu + kReinstall},
		     {}},
		    {"PluginCut",
		     [](const fs::path& data)
		     {
			     // Keeps the first 100 bytes of a well-formed plug-in; the expected offset 100 is
			     // where the data now ends.
			     auto bytes = esp::Write(esp::menu::MenuPlugin());
			     bytes.resize(100);
			     WriteBytes(data / "Visora.esp", bytes);
		     },
		     true,
		     {"Data\\Visora.esp is no plug-in file the game can read (at byte offset 100: "},
		     {}},
		    {"QuestOfAnotherId",
		     writePlugin([](esp::Plugin& p) { p.quests[0].formId = 0x01000801; }),
		     true,
		     {"Data\\Visora.esp is not the plug-in file of this Visora: it holds no quest 0x01000800" +
		      noMenu},
		     {}},
		    {"QuestNotStarting",
		     writePlugin([](esp::Plugin& p) { p.quests[0].flags = esp::kRunOnce; }),
		     true,
		     {"Data\\Visora.esp is not the plug-in file of this Visora: its quest does not start with the "
		      "game"},
		     {}},
		    {"NoGameLoadScript",
		     writePlugin([](esp::Plugin& p) { p.quests[0].aliases[0].scripts.clear(); }),
		     true,
		     {"Data\\Visora.esp is not the plug-in file of this Visora: its quest has no player alias "
		      "carrying "
		      "SKI_PlayerLoadGameAlias"},
		     {}},
		    {"OtherModName",
		     writePlugin([](esp::Plugin& p)
		                 { p.quests[0].scripts[0].properties[0].value = std::string("Mine"); }),
		     true,
		     {"Data\\Visora.esp is not the plug-in file of this Visora: it differs from the one this Visora "
		      "ships"},
		     {}},
		    {"NoMenuScript",
		     [](const fs::path& data) { fs::remove(data / "Scripts" / "Visora_MCM.pex"); },
		     true,
		     {"Data\\Scripts\\Visora_MCM.pex is missing" + noMenu + kReinstall},
		     {}},
		    {"NoMenuScriptWhereNoneShips",
		     [](const fs::path& data) { fs::remove(data / "Scripts" / "Visora_MCM.pex"); },
		     false,
		     {},
		     {}},
		    {"MenuScriptOfAnotherName",
		     [](const fs::path& data)
		     { WriteBytes(data / "Scripts" / "Visora_MCM.pex", CompiledScript("Other")); },
		     true,
		     {"Data\\Scripts\\Visora_MCM.pex is the compiled script \"Other\", not \"Visora_MCM\"" + noMenu},
		     {}},
		    {"MenuScriptBroken",
		     [](const fs::path& data) {
			     // Three bytes are fewer than the four of the magic number that starts a compiled
			     // script, so the expected offset is 0.
			     WriteBytes(data / "Scripts" / "Visora_MCM.pex", {'S', 'c', 'r'});
		     },
		     true,
		     {"Data\\Scripts\\Visora_MCM.pex is no compiled script the game can read (at byte offset 0: "},
		     {}},
		};
		// Remembered because CheckMenu takes no folder: it looks for Data below the current
		// directory, which belongs to the whole process.
		const fs::path before = fs::current_path();
		const fs::path folder = fs::temp_directory_path() / "visora-menu-check";
		for (const MenuCase& row : cases)
		{
			SCOPED_TRACE(row.name);
			// Clears what the case before changed, or what a run that stopped early left behind.
			fs::remove_all(folder);
			// Made first, since WriteBytes creates no folders.
			fs::create_directories(folder / "Data" / "Scripts");
			WriteBytes(folder / "Data" / "Visora.esp", esp::Write(esp::menu::MenuPlugin()));
			WriteBytes(folder / "Data" / "Scripts" / "Visora_MCM.pex", CompiledScript("Visora_MCM"));
			// These bytes are no real plug-in, yet the Fits case expects no note: for SkyUI it is
			// enough that the file is there.
			WriteBytes(folder / "Data" / "SkyUI_SE.esp", {'S', 'k', 'y'});
			row.change(folder / "Data");
			fs::current_path(folder);
			const auto findings = Visora::Check::CheckMenu(row.withMenuScript);
			// Goes back before the first ASSERT, which would leave the test at once and strand
			// later tests in this folder. Windows also could not remove the folder while it is the
			// current one.
			fs::current_path(before);
			// Must hold before the loop, which uses one index for both lists.
			ASSERT_EQ(findings.problems.size(), row.problems.size());
			for (std::size_t i = 0; i < row.problems.size(); ++i)
			{
				EXPECT_TRUE(findings.problems[i].starts_with(row.problems[i])) << findings.problems[i];
			}
			EXPECT_EQ(findings.notes, row.notes);
			// A cut plug-in or a broken script counts as a problem, not as unreadable, so this
			// stays false in those cases too.
			EXPECT_FALSE(findings.unreadable);
		}
		fs::remove_all(folder);
	}
} // namespace
