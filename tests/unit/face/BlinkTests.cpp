/*
 * Drives UpdateBlink through its states and checks the state, the timer and the two eyelid weights
 * it leaves behind. BlinkStep runs one step per table row, with the random delay pinned so that
 * each result can be worked out by hand. The tests after it let the delay vary and predict it by
 * replaying the C library's generator, which works while a step that ends a blink takes exactly
 * one draw. Times come from the host values, which are set before the step that is to use them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "FaceFixture.h"
#include "face/Blink.h"
#include "face/Random.h"

namespace Visora
{
	namespace
	{
		// Outside the 0 to 1 of a weight, so an element still holding it was not written.
		constexpr float kUnwritten = -7.0f;
		constexpr float kInfinity = std::numeric_limits<float>::infinity();
		constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

		struct BlinkCase
		{
			const char* name;
			std::int32_t state;
			float timer;
			float dt;
			bool hold;
			float down, up;
			std::size_t count;
			std::int32_t expectedState;
			// When a phase ends, the next one starts with its full time and the overshoot is
			// dropped: waiting with 0.1 left and a step of 0.25 gives 0.04, the whole down time.
			float expectedTimer;
			// Closing gives 1 - timer / down time and opening gives timer / up time, both with the
			// timer after the step: 0.04 - 0.02 leaves 0.02, and 1 - 0.02 / 0.04 is 0.5.
			float expectedWeight; // kUnwritten: the array is left alone
		};

		class BlinkStep : public ::testing::TestWithParam<BlinkCase>
		{
		};

		// Delays are drawn between 3 and 3, so every transition's timer is known.
		TEST_P(BlinkStep, AdvancesTheStateAndWritesTheWeight)
		{
			const auto& c = GetParam();
			auto& host = testing::HostValues::Fresh();
			host.blinkDownTime = c.down;
			host.blinkUpTime = c.up;
			host.blinkDelayMin = 3.0f;
			host.blinkDelayMax = 3.0f;
			FaceAnimationState state{};
			state.blinkState = c.state;
			state.blinkTimer = c.timer;
			state.holdEyesClosed = c.hold ? 1 : 0;
			// One element more than UpdateBlink is told of: it shows a write past the end, and
			// with a count of 0 there is still an array to look at.
			std::vector<float> blink(c.count + 1, kUnwritten);

			UpdateBlink(state, c.dt, blink.data(), c.count);

			EXPECT_EQ(state.blinkState, c.expectedState);
			EXPECT_FLOAT_EQ(state.blinkTimer, c.expectedTimer);
			// Both eyelids are written or neither: a count of 1 leaves even the first element
			// alone, while the state and timer above advance as usual.
			if (c.count >= 2)
			{
				EXPECT_FLOAT_EQ(blink[0], c.expectedWeight);
				EXPECT_FLOAT_EQ(blink[1], c.expectedWeight);
				EXPECT_EQ(blink[2], kUnwritten) << "only BlinkLeft and BlinkRight are written";
			}
			else
			{
				for (const float value : blink)
				{
					EXPECT_EQ(value, kUnwritten);
				}
			}
		}

		// A phase time of 0 counts as finished for the weight, so nothing is divided by it, yet
		// the timer still runs down from 0.5 to 0.4 in the same state. States 3, -1 and 7 restart
		// as waiting with a new delay of 3, for 7 even while the eyes are held. An infinite down
		// time is cut to 1 second, hence 1 - 0.4 / 1 = 0.6.
		INSTANTIATE_TEST_SUITE_P(
		    Cases, BlinkStep,
		    ::testing::Values(
		        BlinkCase{"WaitingCountsDown", 0, 1.0f, 0.25f, false, 0.04f, 0.14f, 17, 0, 0.75f, 0.0f},
		        BlinkCase{"WaitingEndsIntoClosingWithTheFullDownTime", 0, 0.1f, 0.25f, false, 0.04f, 0.14f,
		                  17, 1, 0.04f, 0.0f},
		        BlinkCase{"ClosingHalfway", 1, 0.04f, 0.02f, false, 0.04f, 0.14f, 17, 1, 0.02f, 0.5f},
		        BlinkCase{"ClosingEndsShutIntoOpening", 1, 0.01f, 0.5f, false, 0.04f, 0.14f, 17, 2, 0.14f,
		                  1.0f},
		        BlinkCase{"ClosingWithNoDownTimeIsShut", 1, 0.5f, 0.1f, false, 0.0f, 0.14f, 17, 1, 0.4f,
		                  1.0f},
		        BlinkCase{"OpeningHalfway", 2, 0.14f, 0.07f, false, 0.04f, 0.14f, 17, 2, 0.07f, 0.5f},
		        BlinkCase{"OpeningEndsOpenIntoANewDelay", 2, 0.05f, 0.1f, false, 0.04f, 0.14f, 17, 0, 3.0f,
		                  0.0f},
		        BlinkCase{"OpeningWithNoUpTimeIsOpen", 2, 0.5f, 0.1f, false, 0.04f, 0.0f, 17, 2, 0.4f, 0.0f},
		        BlinkCase{"HeldClosedStaysShut", 4, 0.0f, 0.1f, true, 0.04f, 0.14f, 17, 4, 0.0f, 1.0f},
		        BlinkCase{"HeldClosedRunsItsTimerDown", 4, 0.04f, 0.02f, true, 0.04f, 0.14f, 17, 4, 0.02f,
		                  0.5f},
		        BlinkCase{"ReleasedFromHoldOpensOverUpTime", 4, 0.0f, 0.1f, false, 0.04f, 0.14f, 17, 2, 0.14f,
		                  1.0f},
		        BlinkCase{"FiveIsTakenAsHeldClosed", 5, 0.0f, 0.1f, true, 0.04f, 0.14f, 17, 4, 0.0f, 1.0f},
		        BlinkCase{"FiveReleasedOpens", 5, 0.0f, 0.1f, false, 0.04f, 0.14f, 17, 2, 0.14f, 1.0f},
		        BlinkCase{"ThreeRestartsOpen", 3, 0.5f, 0.1f, false, 0.04f, 0.14f, 17, 0, 3.0f, 0.0f},
		        BlinkCase{"MinusOneRestartsOpen", -1, 0.5f, 0.1f, false, 0.04f, 0.14f, 17, 0, 3.0f, 0.0f},
		        BlinkCase{"SevenRestartsOpen", 7, 0.5f, 0.1f, true, 0.04f, 0.14f, 17, 0, 3.0f, 0.0f},
		        BlinkCase{"OneElementIsNotWrittenButTheStateRuns", 1, 0.01f, 0.5f, false, 0.04f, 0.14f, 1, 2,
		                  0.14f, kUnwritten},
		        BlinkCase{"NoElementsAtAll", 0, 0.1f, 0.5f, false, 0.04f, 0.14f, 0, 1, 0.04f, kUnwritten},
		        BlinkCase{"TheTimerNeverGoesBelowZero", 4, 0.01f, 5.0f, true, 0.04f, 0.14f, 17, 4, 0.0f,
		                  1.0f},
		        // Times beyond their face limits of 0 to 1 second, a NaN as the default.
		        BlinkCase{"AnUpTimeAboveASecondOpensOverASecond", 1, 0.01f, 0.5f, false, 0.04f, 1e30f, 17, 2,
		                  1.0f, 1.0f},
		        BlinkCase{"AnInfiniteDownTimeClosesOverASecond", 1, 0.5f, 0.1f, false, kInfinity, 0.14f, 17,
		                  1, 0.4f, 0.6f},
		        BlinkCase{"ANaNDownTimeIsItsDefault", 0, 0.1f, 0.25f, false, kNaN, 0.14f, 17, 1, 0.04f, 0.0f},
		        BlinkCase{"ANegativeUpTimeIsNone", 1, 0.01f, 0.5f, false, 0.04f, -3.0f, 17, 2, 0.0f, 1.0f}),
		    [](const auto& testCase) { return std::string(testCase.param.name); });

		// A new delay is RandomInRange(min, max, 2.0) on one draw of the C library's generator.
		TEST(Blink, DelaysAreDrawnBetweenTheHostsMinAndMaxLeaningShort)
		{
			auto& host = testing::HostValues::Fresh();
			host.blinkDelayMin = 0.5f;
			host.blinkDelayMax = 8.0f;
			// The fractions that the next 200 draws will give. A second draw within a step would
			// put all later comparisons out of step.
			const auto draws = testing::Fractions(1234, 200);
			int belowQuarter = 0;
			for (const float r : draws)
			{
				FaceAnimationState state{};
				// Opening with no time left ends at once, and that is the transition that draws a
				// delay.
				state.blinkState = kBlinkOpening;
				state.blinkTimer = 0.0f;
				float blink[2]{};
				UpdateBlink(state, 0.1f, blink, 2);
				EXPECT_FLOAT_EQ(state.blinkTimer, 0.5f + 7.5f * std::pow(r, 2.0f));
				// Squaring the fraction puts r below 0.5 under a quarter of the range, here under
				// 0.5 + 1.875 = 2.375 seconds, so about 100 of the 200 are expected. An even draw
				// would give about 50 and fail the lower bound.
				belowQuarter += state.blinkTimer < 0.5f + 7.5f / 4.0f ? 1 : 0;
			}
			EXPECT_GT(belowQuarter, 70) << "half the delays fall below a quarter of the range";
			EXPECT_LT(belowQuarter, 130);
		}

		// The waits' face limits are 0 to 60 seconds; a NaN counts as the default.
		TEST(Blink, DelaysBeyondTheirFaceLimitsAreDrawnWithinThem)
		{
			const struct
			{
				float min, max;
				// The bounds after limiting. Equal ones, as 60 and 60, fix the delay whatever is
				// drawn; the NaN row spreads over the defaults 0.5 to 8.
				float expectedMin, expectedMax;
			} cases[] = {
			    {1e30f, kInfinity, 60.0f, 60.0f}, {-5.0f, -kInfinity, 0.0f, 0.0f}, {kNaN, kNaN, 0.5f, 8.0f}};
			for (const auto& c : cases)
			{
				auto& host = testing::HostValues::Fresh();
				host.blinkDelayMin = c.min;
				host.blinkDelayMax = c.max;
				const float r = testing::Fractions(5, 1)[0];
				FaceAnimationState state{};
				state.blinkState = kBlinkOpening;
				float blink[2]{};
				UpdateBlink(state, 0.1f, blink, 2);
				EXPECT_FLOAT_EQ(state.blinkTimer, c.expectedMin + (c.expectedMax - c.expectedMin) * r * r)
				    << c.min << " to " << c.max;
			}
		}

		TEST(Blink, ReadsTheHostsValuesOnEveryStep)
		{
			auto& host = testing::HostValues::Fresh();
			FaceAnimationState state{};
			state.blinkState = kBlinkWaiting;
			float blink[2]{};
			host.blinkDownTime = 0.3f;
			// A step of 1 second outlasts each phase, so each call makes one transition and shows
			// the time set just before it; a value kept from an earlier step would not match.
			UpdateBlink(state, 1.0f, blink, 2);
			EXPECT_FLOAT_EQ(state.blinkTimer, 0.3f);
			host.blinkUpTime = 0.9f;
			UpdateBlink(state, 1.0f, blink, 2);
			EXPECT_FLOAT_EQ(state.blinkTimer, 0.9f);
		}

		TEST(Blink, RandomInRangeWithEqualBoundsIsThatValue)
		{
			std::srand(99);
			for (int i = 0; i < 50; ++i)
			{
				// Compared exactly: with no width between the bounds the draw adds 0, so not even
				// rounding may show.
				EXPECT_EQ(RandomInRange(2.5f, 2.5f, 2.0f), 2.5f);
			}
		}
	} // namespace
} // namespace Visora
