/*
 * Runs one face's blink as a cycle of waiting, closing and opening, whose phase and remaining
 * seconds stay in the face record between calls. A call counts the timer down, derives the eyelid
 * weight from what is left and, at zero, sets up the next phase. Holding the eyes closed suspends
 * the cycle until release.
 */
#include "face/Blink.h"

#include "Settings/HostSettings.h"
#include "Settings/Settings.h"
#include "face/Random.h"

namespace Visora
{
	namespace
	{
		float Clamp01(float x)
		{
			return x > 1.0f ? 1.0f : x < 0.0f ? 0.0f : x;
		}

		namespace H = Settings::HostSettings;
		namespace L = Settings::FaceLimitsOf;

		// A host timing value within its face limits, read each time it is needed: the data-loaded
		// message may have replaced it with the plug-in's, on another thread.
		float HostValue(const float* value, const Settings::FaceLimits& limits)
		{
			return Settings::Limited(Settings::ReadSetting(*value), limits);
		}

		float Down()
		{
			return HostValue(H::fBlinkDownTime, L::fBlinkDownTime);
		}
		float Up()
		{
			return HostValue(H::fBlinkUpTime, L::fBlinkUpTime);
		}
		float NextDelay()
		{
			return RandomInRange(HostValue(H::fBlinkDelayMin, L::fBlinkDelayMin),
			                     HostValue(H::fBlinkDelayMax, L::fBlinkDelayMax), 2.0f);
		}

		float ClosingWeight(float t)
		{
			const float down = Down();
			// The time left shrinks, so the weight grows: 0.05 s left of 0.2 s gives 1 - 0.25 =
			// 0.75. A zero duration closes at once instead of dividing by zero.
			return down == 0.0f ? 1.0f : Clamp01(1.0f - t / down);
		}
	} // namespace

	void UpdateBlink(FaceAnimationState& state, float dt, float* blink, std::size_t count)
	{
		float t = state.blinkTimer - dt;
		if (t < 0.0f)
		{
			t = 0.0f;
		}
		state.blinkTimer = t;
		// The exact comparison works because an overshoot was set to 0 above; the excess is not
		// carried into the next phase.
		const bool ranOut = t == 0.0f;

		float weight = 0.0f;
		switch (state.blinkState)
		{
			case kBlinkWaiting:
				if (ranOut)
				{
					state.blinkState = kBlinkClosing;
					state.blinkTimer = Down();
				}
				break;
			case kBlinkClosing:
				weight = ClosingWeight(t);
				if (ranOut)
				{
					state.blinkState = kBlinkOpening;
					state.blinkTimer = Up();
				}
				break;
			case kBlinkOpening:
			{
				const float up = Up();
				// Clamped because the freshly read duration may be shorter than the one the timer
				// started from.
				weight = up == 0.0f ? 0.0f : Clamp01(t / up);
				if (ranOut)
				{
					state.blinkState = kBlinkWaiting;
					state.blinkTimer = NextDelay();
				}
				break;
			}
			case kBlinkHeldClosedToo:
				state.blinkState = kBlinkHeldClosed;
				[[fallthrough]];
			case kBlinkHeldClosed:
				if (state.holdEyesClosed)
				{
					weight = ClosingWeight(t);
				}
				else
				{
					weight = 1.0f;
					state.blinkState = kBlinkOpening;
					state.blinkTimer = Up();
				}
				break;
			default:
				// An unknown state restarts the cycle with open eyes.
				state.blinkState = kBlinkWaiting;
				state.blinkTimer = NextDelay();
				break;
		}

		if (count >= 2)
		{
			blink[Index(Modifier::BlinkLeft)] = weight;
			blink[Index(Modifier::BlinkRight)] = weight;
		}
	}
} // namespace Visora
