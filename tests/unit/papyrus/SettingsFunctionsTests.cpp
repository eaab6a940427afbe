// Visora_Settings' natives as a script calls them, through the kit's binding and the fake game: values by
// section and key, the registry's error lines for missing names and wrong types, and strings without text.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "ScriptGame.h"
#include "Settings/Settings.h"
#include "papyrus/SettingsFunctions.h"
#include "settings/SettingsTestSupport.h"

namespace Visora
{
	namespace
	{
		using namespace testing;
		using Settings::testing::LogCapture;
		using Settings::testing::ScratchFolder;
		using Settings::testing::SettingsGuard;

		class SettingsFunctionsTest : public ::testing::Test
		{
		protected:
			// Runs after the members are built, so the host is already installed when the natives
			// are created and bound.
			void SetUp() override { RegisterSettingsFunctions(vm.As<RE::BSScript::IVirtualMachine>()); }

			// The log's messages, without the file and line of the statement.
			std::vector<std::string> Messages() const
			{
				std::vector<std::string> messages;
				for (const std::string& line : log.Lines())
				{
					// Keeps what follows the first "): ", so "x.cpp(12): [ERROR] text" becomes
					// "[ERROR] text". Each line is expected to contain that marker.
					messages.push_back(line.substr(line.find("): ") + 3));
				}
				return messages;
			}

			// Member order matters. The log needs the folder's path, so it comes after it, and
			// destruction runs in reverse: the machine goes while the host is still installed, and
			// the log goes before its folder.
			SettingsGuard settings;
			ScratchFolder folder;
			LogCapture log{folder.path() / "visora.log"};
			ScriptHost host;
			game::VirtualMachine vm;
		};

		struct GetCase
		{
			const char* native;
			const char* section;
			// A null section or key is passed as a string without text, which the registry's line
			// shows as nothing on that side of the colon.
			const char* key;
			float expected;     // a bool as 0 or 1
			const char* logged; // null: nothing
		};

		TEST_F(SettingsFunctionsTest, GetsGiveTheValueOrTheirDefaultAfterTheRegistrysLine)
		{
			const GetCase cases[] = {
			    {"GetSettingBool", "Blinking", "bOverrideGameSettings", 1.0f, nullptr},
			    {"GetSettingFloat", "EyesMovement", "fTrackSpeed", 5.0f, nullptr},
			    {"GetSettingBool", "EyesMovement", "fTrackSpeed", 0.0f,
			     "[ERROR] Using wrong type to get value of \"EyesMovement:fTrackSpeed\"."},
			    {"GetSettingFloat", "Blinking", "bOverrideGameSettings", 0.0f,
			     "[ERROR] Using wrong type to get value of \"Blinking:bOverrideGameSettings\"."},
			    // As the game's pool may hand it over: letter case is ignored, other bytes are not.
			    {"GetSettingFloat", "BLINKING", "fblinkdowntime", 0.04f, nullptr},
			    {"GetSettingFloat", "Blinking", "fblinkdowntime ", 0.0f,
			     "[ERROR] Setting \"Blinking:fblinkdowntime \" not found."},
			    {"GetSettingBool", "Nowhere", "bOverrideGameSettings", 0.0f,
			     "[ERROR] Setting \"Nowhere:bOverrideGameSettings\" not found."},
			    {"GetSettingFloat", nullptr, "fTrackSpeed", 0.0f,
			     "[ERROR] Setting \":fTrackSpeed\" not found."},
			    {"GetSettingBool", "Blinking", nullptr, 0.0f, "[ERROR] Setting \"Blinking:\" not found."},
			};
			std::vector<std::string> expectedLog;
			for (const GetCase& c : cases)
			{
				const Var result = Call(vm, c.native, {String(c.section), String(c.key)});
				const float value = result.type == game::Type::kBool ? float(result.value) : result.Float();
				EXPECT_EQ(value, c.expected) << c.native << " " << (c.section ? c.section : "(no text)")
				                             << ":" << (c.key ? c.key : "(no text)");
				if (c.logged != nullptr)
				{
					expectedLog.push_back(c.logged);
				}
			}
			EXPECT_EQ(Messages(), expectedLog);
		}

		TEST_F(SettingsFunctionsTest, SetsChangeOnlyTheRightSettingAndSayWhyNot)
		{
			Call(vm, "SetSettingFloat", {String("EyesMovement"), String("fTrackSpeed"), Float(7.5f)});
			EXPECT_EQ(Call(vm, "GetSettingFloat", {String("EyesMovement"), String("fTrackSpeed")}).Float(),
			          7.5f);
			// Reading the variable as well as the native shows that the set reached the storage
			// itself, not just something the getter reads back.
			EXPECT_EQ(Settings::fTrackSpeed, 7.5f) << "the variable the face code reads";

			Call(vm, "SetSettingBool", {String("Blinking"), String("bOverrideGameSettings"), Bool(false)});
			EXPECT_EQ(Call(vm, "GetSettingBool", {String("Blinking"), String("bOverrideGameSettings")}).value,
			          0u);
			// Both sections have a key of this name, so a lookup by key alone could have switched
			// off the wrong one.
			EXPECT_TRUE(Settings::EyesMovement::bOverrideGameSettings) << "the other section's switch stays";

			// Four sets that must be refused: two with the wrong type, one with an unknown key,
			// and one with neither name.
			Call(vm, "SetSettingBool", {String("EyesMovement"), String("fTrackSpeed"), Bool(true)});
			Call(vm, "SetSettingFloat", {String("Blinking"), String("bOverrideGameSettings"), Float(1.0f)});
			Call(vm, "SetSettingFloat", {String("Blinking"), String("fBlinkSpeed"), Float(1.0f)});
			Call(vm, "SetSettingFloat", {String(nullptr), String(nullptr), Float(1.0f)});
			// Both settings hold values that the refused sets would have changed: 7.5 against
			// true, and false against 1.0.
			EXPECT_EQ(Settings::fTrackSpeed, 7.5f);
			EXPECT_FALSE(Settings::Blinking::bOverrideGameSettings);
			// Exactly these four lines in call order, which also proves that the accepted sets and
			// the reads above logged nothing.
			EXPECT_EQ(Messages(),
			          (std::vector<std::string>{
			              "[ERROR] Using wrong type to set value of \"EyesMovement:fTrackSpeed\".",
			              "[ERROR] Using wrong type to set value of \"Blinking:bOverrideGameSettings\".",
			              "[ERROR] Setting \"Blinking:fBlinkSpeed\" not found.",
			              "[ERROR] Setting \":\" not found.",
			          }));
		}

		// A script's value beyond a face limit, a NaN or an infinity among them, is kept as it is and
		// read back bit for bit; the faces limit it where they read it, and nothing is logged.
		TEST_F(SettingsFunctionsTest, ASetKeepsAValueBeyondItsFaceLimitsAsItIs)
		{
			for (const float value :
			     {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
			      -std::numeric_limits<float>::infinity(), 1e30f, -5.0f})
			{
				Call(vm, "SetSettingFloat",
				     {String("EyesMovement"), String("fEyeOffsetDelayMinEmotionSurprise"), Float(value)});
				const float got = Call(vm, "GetSettingFloat",
				                       {String("EyesMovement"), String("fEyeOffsetDelayMinEmotionSurprise")})
				                      .Float();
				EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(value)) << value;
			}
			EXPECT_EQ(Messages(), std::vector<std::string>{});
		}
	} // namespace
} // namespace Visora
