#pragma once

#include <cstddef>
#include <cstdint>

#include "SKSE/Interfaces.h"

// The host keeps its own blink, tracking and eye-offset values in a block of setting records (host
// datum 507488); the face code reads those. Once the host's data has loaded, the plug-in copies its
// own values over them for each section whose bOverrideGameSettings is on.
namespace Visora::Settings
{
	// One of the host's setting records as the plug-in sees it: only the value is ours to write.
	struct HostSettingRecord
	{
		std::uint8_t hostData[8];
		float value;
		std::uint8_t moreHostData[12];
	};
	static_assert(offsetof(HostSettingRecord, value) == 0x08);
	static_assert(sizeof(HostSettingRecord) == 0x18);

	// The 27 host values that mirror a setting: its section, its key and the host's record slot, in
	// the order the copy runs. In the host an emotion's four offsets lie in reverse key order.
#define VISORA_HOST_SETTINGS(X)                                                                              \
	X(Blinking, fBlinkDownTime, 3)                                                                           \
	X(Blinking, fBlinkUpTime, 4)                                                                             \
	X(Blinking, fBlinkDelayMin, 5)                                                                           \
	X(Blinking, fBlinkDelayMax, 6)                                                                           \
	X(EyesMovement, fTrackSpeed, 7)                                                                          \
	X(EyesMovement, fTrackEyeXY, 11)                                                                         \
	X(EyesMovement, fTrackEyeZ, 12)                                                                          \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionAngry, 30)                                                    \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionAngry, 29)                                                    \
	X(EyesMovement, fEyePitchMinOffsetEmotionAngry, 28)                                                      \
	X(EyesMovement, fEyePitchMaxOffsetEmotionAngry, 27)                                                      \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionHappy, 22)                                                    \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionHappy, 21)                                                    \
	X(EyesMovement, fEyePitchMinOffsetEmotionHappy, 20)                                                      \
	X(EyesMovement, fEyePitchMaxOffsetEmotionHappy, 19)                                                      \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionSad, 26)                                                      \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionSad, 25)                                                      \
	X(EyesMovement, fEyePitchMinOffsetEmotionSad, 24)                                                        \
	X(EyesMovement, fEyePitchMaxOffsetEmotionSad, 23)                                                        \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionFear, 34)                                                     \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionFear, 33)                                                     \
	X(EyesMovement, fEyePitchMinOffsetEmotionFear, 32)                                                       \
	X(EyesMovement, fEyePitchMaxOffsetEmotionFear, 31)                                                       \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionNeutral, 38)                                                  \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionNeutral, 37)                                                  \
	X(EyesMovement, fEyePitchMinOffsetEmotionNeutral, 36)                                                    \
	X(EyesMovement, fEyePitchMaxOffsetEmotionNeutral, 35)

	inline constexpr std::size_t kHostSettingCount = 27;

	// Pointers at the value of each mirrored record, named after the setting they mirror. Set once by
	// ResolveHostSettings and never changed; the face code reads through them on every update.
	namespace HostSettings
	{
#define VISORA_DECLARE_HOST_SETTING(section, key, slot) extern float* key;
		VISORA_HOST_SETTINGS(VISORA_DECLARE_HOST_SETTING)
#undef VISORA_DECLARE_HOST_SETTING
	} // namespace HostSettings

	// Points HostSettings into the host's settings block. Part of static initialisation; raises the
	// kit's REL::FatalError when the host's ID cannot be had.
	void ResolveHostSettings();

	// The messaging listener: on the data-loaded message (type 8) it copies the values of each section
	// whose switch is on into the host's block, as they are, Blinking's first. Every other message,
	// and a null one, does nothing.
	void OnMessage(SKSE::MessagingMessage* message);
} // namespace Visora::Settings
