#pragma once

#include <cstddef>
#include <cstdint>

#include "face/FaceAnimationState.h"

namespace Visora
{
	// The blink states the host and the plug-in share in `blinkState`.
	inline constexpr std::int32_t kBlinkWaiting = 0;
	inline constexpr std::int32_t kBlinkClosing = 1;
	inline constexpr std::int32_t kBlinkOpening = 2;
	inline constexpr std::int32_t kBlinkHeldClosed = 4;
	inline constexpr std::int32_t kBlinkHeldClosedToo = 5; // taken as held closed

	// Advances the blink state machine by `dt` seconds on the host's timing values and writes the
	// blink weight into BlinkLeft and BlinkRight of `blink` (when it has both).
	void UpdateBlink(FaceAnimationState& state, float dt, float* blink, std::size_t count);
} // namespace Visora
