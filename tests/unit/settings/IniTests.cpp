/*
 * Runs Load and Save on a scratch visora.ini and compares the values that reach the settings, the
 * bytes left in the file and the lines logged. The settings are global variables, set by name in
 * some tests and walked through Registry's pointers in others. Save writes those variables as they
 * stand, so a test that wants the file's own values kept calls Load first and changes settings
 * only after it. IniTest supplies the folder and the path; IniSaveTest adds a log captured in the
 * same folder, which raises its folder counts by one. The IniPath tests at the end stand apart
 * from both fixtures and check how the INI's path is derived from an executable's path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Settings/Ini.h"
#include "Settings/Settings.h"
#include "SettingsTestSupport.h"
#include "platform/ModulePin.h"

namespace Visora::Settings
{
	namespace
	{
		using namespace testing;

		const fs::path kGolden = VISORA_SETTINGS_GOLDEN_DIR;
		const fs::path kShippedIni = VISORA_SHIPPED_INI;

		// The UTF-8 byte order mark. It is three bytes long, which is where the 3 in the signature
		// test's substr and find comes from.
		constexpr const char* kSignature = "\xEF\xBB\xBF";

		class IniTest : public ::testing::Test
		{
		protected:
			// The file's bytes are written as given; `text` uses LF and gets the platform's line ends.
			void WriteIni(const std::string& text) { WriteBytes(_ini, WithPlatformLineEnds(text)); }

			std::string Path() const { return _ini.string(); }

			ScratchFolder _folder;
			// Built from _folder, so it must stay declared after it: members are initialised in
			// declaration order. Only the path is made here; the file exists once a test writes
			// it, and some tests rely on its absence.
			fs::path _ini = _folder.path() / "visora.ini";
			SettingsGuard _settings;
		};

		// Every setting's value, to see that nothing changed.
		std::map<std::string, std::variant<bool, float>> AllValues()
		{
			std::map<std::string, std::variant<bool, float>> values;
			for (const auto& [name, setting] : Registry())
			{
				// The registry holds pointers to the live variables. Dereferencing them here
				// copies the values, so a map taken before a Load still shows the old ones
				// afterwards. The names are joined as "Blinking:fBlinkUpTime", the form the tests
				// use to change an expected entry.
				values[name.section + ":" + name.key] = std::visit(
				    [](auto* variable) -> std::variant<bool, float> { return *variable; }, setting);
			}
			return values;
		}

		TEST_F(IniTest, AFloatIsReadOnlyFromAWholeNumberTextThatGivesAFiniteFloat)
		{
			struct Case
			{
				std::string text;
				std::optional<float> result; // none: the setting keeps its value
			};
			// The two long texts sit on either side of the length limit: "1." with 61 zeros is 63
			// characters and is read, with 62 zeros it is 64 and is refused.
			const Case cases[] = {
			    {"7", 7.0f},
			    {"1e1", 10.0f},
			    {"-0.25", -0.25f},
			    {"+2.5", 2.5f},
			    {"  3.5  ", 3.5f}, // the library trims the value
			    {"0x10", 16.0f},
			    {"3.4e38", 3.4e38f},
			    {"1e-50", 0.0f}, // finite: taken as it is
			    {"1." + std::string(61, '0'), 1.0f},
			    {"1." + std::string(62, '0'), std::nullopt}, // 64 bytes with its terminator: too long
			    {"0.5f", std::nullopt},
			    {"20,", std::nullopt},
			    {"1,5", std::nullopt},
			    {"20 ; a note", std::nullopt}, // no comments after a value
			    {"abc", std::nullopt},
			    {"", std::nullopt},
			    {"nan", std::nullopt},
			    {"inf", std::nullopt},
			    {"-infinity", std::nullopt},
			    {"1e39", std::nullopt}, // beyond a float: infinite
			    {"-1e39", std::nullopt},
			};
			for (const Case& c : cases)
			{
				SCOPED_TRACE("\"" + c.text + "\"");
				// Set again for each case, so that no case sees the result of the one before; a
				// refused text must leave this 20.
				fTrackEyeZ = 20.0f;
				WriteIni("[EyesMovement]\nfTrackEyeZ = " + c.text + "\n");
				Load(Path());
				EXPECT_EQ(fTrackEyeZ, c.result.value_or(20.0f));
			}
		}

		TEST_F(IniTest, ABoolIsReadFromTheFirstCharacterOfItsText)
		{
			struct Case
			{
				const char* text;
				std::optional<bool> result; // none: the setting keeps its value
			};
			// One character decides, except for 'o', which needs the second: "on" gives true and
			// "off" false, while "o" and "ox" leave the setting alone. What follows is ignored, so
			// "1000" is true and "Yes please" too.
			const Case cases[] = {
			    {"true", true},      {"false", false},     {"TRUE", true},       {"T", true},
			    {"yes", true},       {"y", true},          {"Yes please", true}, {"1", true},
			    {"1000", true},      {"on", true},         {"On", true},         {"oN", true},
			    {"off", false},      {"Off", false},       {"no", false},        {"N", false},
			    {"0", false},        {"f", false},         {"2", std::nullopt},  {"maybe", std::nullopt},
			    {"o", std::nullopt}, {"ox", std::nullopt}, {"", std::nullopt},   {"-1", std::nullopt},
			};
			for (const Case& c : cases)
			{
				// Each text is tried over both values. A text that gives no result must leave
				// false as false and true as true, which a single starting value could not tell
				// apart from setting that value.
				for (const bool before : {false, true})
				{
					SCOPED_TRACE(std::string("\"") + c.text + "\" over " + (before ? "true" : "false"));
					Blinking::bOverrideGameSettings = before;
					WriteIni(std::string("[Blinking]\nbOverrideGameSettings = ") + c.text + "\n");
					Load(Path());
					EXPECT_EQ(Blinking::bOverrideGameSettings, c.result.value_or(before));
				}
			}
		}

		TEST_F(IniTest, NamesMatchInAnyLetterCaseAndADuplicateKeyGivesItsLastValue)
		{
			WriteIni("[blinking]\n"
			         "FBLINKDOWNTIME = 0.25\n"
			         "fBlinkUpTime = 0.5\n"
			         "fblinkuptime = 0.75\n"
			         "fBlinkDelayMin = not a number\n"
			         "[EYESMOVEMENT]\n"
			         "bOverrideGameSettings = off\n"
			         "fEyePitchMaxOffsetEmotionCombatShout = -1.5\n");
			const auto before = AllValues();
			Load(Path());

			// Starts from the full snapshot and changes only four entries, so the comparison also
			// shows that fBlinkDelayMin kept its value despite "not a number" and that no other
			// setting moved. fBlinkUpTime is given as 0.5 and then 0.75, and the later one counts.
			auto expected = before;
			expected["Blinking:fBlinkDownTime"] = 0.25f;
			expected["Blinking:fBlinkUpTime"] = 0.75f;
			expected["EyesMovement:bOverrideGameSettings"] = false;
			expected["EyesMovement:fEyePitchMaxOffsetEmotionCombatShout"] = -1.5f;
			EXPECT_EQ(AllValues(), expected);
		}

		TEST_F(IniTest, TheSignatureIsSkippedOnReadingAndKeptOnSaving)
		{
			const std::string file = WithPlatformLineEnds("[Blinking]\nfBlinkDownTime = 0.25\n");
			// The section header comes straight after the signature, so a load that took the three
			// bytes as text would not find [Blinking] at the start of its line and would miss the
			// key.
			WriteBytes(_ini, kSignature + file);
			Load(Path());
			EXPECT_EQ(fBlinkDownTime, 0.25f);

			fBlinkDownTime = 0.5f;
			Save(Path());
			const std::string saved = ReadBytes(_ini);
			EXPECT_EQ(saved.substr(0, 3), kSignature);
			// Searching from offset 3 passes over the signature just checked: a save must not put
			// a second one behind it.
			EXPECT_EQ(saved.find(kSignature, 3), std::string::npos);
			EXPECT_NE(saved.find(WithPlatformLineEnds("[Blinking]\nfBlinkDownTime = 0.500000\n")),
			          std::string::npos)
			    << saved;
		}

		TEST_F(IniTest, NoFileAnUnreadableOneOrAnEmptyOneChangesNoSetting)
		{
			const auto before = AllValues();
			// The order matters: this first load needs the file to be absent, so the empty file is
			// written only after the loads of the missing file, the empty path and the folder.
			Load(Path());
			Load("");
			Load(_folder.path().string());
			WriteBytes(_ini, "");
			Load(Path());
			EXPECT_EQ(AllValues(), before);
		}

		// Only the values change: comments, unknown keys and sections, letter case and order stay; every
		// key line gets " = " and a key given twice is written once, with the value it was read with.
		TEST_F(IniTest, SaveChangesOnlyTheValuesOfAFileThatHoldsEveryKey)
		{
			WriteBytes(_ini, WithPlatformLineEnds(ReadBytes(kGolden / "layout-before.ini")));
			// Brings the file's values into the settings. Without it the save would write the
			// settings' present values over all of them, not just over the four changed below.
			Load(Path());
			fTrackEyeXY = 4e-7f;                           // below half a millionth: 0.000000
			fTrackEyeZ = -4e-7f;                           // -0.000000
			fEyeHeadingMinOffsetEmotionAngry = 0.1234567f; // six decimals, rounded
			fEyeOffsetDelayMaxEmotionCombatShout = 123456.75f;
			Save(Path());
			EXPECT_EQ(ReadBytes(_ini), WithPlatformLineEnds(ReadBytes(kGolden / "layout-after.ini")));

			// What a save writes reads back as the values that were saved.
			const auto saved = AllValues();
			// Moved away from the saved values, so that the load below has to bring them back from
			// the file.
			fTrackEyeXY = 1.0f;
			fTrackEyeZ = 1.0f;
			fEyeHeadingMinOffsetEmotionAngry = 1.0f;
			Load(Path());
			auto expected = saved;
			// These three return rounded to the six decimals a save writes: 4e-7 comes back as 0
			// and 0.1234567 as 0.123457. 123456.75 needs only two decimals and returns unchanged,
			// so it has no entry here.
			expected["EyesMovement:fTrackEyeXY"] = 0.0f;
			expected["EyesMovement:fTrackEyeZ"] = -0.0f;
			expected["EyesMovement:fEyeHeadingMinOffsetEmotionAngry"] = 0.123457f;
			EXPECT_EQ(AllValues(), expected);
		}

		TEST_F(IniTest, TheShippedFileHoldsEveryKeyAtItsDefaultAndASaveAtTheDefaultsKeepsItsBytes)
		{
			const std::string shipped = ReadBytes(kShippedIni);
			ASSERT_FALSE(shipped.empty()) << kShippedIni;

			// Every key is given (each setting moved off its default comes back to it) ...
			for (const auto& [name, setting] : Registry())
			{
				// The cast fits 77 to the setting's type: a float becomes 77.0 and a bool becomes
				// true.
				std::visit([](auto* variable)
				           { *variable = static_cast<std::remove_pointer_t<decltype(variable)>>(77); },
				           setting);
			}
			WriteBytes(_ini, shipped);
			Load(Path());
			for (const auto& setting : ExpectedSettings())
			{
				const auto entry = Registry().find({setting.section, setting.key});
				// Has to stop the test on a missing setting, because the visit below dereferences
				// the entry.
				ASSERT_NE(entry, Registry().end());
				const auto value = std::visit(
				    [](auto* variable) -> std::variant<bool, float> { return *variable; }, entry->second);
				EXPECT_EQ(value, setting.defaultValue) << setting.section << ":" << setting.key;
			}

			// ... with a comment line above it and no comment after a value ...
			std::istringstream lines(shipped);
			std::string previous;
			std::size_t keys = 0;
			// The previous line is stored in the loop's own step, so it is also updated when the
			// body leaves through continue. That is how a comment or blank line becomes the "line
			// above" of the key after it.
			for (std::string line; std::getline(lines, line); previous = line)
			{
				// getline leaves a '\r' in place, so this count expects LF line ends: with CR LF a
				// blank line would not be empty and would count as a key.
				if (line.empty() || line.front() == ';' || line.front() == '[')
				{
					continue;
				}
				++keys;
				// rfind with position 0 can match only at the very start, so a result of 0 means
				// "begins with". The same form is used for prefixes throughout these tests.
				EXPECT_EQ(previous.rfind(";", 0), 0u) << "no comment above: " << line;
				EXPECT_EQ(line.find_first_of(";#"), std::string::npos) << line;
			}
			EXPECT_EQ(keys, kSettingCount);

			// ... and laid out as a save writes it.
			WriteBytes(_ini, WithPlatformLineEnds(shipped));
			// The settings still hold the defaults loaded above, so the save has nothing to change
			// and must reproduce the file.
			Save(Path());
			EXPECT_EQ(ReadBytes(_ini), WithPlatformLineEnds(shipped));
		}

		// Sections in the order the document met them, with their keys in that order.
		using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;

		// Reduces a saved file to its section and key names. It expects the layout a save writes:
		// the brackets are cut off by position, so "[Other]" gives "Other", and a key ends at " =
		// "; a line without that text is taken whole. Keys above the first section are left out.
		Layout LayoutOf(const std::string& text)
		{
			Layout layout;
			std::istringstream lines(text);
			for (std::string line; std::getline(lines, line);)
			{
				if (!line.empty() && line.back() == '\r')
				{
					line.pop_back();
				}
				if (line.empty() || line.front() == ';')
				{
					continue;
				}
				if (line.front() == '[')
				{
					layout.push_back({line.substr(1, line.size() - 2), {}});
				}
				else if (!layout.empty())
				{
					layout.back().second.push_back(line.substr(0, line.find(" = ")));
				}
			}
			return layout;
		}

		// Gives the expected keys sorted, because the tests do not fix the order in which a save
		// adds missing keys. Callers sort the keys they found before comparing.
		std::vector<std::string> KeysOf(const std::string& section)
		{
			std::vector<std::string> keys;
			for (const auto& setting : ExpectedSettings())
			{
				if (setting.section == section)
				{
					keys.push_back(setting.key);
				}
			}
			std::ranges::sort(keys);
			return keys;
		}

		TEST_F(IniTest, SaveAppendsMissingKeysToTheirSectionAndMissingSectionsAtTheEnd)
		{
			WriteIni("; my settings\n\n[Blinking]\nfBlinkUpTime = 1\n\n[Other]\nx = 1\n");
			// Nothing was loaded, so the file's 1 for fBlinkUpTime gives way to the setting's
			// present 0.14. The key that was there stays first in its section, and the missing
			// ones follow it.
			Save(Path());
			const std::string saved = ReadBytes(_ini);
			// Only the start is compared, up to the first key. The save leaves two blank lines
			// between the opening comment and the section where the file had one.
			EXPECT_EQ(
			    saved.rfind(WithPlatformLineEnds("; my settings\n\n\n[Blinking]\nfBlinkUpTime = 0.140000\n"),
			                0),
			    0u)
			    << saved;

			const Layout layout = LayoutOf(saved);
			// Must stop the test on a wrong count, as the lines below index all three sections.
			// The foreign section keeps its place, and the one that was missing comes last.
			ASSERT_EQ(layout.size(), 3u) << saved;
			EXPECT_EQ(layout[0].first, "Blinking");
			EXPECT_EQ(layout[0].second.front(), "fBlinkUpTime");
			EXPECT_EQ(layout[1], (Layout::value_type{"Other", {"x"}}));
			EXPECT_EQ(layout[2].first, "EyesMovement");
			auto blinking = layout[0].second;
			auto eyesMovement = layout[2].second;
			std::ranges::sort(blinking);
			std::ranges::sort(eyesMovement);
			EXPECT_EQ(blinking, KeysOf("Blinking"));
			EXPECT_EQ(eyesMovement, KeysOf("EyesMovement"));
		}

		TEST_F(IniTest, SaveOfAnEmptyFileWritesBothSectionsWithEveryKey)
		{
			WriteBytes(_ini, "");
			Save(Path());
			Layout layout = LayoutOf(ReadBytes(_ini));
			// Sorted by section name, so the checks below hold whichever section the save wrote
			// first.
			std::ranges::sort(layout);
			ASSERT_EQ(layout.size(), 2u);
			std::ranges::sort(layout[0].second);
			std::ranges::sort(layout[1].second);
			EXPECT_EQ(layout[0], (Layout::value_type{"Blinking", KeysOf("Blinking")}));
			EXPECT_EQ(layout[1], (Layout::value_type{"EyesMovement", KeysOf("EyesMovement")}));
		}

		TEST_F(IniTest, SaveWithoutAFileCreatesNothing)
		{
			Save(Path());
			Save("");
			Save(GetIniPath()); // natively there is no game folder; under Windows the test's has no INI
			// This works only on the plain IniTest fixture: IniSaveTest keeps its log in the same
			// folder, which would then not be empty.
			EXPECT_TRUE(fs::is_empty(_folder.path()));
			const std::string besideTheTest = GetIniPath();
			EXPECT_TRUE(besideTheTest.empty() || !fs::exists(besideTheTest));
		}

		TEST_F(IniTest, SavesAtTheSameMomentRunOneAfterTheOther)
		{
			WriteIni("; shared\n[Blinking]\nfBlinkDownTime = 0.3\n");
			Save(Path());
			// Taken after one save, when the file already has its final layout. The settings do
			// not change from here on, so each of the 4 x 25 = 100 saves below must write these
			// same bytes, and saves that overlapped could leave something else.
			const std::string expected = ReadBytes(_ini);

			std::vector<std::thread> savers;
			for (int i = 0; i < 4; ++i)
			{
				savers.emplace_back(
				    [this]
				    {
					    for (int n = 0; n < 25; ++n)
					    {
						    Save(Path());
					    }
				    });
			}
			for (auto& saver : savers)
			{
				saver.join();
			}
			EXPECT_EQ(ReadBytes(_ini), expected);
			// One entry, the INI itself: the saves left no other file behind.
			EXPECT_EQ(std::distance(fs::directory_iterator(_folder.path()), fs::directory_iterator()), 1);
		}

		class IniSaveTest : public IniTest
		{
		protected:
			// The lines logged since the test began, without their source position.
			std::vector<std::string> Logged() const
			{
				// Cuts the source position off, so that a change in Ini.cpp which only moves its
				// lines does not disturb the expected texts: "src/Settings/Ini.cpp(12): [ERROR]
				// ..." becomes "[ERROR] ...". A line logged from another source file fails the
				// check in the loop.
				std::vector<std::string> lines = _log.Lines();
				for (std::string& line : lines)
				{
					EXPECT_EQ(line.rfind("src/Settings/Ini.cpp(", 0), 0u) << line;
					line = line.substr(line.find("): ") + 3);
				}
				return lines;
			}

			// Opens the log anew, so that Logged() then gives only what follows. A test that saves
			// several times, or loads before it saves, calls this in between to compare one step's
			// lines.
			void ClearLog() const { SKSE::log::OpenFile(_folder.path() / "visora.log"); }

			// The whole line logged when a save turns down a file that is there. With no file, or
			// something else in its place, the last sentence is absent, so that test spells out
			// its own text.
			std::string Refusal(const std::string& why) const
			{
				return "[ERROR] Settings not saved to \"" + Path() + "\": " + why +
				       ". The file was left as it was.";
			}

			// The base class is constructed first and destroyed last, so the folder's object
			// exists before the log is opened in it and outlives this one.
			LogCapture _log{_folder.path() / "visora.log"};
		};

		TEST_F(IniSaveTest, AReadOnlyFileIsNotWritten)
		{
			const std::string before = WithPlatformLineEnds("[Blinking]\nfBlinkDownTime = 0.3\n");
			WriteBytes(_ini, before);
			fs::permissions(_ini, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
			                fs::perm_options::remove);
			// Tries whether the removed permission has any effect for this process, since a
			// superuser can write regardless. "r+b" opens the existing file without emptying it.
			// The permission is given back before the skip as well, so the file is not left
			// read-only.
			if (std::FILE* probe = std::fopen(Path().c_str(), "r+b"))
			{
				std::fclose(probe);
				fs::permissions(_ini, fs::perms::owner_write, fs::perm_options::add);
				GTEST_SKIP() << "this process may write read-only files (the superuser, or Wine run by it)";
			}
			Save(Path());
			fs::permissions(_ini, fs::perms::owner_write, fs::perm_options::add);
			EXPECT_EQ(ReadBytes(_ini), before);
			// Two entries, the INI and the log: the refused save made no file of its own.
			EXPECT_EQ(std::distance(fs::directory_iterator(_folder.path()), fs::directory_iterator()), 2);
#ifdef _WIN32
			const std::string why = "the file is read-only";
#else
			const std::string why = std::strerror(EACCES);
#endif
			EXPECT_EQ(Logged(), std::vector<std::string>{Refusal("it cannot be opened for writing: " + why)});
		}

		// A save that finds no file it can write writes nothing, makes no file, and says why.
		TEST_F(IniSaveTest, ASaveThatCannotOpenTheFileSaysWhy)
		{
			struct Case
			{
				const char* name;
				std::function<void(const fs::path&)> arrange; // at the file's path
				const char* why;
			};
			const Case cases[] = {
			    {"no file", [](const fs::path&) {}, "there is no such file, and a save never makes one"},
			    {"a folder in its place", [](const fs::path& ini) { fs::create_directory(ini); },
			     "it is a folder, not a file"},
#ifndef _WIN32
			    // A pipe would hold up the save that opened it until something wrote to it.
			    {"a pipe in its place",
			     [](const fs::path& ini) { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); },
			     "it is not a plain file"},
#endif
			};
			for (const Case& c : cases)
			{
				SCOPED_TRACE(c.name);
				// Clears away what the case before put there; remove_all also takes a folder or a
				// pipe.
				fs::remove_all(_ini);
				ClearLog();
				c.arrange(_ini);
				Save(Path());
				EXPECT_EQ(Logged(), std::vector<std::string>{"[ERROR] Settings not saved to \"" + Path() +
				                                             "\": " + c.why + "."});
				// Expects the log alone, or the log and whatever the case arranged. symlink_status
				// looks at the entry itself, so the pipe is not opened to find out that it exists.
				EXPECT_EQ(std::distance(fs::directory_iterator(_folder.path()), fs::directory_iterator()),
				          fs::exists(fs::symlink_status(_ini)) ? 2 : 1);
			}
			fs::remove_all(_ini);

			ClearLog();
			Save("");
			EXPECT_EQ(Logged(),
			          std::vector<std::string>{"[ERROR] Settings not saved: the settings file's path is "
			                                   "not known, as the game's own path could not be had."});
		}

#ifdef _WIN32
		// Another program holds the file open without sharing it for writing: the save names the error.
		TEST_F(IniSaveTest, AFileAnotherProgramHoldsIsNotWrittenAndTheSystemsErrorIsLogged)
		{
			const std::string before = WithPlatformLineEnds("[Blinking]\nfBlinkDownTime = 0.3\n");
			WriteBytes(_ini, before);
			// A share mode of 0 refuses every other open of the file while this handle is held, so
			// the save meets ERROR_SHARING_VIOLATION, which is error 32.
			const HANDLE held = CreateFileA(Path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
			                                FILE_ATTRIBUTE_NORMAL, nullptr);
			ASSERT_NE(held, INVALID_HANDLE_VALUE);
			Save(Path());
			// Released before the file is read back, as the test's own read would be refused too.
			CloseHandle(held);
			EXPECT_EQ(ReadBytes(_ini), before);
			EXPECT_EQ(Logged(), std::vector<std::string>{Refusal(
			                        "it cannot be opened for writing: Windows error 32 (" +
			                        Visora::platform::DescribeSystemError(ERROR_SHARING_VIOLATION) + ")")});
		}
#endif

		// A number beyond its face limits keeps the value read, with one warning in the registry's
		// spelling that names what the faces use; one within them, at a limit, or unread is not named.
		TEST_F(IniSaveTest, ALoadNamesEachNumberBeyondItsFaceLimits)
		{
			// Four of these must draw no warning: -0 equals the lower limit 0, 60 and 1.57 lie
			// exactly on their upper limits, and nan is not read at all. The other six are out of
			// range, the last by the tiniest amount.
			WriteIni("[Blinking]\nfBlinkDownTime = -0\nfBlinkUpTime = 1e30\nfBlinkDelayMin = nan\n"
			         "fBlinkDelayMax = 60\n[eyesmovement]\nfTrackSpeed = -5\nfTrackEyeXY = -28\n"
			         "ftrackeyez = -20\nfEyePitchMinOffsetEmotionAngry = -1e30\n"
			         "fEyeHeadingMaxOffsetEmotionSurprise = 1.57\nfEyeOffsetDelayMinEmotionFear = -1e-40\n");
			Load(Path());
			// The limits do not touch the setting itself: -5 stays in fTrackSpeed, and only the
			// warning says that the faces use 0.
			EXPECT_EQ(fBlinkUpTime, 1e30f);
			EXPECT_EQ(fTrackSpeed, -5.0f);
			EXPECT_EQ(fTrackEyeZ, -20.0f);
			EXPECT_EQ(fEyeOffsetDelayMinEmotionFear, -1e-40f);
			const std::string limited = "[WARNING] Setting \"";
			// The full list is compared, so a warning for a value within its limits fails the test
			// as well. Numbers appear with six significant digits; -1e-40 is too small for a float
			// to hold at full precision, hence -9.99995e-41.
			EXPECT_EQ(Logged(),
			          (std::vector<std::string>{
			              limited + "Blinking:fBlinkUpTime\" = 1e+30 is outside its face limits of 0 to "
			                        "1; the faces use 1.",
			              limited + "EyesMovement:fTrackSpeed\" = -5 is outside its face limits of 0 to "
			                        "100; the faces use 0.",
			              limited + "EyesMovement:fTrackEyeXY\" = -28 is outside its face limits of 0 to "
			                        "90; the faces use 0.",
			              limited + "EyesMovement:fTrackEyeZ\" = -20 is outside its face limits of 0 to "
			                        "90; the faces use 0.",
			              limited + "EyesMovement:fEyePitchMinOffsetEmotionAngry\" = -1e+30 is outside its "
			                        "face limits of -1.57 to 1.57; the faces use -1.57.",
			              limited + "EyesMovement:fEyeOffsetDelayMinEmotionFear\" = -9.99995e-41 is "
			                        "outside its face limits of 0 to 60; the faces use 0.",
			          }));
		}

		// Notepad's "Unicode": UTF-16 LE behind its byte order mark.
		std::string Utf16(const std::string& text)
		{
			// Adds a zero high byte to each character, so '[' becomes 5B 00. That is correct
			// UTF-16 for ASCII text only.
			std::string bytes = "\xFF\xFE";
			for (const char c : text)
			{
				bytes += c;
				bytes += '\0';
			}
			return bytes;
		}

		// Files the library reads only in part or renders otherwise than they are written: a save would
		// lose the rest, another mod's sections with it, so it writes nothing and logs the first line.
		TEST_F(IniSaveTest, AFileTheLibraryCannotKeepIsLeftAsItWasWithOneLogLine)
		{
			struct Case
			{
				std::string bytes;
				std::string why;
			};
			// The length is given because a string built from the literal alone would end at the
			// NUL: 8 characters, the NUL, 9 more and the line end make 19.
			const std::string nul("; a note\0 cut here\n", 19);
			// Each reason quotes the first line that could not be kept, with control bytes shown
			// as \x00 or \x0D. Repeats are found in any letter case: "[other mod]" repeats "[Other
			// Mod]" and "X" repeats "x". Where fBlinkDownTime is given twice, the reason is the
			// comment above the second one, not the repeat, since the library would drop that
			// comment.
			const Case cases[] = {
			    {Utf16("[Blinking]\r\nfBlinkDownTime = 0.3\r\n[Other Mod]\r\nx = 1\r\n"),
			     "it is UTF-16 text (Notepad's \"Unicode\"), which the INI library reads only in part"},
			    {"[Blinking]\nfBlinkDownTime = 0.3\n" + nul + "[Other Mod]\nx = 1\n",
			     "line 3 (\"; a note\\x00 cut here\") holds a NUL byte, "
			     "after which the INI library reads nothing"},
			    {"[Other Mod]\nsome words\nx = 1\n",
			     "line 2 (\"some words\") has no '=', so the INI library would drop it"},
			    {"[Blinking]\nfBlinkDownTime = 0.3\n[Other Mod\nx = 1\n",
			     "line 3 (\"[Other Mod\") opens a section without closing it with ']'"},
			    {"[Other Mod] ; its note\nx = 1\n",
			     "line 1 (\"[Other Mod] ; its note\") has text after its section's ']', "
			     "which the INI library would drop"},
			    {"[Blinking]\nfBlinkDownTime = 0.3\n[ ]\nx = 1\n",
			     "line 3 (\"[ ]\") names no section, "
			     "so the INI library would move its keys to the file's start"},
			    {"[Other Mod]\nx = 1\n[Blinking]\nfBlinkDownTime = 0.3\n[other mod]\ny = 2\n",
			     "line 5 (\"[other mod]\") repeats a section, "
			     "which the INI library would merge into the first"},
			    {"[Other Mod]\nx = 1\nX = 2\n", "line 3 (\"X = 2\") repeats a key of its section, "
			                                    "so the INI library would keep only its last value"},
			    {"[Other Mod]\n= 1\n",
			     "line 2 (\"= 1\") has no key before its '=', so the INI library would drop it"},
			    {"[Other Mod]\nx = 1\ry = 2\n", "line 2 (\"x = 1\\x0Dy = 2\") holds a carriage return, "
			                                    "which the INI library takes for a line break"},
			    {"[Blinking]\nfBlinkDownTime = 0.3\n\n; my last note\n",
			     "line 4 (\"; my last note\") is a comment that no key or section follows, "
			     "which the INI library would drop"},
			    {"[Blinking]\nfBlinkDownTime = 0.3\n; why again\nfBlinkDownTime = 0.4\n",
			     "line 3 (\"; why again\") is a comment above a key given again, "
			     "which the INI library would drop"},
			    {"[ Other Mod ]\nx = 1\n",
			     "line 1 (\"[ Other Mod ]\") would not be kept as it is by the INI library"},
			};
			for (const Case& c : cases)
			{
				SCOPED_TRACE(c.why);
				// Written without adapting the line ends, because the exact bytes are what is
				// tested and the file must hold the same ones after the save.
				WriteBytes(_ini, c.bytes);
				ClearLog();
				Save(Path());
				EXPECT_EQ(ReadBytes(_ini), c.bytes);
				EXPECT_EQ(Logged(), std::vector<std::string>{Refusal(c.why)});
			}
		}

		// A long line is cut after about 60 bytes, between two characters, saying how much was left out.
		TEST_F(IniSaveTest, TheLogShowsTheStartOfALongLine)
		{
			// The first accented character takes bytes 58 and 59 and the second 60 and 61, so a
			// cut at exactly 60 would split the second. The log keeps 61 bytes and counts the
			// rest: " words" is 6.
			WriteBytes(_ini, "[Other Mod]\n" + std::string(57, 'a') + "\xC3\xA9\xC3\xA9 words\n");
			Save(Path());
			EXPECT_EQ(Logged(), std::vector<std::string>{
			                        Refusal("line 2 (\"" + std::string(57, 'a') +
			                                "\xC3\xA9\xC3\xA9...(6 more bytes)\") has no '=', so the "
			                                "INI library would drop it")});
		}

		// What the library lays out anew (line ends, the signature, blank lines, the space at a line's ends
		// and around '=') does not stop a save, which then changes only the values.
		TEST_F(IniSaveTest, TheLibrarysOwnLayoutIsNoLoss)
		{
			const std::string before = ReadBytes(kGolden / "layout-before.ini");
			const std::string after = WithPlatformLineEnds(ReadBytes(kGolden / "layout-after.ini"));
			for (const bool crlf : {false, true})
			{
				for (const bool signature : {false, true})
				{
					SCOPED_TRACE(std::string(crlf ? "CR LF" : "LF") +
					             (signature ? " with the signature" : ""));
					std::string file;
					for (const char c : before)
					{
						// Adds the carriage return by hand, so both kinds of line end are tried on
						// every platform. The saved file has the platform's own, whichever kind
						// was read.
						file += crlf && c == '\n' ? std::string("\r\n") : std::string(1, c);
					}
					WriteBytes(_ini, (signature ? kSignature : "") + file);
					Load(Path());
					ClearLog(); // the load notes the file's offsets beyond their face limits
					// Set after the load, which would otherwise overwrite them. They are the same
					// four values as in the test that first uses layout-after.ini, so the same
					// golden file applies.
					fEyeOffsetDelayMaxEmotionCombatShout = 123456.75f;
					fTrackEyeXY = 4e-7f;
					fTrackEyeZ = -4e-7f;
					fEyeHeadingMinOffsetEmotionAngry = 0.1234567f;
					Save(Path());
					EXPECT_EQ(ReadBytes(_ini), (signature ? kSignature : "") + after);
					EXPECT_EQ(Logged(), std::vector<std::string>{});
				}
			}

			// Keys with more space than the library lays out: the saved file is shorter, and nothing of
			// the old one is left after its end.
			std::string spacious;
			std::istringstream shipped(ReadBytes(kShippedIni));
			for (std::string line; std::getline(shipped, line);)
			{
				const auto equals = line.find(" = ");
				if (equals != std::string::npos)
				{
					// Widens the line on purpose: "k = 1" becomes "  k   =   1    ". The save must
					// bring it back to the shipped form.
					line = "  " + line.replace(equals, 3, "   =   ") + "    ";
				}
				spacious += line + "\n";
			}
			WriteBytes(_ini, spacious);
			// Needed for the values, not just the layout: the loop above left four settings
			// changed, and this brings back the shipped ones before the save.
			Load(Path());
			Save(Path());
			EXPECT_EQ(ReadBytes(_ini), WithPlatformLineEnds(ReadBytes(kShippedIni)));

			WriteBytes(_ini, "  [Other Mod]  \n\tx\t=\t1 \n   ; its note  \ny=\n");
			Save(Path());
			const std::string saved = ReadBytes(_ini);
			// The comment loses the space before it but keeps the space at its end, and "y="
			// becomes "y = " with nothing after it. Only the start is compared, because the save
			// adds the missing sections after this.
			EXPECT_EQ(saved.rfind(WithPlatformLineEnds("[Other Mod]\nx = 1\n\n; its note  \ny = \n"), 0), 0u)
			    << saved;
			EXPECT_EQ(Logged(), std::vector<std::string>{});
		}

		TEST_F(IniSaveTest, ASaveTouchesNoFileButTheIni)
		{
			// The user's own file, under a name a save might be tempted to use for a temporary
			// copy. It must be there afterwards with the same content.
			const fs::path userTemporary = _folder.path() / "visora.ini.tmp";
			WriteBytes(userTemporary, "the player's own\n");
			WriteIni("[Blinking]\nfBlinkDownTime = 0.3\n");
			Save(Path());
			// The file was not loaded, so its 0.3 is replaced by the setting's present 0.04. This
			// shows that the save did write, without which the checks below would prove little.
			EXPECT_NE(ReadBytes(_ini).find(WithPlatformLineEnds("fBlinkDownTime = 0.040000\n")),
			          std::string::npos);
			EXPECT_EQ(ReadBytes(userTemporary), "the player's own\n");
			std::vector<std::string> names;
			for (const auto& entry : fs::directory_iterator(_folder.path()))
			{
				names.push_back(entry.path().filename().string());
			}
			std::ranges::sort(names);
			EXPECT_EQ(names, (std::vector<std::string>{"visora.ini", "visora.ini.tmp", "visora.log"}));
		}

#ifndef _WIN32
		// The word struct is required, because the function stat hides the type of the same name.
		// The check inside is an EXPECT, as ASSERT cannot be used in a function that returns a
		// value; after a failure the caller gets a zeroed status.
		struct stat Status(const fs::path& path)
		{
			struct stat status = {};
			EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
			return status;
		}

		// Mod managers deploy files as hard links: the save writes the file they share, which keeps its
		// permissions and owner.
		TEST_F(IniSaveTest, ASaveWritesTheFileItselfWithItsLinksPermissionsAndOwner)
		{
			const fs::path deployed = _folder.path() / "deployed.ini";
			WriteIni("[Blinking]\nfBlinkDownTime = 0.3\n");
			fs::create_hard_link(_ini, deployed);
			// Others may read but the group may not, a combination a newly created file would
			// hardly get by itself, so a replaced file would show.
			ASSERT_EQ(::chmod(_ini.c_str(), 0604), 0);
			if (::geteuid() == 0) // an owner other than the saving process, which a new file would not keep
			{
				ASSERT_EQ(::chown(_ini.c_str(), 4321, 8765), 0);
			}
			const struct stat before = Status(_ini);

			Save(Path());
			const std::string saved = ReadBytes(_ini);
			EXPECT_NE(saved.find(WithPlatformLineEnds("fBlinkDownTime = 0.040000\n")), std::string::npos);
			EXPECT_EQ(ReadBytes(deployed), saved);
			const struct stat after = Status(_ini);
			// The same inode with two links means the file was written in place. Putting a new
			// file under the old name would give another inode and leave deployed.ini with the old
			// content.
			EXPECT_EQ(after.st_ino, before.st_ino);
			EXPECT_EQ(after.st_nlink, 2u);
			EXPECT_EQ(after.st_mode, before.st_mode);
			EXPECT_EQ(after.st_uid, before.st_uid);
			EXPECT_EQ(after.st_gid, before.st_gid);
		}

		TEST_F(IniSaveTest, ASaveThroughASymbolicLinkWritesItsTarget)
		{
			const fs::path target = _folder.path() / "mods" / "visora.ini";
			fs::create_directories(target.parent_path());
			WriteBytes(target, "[Blinking]\nfBlinkDownTime = 0.3\n");
			// The target is relative, so it is resolved from the link's own folder and not from
			// the working directory.
			fs::create_symlink(fs::path("mods") / "visora.ini", _ini);

			Save(Path());
			// A save that replaced the path instead of writing through it would leave a plain file
			// here and the target unchanged.
			EXPECT_TRUE(fs::is_symlink(_ini));
			EXPECT_EQ(fs::read_symlink(_ini), fs::path("mods") / "visora.ini");
			EXPECT_NE(ReadBytes(target).find("fBlinkDownTime = 0.040000\n"), std::string::npos);
		}

		// The file grows past what the system lets this process write: the save writes the old content
		// back and says so.
		TEST_F(IniSaveTest, AWriteThatFailsPartWayPutsTheOldContentBack)
		{
			std::string before = "[Blinking]\nfBlinkDownTime = 0.3\n";
			for (int i = 0; i < 20; ++i)
			{
				before += "; a note that keeps the file long enough for the old content to fit\n";
			}
			before += "[Other Mod]\nx = 1\n";
			WriteBytes(_ini, before);

			rlimit limit{};
			ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
			// The file is 1410 bytes, so the limit is 1610: too little for the keys a save adds,
			// but enough for the old content to be written back. Only the soft limit is lowered,
			// because a process without privileges could not raise the hard one again.
			const rlimit lowered{before.size() + 200, limit.rlim_max};
			// By default this signal ends the process. The former handler is kept so that it can
			// be put back after the save.
			const auto signal = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
			ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
			// The limit holds for every file this process writes, so it covers the save alone and
			// is lifted before anything is checked.
			Save(Path());
			::setrlimit(RLIMIT_FSIZE, &limit);
			std::signal(SIGXFSZ, signal);

			EXPECT_EQ(ReadBytes(_ini), before);
			EXPECT_EQ(Logged(),
			          std::vector<std::string>{"[ERROR] Settings not saved to \"" + Path() +
			                                   "\": writing it failed part-way, and its old content "
			                                   "was written back."});
		}
#endif

		TEST(IniPath, IsTheDataFolderBesideTheExecutable)
		{
			struct Case
			{
				std::string executable;
				std::string ini;
			};
			// These are exactly as long as the buffer and one character shorter: "C:\" is 3
			// characters, so 3 + (size - 3) fills it. A path that fills the buffer may have lost
			// its end and gives no INI path, while one character less is accepted.
			const std::string fullBuffer = "C:\\" + std::string(kExecutablePathBufferSize - 3, 'a');
			const std::string almostFull = "C:\\" + std::string(kExecutablePathBufferSize - 4, 'a');
			const Case cases[] = {
			    {"C:\\Games\\Skyrim Special Edition\\SkyrimSE.exe",
			     "C:\\Games\\Skyrim Special Edition\\Data\\SKSE\\Plugins\\visora.ini"},
			    {"\\\\server\\games\\SkyrimSE.exe", "\\\\server\\games\\Data\\SKSE\\Plugins\\visora.ini"},
			    {"C:\\Games/Skyrim/SkyrimSE.exe", "C:\\Data\\SKSE\\Plugins\\visora.ini"}, // only \ separates
			    {"C:/Games/Skyrim/SkyrimSE.exe", ""},
			    {"SkyrimSE.exe", ""},
			    {"", ""},         // the system gave nothing
			    {fullBuffer, ""}, // filled the buffer: maybe cut
			    {almostFull, "C:\\Data\\SKSE\\Plugins\\visora.ini"},
			};
			for (const Case& c : cases)
			{
				// Keeps the two buffer-sized paths from flooding the output of a failure.
				SCOPED_TRACE(c.executable.substr(0, 60));
				EXPECT_EQ(IniPathBesideExecutable(c.executable, kExecutablePathBufferSize), c.ini);
			}
		}

		TEST(IniPath, NamesTheFileBelowTheRunningProgramsFolder)
		{
			const std::string path = GetIniPath();
#ifdef _WIN32
			const std::string tail(kIniBelowGameFolder);
			// Must stop the test if the path is too short, since the subtraction below would wrap
			// round to a huge position.
			ASSERT_GT(path.size(), tail.size());
			EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
			// What stands before the tail must be the folder of the running test, ending in its
			// separator: adding the test program's own file name has to give a file that exists.
			EXPECT_TRUE(fs::exists(path.substr(0, path.size() - tail.size()) + "visora_settings_tests.exe"))
			    << path;
#else
			EXPECT_EQ(path, "") << "natively there is no host executable";
#endif
		}
	} // namespace
} // namespace Visora::Settings
