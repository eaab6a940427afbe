#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

#include "Settings/Ini.h"
#include "Settings/Settings.h"
#include "SettingsTestSupport.h"

namespace Visora::Settings
{
	namespace
	{
		using namespace testing;

		const fs::path kGolden = VISORA_SETTINGS_GOLDEN_DIR;
		const fs::path kShippedIni = VISORA_SHIPPED_INI;

		constexpr const char* kSignature = "\xEF\xBB\xBF";

		class IniTest : public ::testing::Test
		{
		protected:
			// The file's bytes are written as given; `text` uses LF and gets the platform's line ends.
			void WriteIni(const std::string& text) { WriteBytes(_ini, WithPlatformLineEnds(text)); }

			std::string Path() const { return _ini.string(); }

			ScratchFolder _folder;
			fs::path _ini = _folder.path() / "visora.ini";
			SettingsGuard _settings;
		};

		// Every setting's value, to see that nothing changed.
		std::map<std::string, std::variant<bool, float>> AllValues()
		{
			std::map<std::string, std::variant<bool, float>> values;
			for (const auto& [name, setting] : Registry())
			{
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
			WriteBytes(_ini, kSignature + file);
			Load(Path());
			EXPECT_EQ(fBlinkDownTime, 0.25f);

			fBlinkDownTime = 0.5f;
			Save(Path());
			const std::string saved = ReadBytes(_ini);
			EXPECT_EQ(saved.substr(0, 3), kSignature);
			EXPECT_EQ(saved.find(kSignature, 3), std::string::npos);
			EXPECT_NE(saved.find(WithPlatformLineEnds("[Blinking]\nfBlinkDownTime = 0.500000\n")),
			          std::string::npos)
			    << saved;
		}

		TEST_F(IniTest, NoFileAnUnreadableOneOrAnEmptyOneChangesNoSetting)
		{
			const auto before = AllValues();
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
			Load(Path());
			fTrackEyeXY = 4e-7f;                           // below half a millionth: 0.000000
			fTrackEyeZ = -4e-7f;                           // -0.000000
			fEyeHeadingMinOffsetEmotionAngry = 0.1234567f; // six decimals, rounded
			fEyeOffsetDelayMaxEmotionCombatShout = 123456.75f;
			Save(Path());
			EXPECT_EQ(ReadBytes(_ini), WithPlatformLineEnds(ReadBytes(kGolden / "layout-after.ini")));

			// What a save writes reads back as the values that were saved.
			const auto saved = AllValues();
			fTrackEyeXY = 1.0f;
			fTrackEyeZ = 1.0f;
			fEyeHeadingMinOffsetEmotionAngry = 1.0f;
			Load(Path());
			auto expected = saved;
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
				std::visit([](auto* variable)
				           { *variable = static_cast<std::remove_pointer_t<decltype(variable)>>(77); },
				           setting);
			}
			WriteBytes(_ini, shipped);
			Load(Path());
			for (const auto& setting : ExpectedSettings())
			{
				const auto entry = Registry().find({setting.section, setting.key});
				ASSERT_NE(entry, Registry().end());
				const auto value = std::visit(
				    [](auto* variable) -> std::variant<bool, float> { return *variable; }, entry->second);
				EXPECT_EQ(value, setting.defaultValue) << setting.section << ":" << setting.key;
			}

			// ... with a comment line above it and no comment after a value ...
			std::istringstream lines(shipped);
			std::string previous;
			std::size_t keys = 0;
			for (std::string line; std::getline(lines, line); previous = line)
			{
				if (line.empty() || line.front() == ';' || line.front() == '[')
				{
					continue;
				}
				++keys;
				EXPECT_EQ(previous.rfind(";", 0), 0u) << "no comment above: " << line;
				EXPECT_EQ(line.find_first_of(";#"), std::string::npos) << line;
			}
			EXPECT_EQ(keys, kSettingCount);

			// ... and laid out as a save writes it.
			WriteBytes(_ini, WithPlatformLineEnds(shipped));
			Save(Path());
			EXPECT_EQ(ReadBytes(_ini), WithPlatformLineEnds(shipped));
		}

		// Sections in the order the document met them, with their keys in that order.
		using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;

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
			Save(Path());
			const std::string saved = ReadBytes(_ini);
			EXPECT_EQ(
			    saved.rfind(WithPlatformLineEnds("; my settings\n\n\n[Blinking]\nfBlinkUpTime = 0.140000\n"),
			                0),
			    0u)
			    << saved;

			const Layout layout = LayoutOf(saved);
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
			EXPECT_TRUE(fs::is_empty(_folder.path()));
			const std::string besideTheTest = GetIniPath();
			EXPECT_TRUE(besideTheTest.empty() || !fs::exists(besideTheTest));
		}

		// A save writes a new file and puts it in the old one's place only once it is whole, so any
		// failure leaves the user's file as it was and nothing of the attempt behind.
		TEST_F(IniTest, ASaveThatCannotWriteItsNewFileLeavesTheOldOneAsItWas)
		{
			const std::string before = WithPlatformLineEnds("; mine\n[Blinking]\nfBlinkDownTime = 0.3\n");
			WriteBytes(_ini, before);
			fs::create_directory(_folder.path() / "visora.ini.tmp"); // no file can be made there
			Save(Path());
			EXPECT_EQ(ReadBytes(_ini), before);
			EXPECT_TRUE(fs::is_directory(_folder.path() / "visora.ini.tmp"));
			fs::remove(_folder.path() / "visora.ini.tmp");
			EXPECT_EQ(std::distance(fs::directory_iterator(_folder.path()), fs::directory_iterator()), 1);
		}

		TEST_F(IniTest, AReadOnlyFileIsNotWritten)
		{
			const std::string before = WithPlatformLineEnds("[Blinking]\nfBlinkDownTime = 0.3\n");
			WriteBytes(_ini, before);
			fs::permissions(_ini, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
			                fs::perm_options::remove);
			if (std::FILE* probe = std::fopen(Path().c_str(), "r+b"))
			{
				std::fclose(probe);
				fs::permissions(_ini, fs::perms::owner_write, fs::perm_options::add);
				GTEST_SKIP() << "this process may write read-only files (the superuser, or Wine run by it)";
			}
			Save(Path());
			fs::permissions(_ini, fs::perms::owner_write, fs::perm_options::add);
			EXPECT_EQ(ReadBytes(_ini), before);
			EXPECT_EQ(std::distance(fs::directory_iterator(_folder.path()), fs::directory_iterator()), 1);
		}

		TEST_F(IniTest, SavesAtTheSameMomentRunOneAfterTheOther)
		{
			WriteIni("; shared\n[Blinking]\nfBlinkDownTime = 0.3\n");
			Save(Path());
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
			EXPECT_EQ(std::distance(fs::directory_iterator(_folder.path()), fs::directory_iterator()), 1);
		}

		TEST(IniPath, IsTheDataFolderBesideTheExecutable)
		{
			struct Case
			{
				std::string executable;
				std::string ini;
			};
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
				SCOPED_TRACE(c.executable.substr(0, 60));
				EXPECT_EQ(IniPathBesideExecutable(c.executable, kExecutablePathBufferSize), c.ini);
			}
		}

		TEST(IniPath, NamesTheFileBelowTheRunningProgramsFolder)
		{
			const std::string path = GetIniPath();
#ifdef _WIN32
			const std::string tail(kIniBelowGameFolder);
			ASSERT_GT(path.size(), tail.size());
			EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
			EXPECT_TRUE(fs::exists(path.substr(0, path.size() - tail.size()) + "visora_settings_tests.exe"))
			    << path;
#else
			EXPECT_EQ(path, "") << "natively there is no host executable";
#endif
		}
	} // namespace
} // namespace Visora::Settings
