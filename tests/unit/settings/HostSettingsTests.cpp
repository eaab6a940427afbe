/*
 * Checks how the plug-in's own blink and eye settings are copied over the host's values when the
 * data-loaded message arrives. The fixture fills a block of bytes with a known pattern, keeps a
 * copy of it, installs its address as the host's settings block and only then resolves the
 * HostSettings pointers into it. One table ties each setting to the plug-in's variable, the host
 * pointer and the place in the block. Tests send messages through OnMessage and then compare the
 * whole block with the copy, so a stray write shows as well as a missing one.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "FakeHost.h"
#include "Settings/HostSettings.h"
#include "Settings/Settings.h"
#include "SettingsTestSupport.h"
#include "Visora/StaticInit.h"

namespace Visora::Settings
{
	namespace
	{
		using namespace testing;

		// Each record keeps its float 8 bytes in, so the value of slot n lies at n * 24 + 8: slot
		// 3 gives 80, the 0x50 of fBlinkDownTime.
		constexpr std::size_t kRecordSize = 24;
		// The last mirrored value, 0x398, is in slot 38; the slots after it, like the three before
		// the first one, are there to show writes outside the mirrored range.
		constexpr std::size_t kSlots = 48;

		// The host's block as these tests own it: every byte host data the plug-in must leave alone,
		// except the value of the 27 mirrored records when their section's switch is on.
		struct FakeBlock
		{
			// The code under test reaches into these bytes through float pointers, so they need an
			// alignment that a plain byte array does not promise.
			alignas(8) std::array<std::uint8_t, kSlots * kRecordSize> bytes;

			float ValueAt(std::size_t slot) const
			{
				float value;
				// Copied out because reading a float through a cast byte pointer would break the
				// aliasing rules.
				std::memcpy(&value, &bytes[slot * kRecordSize + 8], sizeof(value));
				return value;
			}
		};

		struct MirroredSetting
		{
			const char* key;
			float* own;
			// The address of the pointer, not the pointer itself: the table is built before
			// ResolveHostSettings has run, and going through this address reads whatever the
			// pointer holds at the time of the check.
			float* const* host;
			std::size_t valueOffset; // in the host's block
			bool blinking;           // else EyesMovement
		};

		// Where each host value lies in the block, as the host lays it out.
		const MirroredSetting kMirrored[] = {
		    {"fBlinkDownTime", &fBlinkDownTime, &HostSettings::fBlinkDownTime, 0x50, true},
		    {"fBlinkUpTime", &fBlinkUpTime, &HostSettings::fBlinkUpTime, 0x68, true},
		    {"fBlinkDelayMin", &fBlinkDelayMin, &HostSettings::fBlinkDelayMin, 0x80, true},
		    {"fBlinkDelayMax", &fBlinkDelayMax, &HostSettings::fBlinkDelayMax, 0x98, true},
		    {"fTrackSpeed", &fTrackSpeed, &HostSettings::fTrackSpeed, 0xB0, false},
		    {"fTrackEyeXY", &fTrackEyeXY, &HostSettings::fTrackEyeXY, 0x110, false},
		    {"fTrackEyeZ", &fTrackEyeZ, &HostSettings::fTrackEyeZ, 0x128, false},
		    {"fEyeHeadingMinOffsetEmotionAngry", &fEyeHeadingMinOffsetEmotionAngry,
		     &HostSettings::fEyeHeadingMinOffsetEmotionAngry, 0x2D8, false},
		    {"fEyeHeadingMaxOffsetEmotionAngry", &fEyeHeadingMaxOffsetEmotionAngry,
		     &HostSettings::fEyeHeadingMaxOffsetEmotionAngry, 0x2C0, false},
		    {"fEyePitchMinOffsetEmotionAngry", &fEyePitchMinOffsetEmotionAngry,
		     &HostSettings::fEyePitchMinOffsetEmotionAngry, 0x2A8, false},
		    {"fEyePitchMaxOffsetEmotionAngry", &fEyePitchMaxOffsetEmotionAngry,
		     &HostSettings::fEyePitchMaxOffsetEmotionAngry, 0x290, false},
		    {"fEyeHeadingMinOffsetEmotionHappy", &fEyeHeadingMinOffsetEmotionHappy,
		     &HostSettings::fEyeHeadingMinOffsetEmotionHappy, 0x218, false},
		    {"fEyeHeadingMaxOffsetEmotionHappy", &fEyeHeadingMaxOffsetEmotionHappy,
		     &HostSettings::fEyeHeadingMaxOffsetEmotionHappy, 0x200, false},
		    {"fEyePitchMinOffsetEmotionHappy", &fEyePitchMinOffsetEmotionHappy,
		     &HostSettings::fEyePitchMinOffsetEmotionHappy, 0x1E8, false},
		    {"fEyePitchMaxOffsetEmotionHappy", &fEyePitchMaxOffsetEmotionHappy,
		     &HostSettings::fEyePitchMaxOffsetEmotionHappy, 0x1D0, false},
		    {"fEyeHeadingMinOffsetEmotionSad", &fEyeHeadingMinOffsetEmotionSad,
		     &HostSettings::fEyeHeadingMinOffsetEmotionSad, 0x278, false},
		    {"fEyeHeadingMaxOffsetEmotionSad", &fEyeHeadingMaxOffsetEmotionSad,
		     &HostSettings::fEyeHeadingMaxOffsetEmotionSad, 0x260, false},
		    {"fEyePitchMinOffsetEmotionSad", &fEyePitchMinOffsetEmotionSad,
		     &HostSettings::fEyePitchMinOffsetEmotionSad, 0x248, false},
		    {"fEyePitchMaxOffsetEmotionSad", &fEyePitchMaxOffsetEmotionSad,
		     &HostSettings::fEyePitchMaxOffsetEmotionSad, 0x230, false},
		    {"fEyeHeadingMinOffsetEmotionFear", &fEyeHeadingMinOffsetEmotionFear,
		     &HostSettings::fEyeHeadingMinOffsetEmotionFear, 0x338, false},
		    {"fEyeHeadingMaxOffsetEmotionFear", &fEyeHeadingMaxOffsetEmotionFear,
		     &HostSettings::fEyeHeadingMaxOffsetEmotionFear, 0x320, false},
		    {"fEyePitchMinOffsetEmotionFear", &fEyePitchMinOffsetEmotionFear,
		     &HostSettings::fEyePitchMinOffsetEmotionFear, 0x308, false},
		    {"fEyePitchMaxOffsetEmotionFear", &fEyePitchMaxOffsetEmotionFear,
		     &HostSettings::fEyePitchMaxOffsetEmotionFear, 0x2F0, false},
		    {"fEyeHeadingMinOffsetEmotionNeutral", &fEyeHeadingMinOffsetEmotionNeutral,
		     &HostSettings::fEyeHeadingMinOffsetEmotionNeutral, 0x398, false},
		    {"fEyeHeadingMaxOffsetEmotionNeutral", &fEyeHeadingMaxOffsetEmotionNeutral,
		     &HostSettings::fEyeHeadingMaxOffsetEmotionNeutral, 0x380, false},
		    {"fEyePitchMinOffsetEmotionNeutral", &fEyePitchMinOffsetEmotionNeutral,
		     &HostSettings::fEyePitchMinOffsetEmotionNeutral, 0x368, false},
		    {"fEyePitchMaxOffsetEmotionNeutral", &fEyePitchMaxOffsetEmotionNeutral,
		     &HostSettings::fEyePitchMaxOffsetEmotionNeutral, 0x350, false},
		};
		// A setting added to the mirrored ones without a row here stops the build instead of going
		// untested.
		static_assert(std::size(kMirrored) == kHostSettingCount);

		// Only the type varies; the message carries no data. OnMessage takes a pointer, so callers
		// keep the result in a variable first.
		SKSE::MessagingMessage Message(std::uint32_t type)
		{
			return {"SKSE", type, 0, nullptr};
		}

		// The leading :: is needed: inside Visora a bare testing finds the project's own namespace
		// before GoogleTest's.
		class HostSettingsTest : public ::testing::Test
		{
		protected:
			void SetUp() override
			{
				for (std::size_t i = 0; i < _block.bytes.size(); ++i)
				{
					// Neighbouring bytes differ (0xA5, 0xA2, 0xAB, ...) and the pattern repeats
					// only after 256 bytes, so a write that is shifted or too long does not blend
					// in.
					_block.bytes[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7));
				}
				// Taken before the pointers are resolved, so that a write made while resolving
				// would show too.
				_asShipped = _block;
				// Must precede ResolveHostSettings, which looks the block's address up in the
				// installed host.
				Visora::testing::InstallFakeHost(
				    {{HostIds::HostSettingsBlock, Visora::testing::AddressOf(_block.bytes.data())}});
				ResolveHostSettings();

				// Values of the plug-in's own that no host byte pattern holds; Min above Max and a
				// negative speed on purpose: they are copied as they are.
				float value = 1.5f;
				// Steps through 1.5, 2.75, 4.0 and on to 34.0, so a value taken from the
				// neighbouring row does not match.
				for (const auto& mirrored : kMirrored)
				{
					*mirrored.own = value;
					value += 1.25f;
				}
				fBlinkDelayMin = 9.0f;
				fBlinkDelayMax = 2.0f;
				fTrackSpeed = -3.0f;
			}

			// The block dies with the fixture, so the host that gives out its address is replaced.
			void TearDown() override { REL::testing::InstallHost(std::nullopt, std::nullopt); }

			// Finds the row whose value lies in this slot, or null for the 21 slots that mirror
			// nothing.
			const MirroredSetting* MirroredAt(std::size_t slot) const
			{
				for (const auto& mirrored : kMirrored)
				{
					if (mirrored.valueOffset == slot * kRecordSize + 8)
					{
						return &mirrored;
					}
				}
				return nullptr;
			}

			// Every byte of the block is as shipped, except the values of the mirrored records whose
			// section is named, which hold the plug-in's values.
			void ExpectCopied(bool blinking, bool eyesMovement) const
			{
				for (std::size_t slot = 0; slot < kSlots; ++slot)
				{
					SCOPED_TRACE("slot " + std::to_string(slot));
					const std::size_t start = slot * kRecordSize;
					const MirroredSetting* mirrored = MirroredAt(slot);
					// A mirrored slot still counts as untouched when its own section is off.
					const bool copied = mirrored != nullptr && (mirrored->blinking ? blinking : eyesMovement);
					for (std::size_t i = start; i < start + kRecordSize; ++i)
					{
						// Skips just the float's four bytes; the four after it are still compared,
						// so an 8-byte write would be caught.
						if (copied && i >= start + 8 && i < start + 12)
						{
							continue;
						}
						// Stops this helper at the first wrong byte rather than reporting
						// hundreds; the calling test carries on.
						ASSERT_EQ(_block.bytes[i], _asShipped.bytes[i]) << "byte +0x" << std::hex << i;
					}
					if (copied)
					{
						EXPECT_EQ(_block.ValueAt(slot), *mirrored->own) << mirrored->key;
					}
				}
			}

			FakeBlock _block;
			FakeBlock _asShipped;
			SettingsGuard _settings;
		};

		TEST_F(HostSettingsTest, EachPointerIsTheValueOfItsRecordInTheHostsBlock)
		{
			for (const auto& mirrored : kMirrored)
			{
				EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(*mirrored.host),
				          _block.bytes.data() + mirrored.valueOffset)
				    << mirrored.key;
			}
			// Resolving alone must not write to the block.
			ExpectCopied(false, false);
		}

		// The library's load resolves them after the face command handler's address, before the registry.
		TEST_F(HostSettingsTest, StaticInitialisationPointsThemIntoTheHostsBlock)
		{
			// SetUp has resolved the pointers already; without clearing the table's first and last
			// one, the checks below would pass even if InitializeStatics did nothing.
			HostSettings::fBlinkDownTime = nullptr;
			HostSettings::fEyePitchMaxOffsetEmotionNeutral = nullptr;
			ASSERT_TRUE(InitializeStatics());
			EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(HostSettings::fBlinkDownTime),
			          _block.bytes.data() + 0x50);
			EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(HostSettings::fEyePitchMaxOffsetEmotionNeutral),
			          _block.bytes.data() + 0x350);
			EXPECT_EQ(Registry().size(), kSettingCount);
		}

		struct Switches
		{
			const char* name;
			bool blinking;
			bool eyesMovement;
		};

		// Adds the pair of switches to the same fixture, so SetUp has filled and resolved the
		// block before the parameter is used.
		class HostSettingsOverride : public HostSettingsTest, public ::testing::WithParamInterface<Switches>
		{
		};

		// Data-loaded copies each section whose switch is on, every value as it is, and writes nothing
		// else: not the other section, not the host data around the values, not the slots between.
		TEST_P(HostSettingsOverride, CopiesTheSectionsWhoseSwitchIsOn)
		{
			Blinking::bOverrideGameSettings = GetParam().blinking;
			EyesMovement::bOverrideGameSettings = GetParam().eyesMovement;
			// 8 is SKSE's data-loaded message. The switches are set before it is sent because they
			// decide what gets copied.
			auto message = Message(8);
			OnMessage(&message);
			ExpectCopied(GetParam().blinking, GetParam().eyesMovement);
		}

		// All four combinations, so neither switch can act for the other's section.
		INSTANTIATE_TEST_SUITE_P(Switches, HostSettingsOverride,
		                         ::testing::Values(Switches{"BothOn", true, true},
		                                           Switches{"OnlyBlinking", true, false},
		                                           Switches{"OnlyEyesMovement", false, true},
		                                           Switches{"BothOff", false, false}),
		                         [](const auto& testCase) { return std::string(testCase.param.name); });

		TEST_F(HostSettingsTest, OtherMessagesAndANullMessageWriteNothing)
		{
			// 7 and 9 are the neighbours of data-loaded, and 0x108 has 8 as its low byte, which
			// catches a type cut down to one byte.
			for (const std::uint32_t type : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 0x108u, 0xFFFFFFFFu})
			{
				auto message = Message(type);
				OnMessage(&message);
			}
			OnMessage(nullptr);
			ExpectCopied(false, false);
		}

		// A set after data-loaded changes the plug-in's variable only; the host keeps the copy until the
		// next data-loaded message.
		TEST_F(HostSettingsTest, ASetAfterTheCopyWaitsForTheNextDataLoadedMessage)
		{
			// The Blinking switch is not set here; the final check holds only if it is on by
			// default.
			auto message = Message(8);
			OnMessage(&message);
			const float copied = *HostSettings::fBlinkDelayMax;

			ASSERT_TRUE(SetFloat("Blinking", "fBlinkDelayMax", 0.75f));
			float value = 0.0f;
			ASSERT_TRUE(GetFloat("Blinking", "fBlinkDelayMax", value));
			EXPECT_EQ(value, 0.75f);
			// SetUp gave fBlinkDelayMax 2.0, so a set that reached the host at once would show as
			// 0.75 here.
			EXPECT_EQ(*HostSettings::fBlinkDelayMax, copied);

			// The same message again is enough: the copy is made on each data-loaded message, not
			// just the first.
			OnMessage(&message);
			EXPECT_EQ(*HostSettings::fBlinkDelayMax, 0.75f);
		}
	} // namespace
} // namespace Visora::Settings
