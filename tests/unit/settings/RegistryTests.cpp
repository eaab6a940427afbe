/*
 * Exercises the settings registry through its four name-based operations, two getters and two
 * setters, and compares the returned flag, the variables behind the settings and the log. Each
 * test runs on a fixture that keeps its log in a scratch folder and reduces that log to a single
 * line without its source position. Two parameterised suites feed it names that must not be found
 * and calls of the wrong type. The fixture accepts exactly one logged line, so a test with several
 * refused calls reopens the log between them.
 */
#include <gtest/gtest.h>

#include "Settings/Settings.h"
#include "SettingsTestSupport.h"

namespace Visora::Settings
{
	namespace
	{
		using namespace testing;

		class RegistryTest : public ::testing::Test
		{
		protected:
			// Declared before the log because the log's initialiser uses this path; members are
			// built in this order and destroyed in reverse, so the log capture goes first.
			ScratchFolder _folder;
			LogCapture _log{_folder.path() / "visora.log"};
			SettingsGuard _settings;

			// The one line logged since the test began, without its source position.
			std::string OnlyLogLine() const
			{
				const auto lines = _log.Lines();
				// No line fails as well as two. ADD_FAILURE is used because the ASSERT macros
				// return void and cannot stand in a function that returns a string.
				if (lines.size() != 1)
				{
					ADD_FAILURE() << lines.size() << " log lines instead of one";
					return {};
				}
				// Logged as the Settings module, "src/Settings/Settings.cpp(LINE): [ERROR] ...".
				const std::string& line = lines.front();
				// Searching backwards from position 0 can only match at the very start, so this is
				// a prefix test.
				EXPECT_EQ(line.rfind("src/Settings/Settings.cpp(", 0), 0u) << line;
				// The first "): " ends the position: "src/Settings/Settings.cpp(12): [ERROR] x"
				// becomes "[ERROR] x". Without that mark the whole line comes back, so the
				// caller's comparison shows it.
				const auto tag = line.find("): ");
				return tag == std::string::npos ? line : line.substr(tag + 3);
			}
		};

		TEST_F(RegistryTest, HoldsEverySettingByNameWithItsDefault)
		{
			const auto expected = ExpectedSettings();
			ASSERT_EQ(expected.size(), kSettingCount);
			// With equal sizes and a successful find for each expected name, the registry has no
			// room for an extra entry, provided the expected names are distinct.
			EXPECT_EQ(Registry().size(), kSettingCount);
			for (const auto& setting : expected)
			{
				SCOPED_TRACE(setting.section + ":" + setting.key);
				const auto entry = Registry().find({setting.section, setting.key});
				ASSERT_NE(entry, Registry().end());
				// The registry's variant holds pointers to the variables and the expected one
				// plain values, so the types are compared by the position of the alternative.
				ASSERT_EQ(entry->second.index(), setting.defaultValue.index()) << "0 bool, 1 float";
				if (const bool* defaultValue = std::get_if<bool>(&setting.defaultValue))
				{
					// Starts as the opposite of the default, so a getter that returns true without
					// writing is caught; -1234 does the same for the floats.
					bool value = !*defaultValue;
					EXPECT_TRUE(GetBool(setting.section, setting.key, value));
					EXPECT_EQ(value, *defaultValue);
				}
				else
				{
					float value = -1234.0f;
					EXPECT_TRUE(GetFloat(setting.section, setting.key, value));
					EXPECT_EQ(value, std::get<float>(setting.defaultValue));
				}
			}
			EXPECT_TRUE(_log.Lines().empty());
		}

		// The registry refers to the variables themselves, which the face code reads by name.
		TEST_F(RegistryTest, ASetChangesTheVariableThatAGetAndTheFaceCodeRead)
		{
			ASSERT_TRUE(SetFloat("Blinking", "fBlinkDownTime", 0.25f));
			EXPECT_EQ(fBlinkDownTime, 0.25f);
			ASSERT_TRUE(SetFloat("EyesMovement", "fEyeOffsetDelayMaxEmotionCombatShout", -7.5f));
			EXPECT_EQ(fEyeOffsetDelayMaxEmotionCombatShout, -7.5f);

			float value = 0.0f;
			EXPECT_TRUE(GetFloat("Blinking", "fBlinkDownTime", value));
			EXPECT_EQ(value, 0.25f);
		}

		TEST_F(RegistryTest, TheTwoSwitchesAreIndependent)
		{
			// Both switches have the same key and differ only in their section, so a lookup by key
			// alone would mix them up.
			ASSERT_TRUE(SetBool("Blinking", "bOverrideGameSettings", false));
			EXPECT_FALSE(Blinking::bOverrideGameSettings);
			EXPECT_TRUE(EyesMovement::bOverrideGameSettings);

			bool blinking = true;
			bool eyesMovement = false;
			EXPECT_TRUE(GetBool("Blinking", "bOverrideGameSettings", blinking));
			EXPECT_TRUE(GetBool("EyesMovement", "bOverrideGameSettings", eyesMovement));
			EXPECT_FALSE(blinking);
			EXPECT_TRUE(eyesMovement);

			// Swaps the two states, so that each switch has been seen false while the other is
			// true.
			ASSERT_TRUE(SetBool("EyesMovement", "bOverrideGameSettings", false));
			ASSERT_TRUE(SetBool("Blinking", "bOverrideGameSettings", true));
			EXPECT_TRUE(Blinking::bOverrideGameSettings);
			EXPECT_FALSE(EyesMovement::bOverrideGameSettings);
		}

		struct UnknownName
		{
			const char* section;
			const char* key;
			const char* logged;
		};

		// WithParamInterface adds only the parameter; TestWithParam would bring in a second Test
		// base beside the fixture's.
		class RegistryUnknownName : public RegistryTest, public ::testing::WithParamInterface<UnknownName>
		{
		};

		// ASCII letters match in any case, every other byte only as it is: nothing is trimmed, no
		// other letters are folded. All four operations refuse alike and leave the caller's value and
		// every setting alone, and the log quotes the name as it was given.
		TEST_P(RegistryUnknownName, IsNotFoundByAnyOperation)
		{
			const auto& name = GetParam();
			const std::string expected = std::string("[ERROR] Setting \"") + name.logged + "\" not found.";
			{
				float value = 12.5f;
				EXPECT_FALSE(GetFloat(name.section, name.key, value));
				EXPECT_EQ(value, 12.5f);
				EXPECT_EQ(OnlyLogLine(), expected);
			}
			{
				// Starts the log afresh, since the line of the previous operation would otherwise
				// make two.
				SKSE::log::OpenFile(_folder.path() / "visora.log");
				bool value = true;
				EXPECT_FALSE(GetBool(name.section, name.key, value));
				EXPECT_TRUE(value);
				EXPECT_EQ(OnlyLogLine(), expected);
			}
			{
				SKSE::log::OpenFile(_folder.path() / "visora.log");
				EXPECT_FALSE(SetFloat(name.section, name.key, 99.0f));
				EXPECT_EQ(OnlyLogLine(), expected);
				EXPECT_EQ(fBlinkDownTime, 0.04f);
			}
			{
				SKSE::log::OpenFile(_folder.path() / "visora.log");
				// Both switches are true by default, so false is the value that would show a wrong
				// write.
				EXPECT_FALSE(SetBool(name.section, name.key, false));
				EXPECT_EQ(OnlyLogLine(), expected);
				EXPECT_TRUE(Blinking::bOverrideGameSettings);
				EXPECT_TRUE(EyesMovement::bOverrideGameSettings);
			}
		}

		// Most names are one step from a real one: a letter more or less, a space, or a real key
		// under the wrong section. A hex escape takes in every hex digit that follows, so these
		// rely on the next letters being n and r; a letter from a to f would need the literal
		// split.
		INSTANTIATE_TEST_SUITE_P(
		    Names, RegistryUnknownName,
		    ::testing::Values(UnknownName{"bLINKINGS", "fBlinkDownTime", "bLINKINGS:fBlinkDownTime"},
		                      UnknownName{"Blinking", "FBLINKDOWNTIM", "Blinking:FBLINKDOWNTIM"},
		                      // U+0130 and U+0131, which some folding rules take for I and i.
		                      UnknownName{"Bl\xC4\xB1nking", "f\xC4\xB0rackSpeed",
		                                  "Bl\xC4\xB1nking:f\xC4\xB0rackSpeed"},
		                      UnknownName{" Blinking", "fBlinkDownTime", " Blinking:fBlinkDownTime"},
		                      UnknownName{"Blinking", "fBlinkDownTime ", "Blinking:fBlinkDownTime "},
		                      UnknownName{"Blinking", "fTrackSpeed", "Blinking:fTrackSpeed"},
		                      UnknownName{"", "", ":"}));

		// The game's string pool hands a native the spelling it met first, so a name matches in any
		// ASCII letter case, through all four operations, and reaches the one variable.
		TEST_F(RegistryTest, NamesInAnyLetterCaseReachTheSameSetting)
		{
			ASSERT_TRUE(SetFloat("eyesmovement", "FTRACKSPEED", 7.5f));
			EXPECT_EQ(fTrackSpeed, 7.5f);
			float speed = 0.0f;
			EXPECT_TRUE(GetFloat("EYESMOVEMENT", "ftrackspeed", speed));
			EXPECT_EQ(speed, 7.5f);

			ASSERT_TRUE(SetBool("BLINKING", "BOVERRIDEGAMESETTINGS", false));
			EXPECT_FALSE(Blinking::bOverrideGameSettings);
			EXPECT_TRUE(EyesMovement::bOverrideGameSettings) << "the section still tells the two apart";
			bool overrides = true;
			EXPECT_TRUE(GetBool("bLiNkInG", "boverridegamesettings", overrides));
			EXPECT_FALSE(overrides);
			// Checked before the refused call below, whose line must be the only one in the log.
			EXPECT_TRUE(_log.Lines().empty());

			// A wrong type names the setting as it was asked for.
			EXPECT_FALSE(GetBool("eyesmovement", "FTRACKSPEED", overrides));
			EXPECT_EQ(OnlyLogLine(),
			          "[ERROR] Using wrong type to get value of \"eyesmovement:FTRACKSPEED\".");
		}

		struct WrongType
		{
			// Becomes the last part of the test's name, so it must be unique and made of letters,
			// digits or underscores.
			const char* name;
			const char* section;
			const char* key;
			const char* logged;
			// A plain function pointer, so the lambdas given here cannot capture. Each returns the
			// operation's own result, and the getters' lambdas also check the caller's variable,
			// whose type differs between them.
			bool (*call)(const char* section, const char* key);
		};

		class RegistryWrongType : public RegistryTest, public ::testing::WithParamInterface<WrongType>
		{
		};

		// A setting of the other type is refused in both directions; neither the caller's value nor the
		// setting changes.
		TEST_P(RegistryWrongType, IsRefusedAndChangesNothing)
		{
			const auto& param = GetParam();
			EXPECT_FALSE(param.call(param.section, param.key));
			EXPECT_EQ(OnlyLogLine(), param.logged);
			// The setters' arguments would show if they were converted: 0.0 would turn the
			// Blinking switch false, and false would turn fTrackSpeed from 5 to 0.
			EXPECT_EQ(fBlinkDownTime, 0.04f);
			EXPECT_EQ(fTrackSpeed, 5.0f);
			EXPECT_TRUE(Blinking::bOverrideGameSettings);
			EXPECT_TRUE(EyesMovement::bOverrideGameSettings);
		}

		INSTANTIATE_TEST_SUITE_P(
		    Operations, RegistryWrongType,
		    ::testing::Values(
		        WrongType{"GetBoolOfAFloat", "Blinking", "fBlinkDownTime",
		                  "[ERROR] Using wrong type to get value of \"Blinking:fBlinkDownTime\".",
		                  [](const char* section, const char* key)
		                  {
			                  bool value = true;
			                  const bool found = GetBool(section, key, value);
			                  EXPECT_TRUE(value) << "the caller's bool is untouched";
			                  return found;
		                  }},
		        WrongType{"GetFloatOfABool", "EyesMovement", "bOverrideGameSettings",
		                  "[ERROR] Using wrong type to get value of \"EyesMovement:bOverrideGameSettings\".",
		                  [](const char* section, const char* key)
		                  {
			                  float value = -3.0f;
			                  const bool found = GetFloat(section, key, value);
			                  EXPECT_EQ(value, -3.0f) << "the caller's float is untouched";
			                  return found;
		                  }},
		        WrongType{"SetFloatOfABool", "Blinking", "bOverrideGameSettings",
		                  "[ERROR] Using wrong type to set value of \"Blinking:bOverrideGameSettings\".",
		                  [](const char* section, const char* key) { return SetFloat(section, key, 0.0f); }},
		        WrongType{"SetBoolOfAFloat", "EyesMovement", "fTrackSpeed",
		                  "[ERROR] Using wrong type to set value of \"EyesMovement:fTrackSpeed\".",
		                  [](const char* section, const char* key) { return SetBool(section, key, false); }}),
		    [](const auto& testCase) { return std::string(testCase.param.name); });
	} // namespace
} // namespace Visora::Settings
