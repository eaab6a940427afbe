// Scripts change settings while other threads read them: a get, a save into the INI file and the copy
// into the host's settings. Each access is atomic, so ThreadSanitizer finds no race, and every value
// read is one that was set.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "Settings/HostSettings.h"
#include "Settings/Ini.h"
#include "Settings/Settings.h"
#include "SettingsTestSupport.h"

namespace Visora::Settings
{
	namespace
	{
		using namespace testing;

		constexpr int kRounds = 400;
		constexpr float kValues[] = {0.25f, 0.75f};

		bool OneOfTheValues(float value)
		{
			return value == kValues[0] || value == kValues[1];
		}

		TEST(SettingsRace, ASetWhileAGetASaveAndTheHostCopyRunIsNoRace)
		{
			SettingsGuard settings;
			ScratchFolder folder;
			const auto ini = folder.path() / "visora.ini";
			WriteBytes(ini, "");
			// The host's copies, where the data-loaded message writes.
			std::array<float, kHostSettingCount> host{};
			std::array<float*, kHostSettingCount> before{};
			std::size_t next = 0;
#define VISORA_POINT_HOST_SETTING(section, key, slot)                                                        \
	before[next] = HostSettings::key;                                                                        \
	HostSettings::key = &host[next++];
			VISORA_HOST_SETTINGS(VISORA_POINT_HOST_SETTING)
#undef VISORA_POINT_HOST_SETTING
			ASSERT_TRUE(SetFloat("Blinking", "fBlinkDownTime", kValues[0]));
			ASSERT_TRUE(SetFloat("EyesMovement", "fEyePitchMinOffsetEmotionSad", kValues[0]));

			std::atomic<bool> done = false;
			std::vector<std::thread> readers;
			std::atomic<int> strange = 0;
			readers.emplace_back(
			    [&]
			    {
				    while (!done)
				    {
					    float value = 0.0f;
					    bool on = false;
					    if (!GetFloat("Blinking", "fBlinkDownTime", value) || !OneOfTheValues(value) ||
					        !GetBool("EyesMovement", "bOverrideGameSettings", on))
					    {
						    ++strange;
					    }
				    }
			    });
			readers.emplace_back(
			    [&]
			    {
				    while (!done)
				    {
					    Save(ini.string());
				    }
			    });
			readers.emplace_back(
			    [&]
			    {
				    SKSE::MessagingMessage message{"SKSE", 8, 0, nullptr};
				    while (!done)
				    {
					    OnMessage(&message);
					    if (!OneOfTheValues(*HostSettings::fBlinkDownTime))
					    {
						    ++strange;
					    }
				    }
			    });

			// The script's thread.
			for (int i = 0; i < kRounds; ++i)
			{
				ASSERT_TRUE(SetFloat("Blinking", "fBlinkDownTime", kValues[i % 2]));
				ASSERT_TRUE(SetFloat("EyesMovement", "fEyePitchMinOffsetEmotionSad", kValues[i % 2]));
				ASSERT_TRUE(SetBool("Blinking", "bOverrideGameSettings", true));
				ASSERT_TRUE(SetBool("EyesMovement", "bOverrideGameSettings", i % 2 == 0));
			}
			done = true;
			for (auto& reader : readers)
			{
				reader.join();
			}
			EXPECT_EQ(strange.load(), 0);
			// The last save holds the last values.
			Save(ini.string());
			const std::string saved = ReadBytes(ini);
			EXPECT_NE(saved.find("fBlinkDownTime = 0.75"), std::string::npos) << saved;
			next = 0;
#define VISORA_RESTORE_HOST_SETTING(section, key, slot) HostSettings::key = before[next++];
			VISORA_HOST_SETTINGS(VISORA_RESTORE_HOST_SETTING)
#undef VISORA_RESTORE_HOST_SETTING
		}
	} // namespace
} // namespace Visora::Settings
