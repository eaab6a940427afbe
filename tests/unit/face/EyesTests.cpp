/*
 * Checks how the eyes follow a target, which emotion a set of expression weights stands for, and
 * how that emotion's random offsets are drawn. The Eyes tests put the offset timer far ahead or
 * hold the eyes closed, so that the speed and the angle limits alone decide the result.
 * DominantEmotion is tried on its own, then through ChooseEyeOffsets, which uses it to pick the
 * bounds. The offset tests replay the C library's generator, so they depend on the number and
 * order of draws as well as on the values. Angles are in radians, the tracking limits in degrees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "FaceFixture.h"
#include "Settings/Settings.h"
#include "face/Eyes.h"

namespace Visora
{
	namespace
	{
		// Degrees to radians, for comparing the limits with the angles kept in the state.
		constexpr float kRadians = 0.017453292f;

		// Eyes with no offsets to draw for a long while, so only following and limits act.
		FaceAnimationState SteadyEyes()
		{
			FaceAnimationState state{};
			// The longest test here runs 100 steps of 0.05 seconds, 5 in all, so this timer does
			// not run out.
			state.eyeOffsetTimer = 1000.0f;
			return state;
		}

		TEST(Eyes, FollowTheTargetAtTheTrackSpeedAndStopAtTheLimit)
		{
			auto& host = testing::HostValues::Fresh();
			host.trackSpeed = 2.0f;
			host.trackEyeXY = 10.0f;
			auto state = SteadyEyes();
			state.eyeTargetHeading = -1.0f; // far to the left
			std::vector<float> eyes(17, 0.0f);

			UpdateEyes(state, 0.05f, eyes.data(), eyes.size());
			// 2 radians a second for 0.05 seconds is a step of 0.1, and negative headings are to
			// the left. The limit of 10 degrees is about 0.175, so the second step would already
			// pass it and is stopped there.
			EXPECT_FLOAT_EQ(state.eyeHeading, -0.1f);
			for (int i = 0; i < 20; ++i)
			{
				UpdateEyes(state, 0.05f, eyes.data(), eyes.size());
			}
			EXPECT_FLOAT_EQ(state.eyeHeading, -10.0f * kRadians);
			// A look weight is the angle divided by its limit, so eyes at the limit give 1, and
			// the opposite direction of the pair gets 0.
			EXPECT_FLOAT_EQ(eyes[Index(Modifier::LookLeft)], 1.0f);
			EXPECT_EQ(eyes[Index(Modifier::LookRight)], 0.0f);
		}

		TEST(Eyes, ReachATargetWithinOneStepExactly)
		{
			testing::HostValues::Fresh();
			auto state = SteadyEyes();
			state.eyeTargetHeading = 0.01f;
			state.eyeTargetPitch = -0.02f;
			std::vector<float> eyes(17, 0.0f);
			// At the default speed of 5 radians a second this step could cover 0.5, far more than
			// either distance. The eyes must land on the target and not swing past it.
			UpdateEyes(state, 0.1f, eyes.data(), eyes.size());
			EXPECT_FLOAT_EQ(state.eyeHeading, 0.01f);
			EXPECT_FLOAT_EQ(state.eyePitch, -0.02f);
			// About 0.01 / 0.489 = 0.02: with the default limits of 28 degrees sideways and 20 up
			// and down, each axis is measured against its own.
			EXPECT_FLOAT_EQ(eyes[Index(Modifier::LookRight)], 0.01f / (28.0f * kRadians));
			EXPECT_FLOAT_EQ(eyes[Index(Modifier::LookDown)], 0.02f / (20.0f * kRadians));
			EXPECT_EQ(eyes[Index(Modifier::LookLeft)], 0.0f);
			EXPECT_EQ(eyes[Index(Modifier::LookUp)], 0.0f);
		}

		TEST(Eyes, CentredEyesWriteNoLookModifier)
		{
			testing::HostValues::Fresh();
			auto state = SteadyEyes();
			std::vector<float> eyes(17, 0.0f);
			UpdateEyes(state, 0.1f, eyes.data(), eyes.size());
			for (std::size_t i = Index(Modifier::LookDown); i <= Index(Modifier::LookUp); ++i)
			{
				EXPECT_EQ(eyes[i], 0.0f) << i;
			}
		}

		TEST(Eyes, ALimitOfZeroPinsTheAngleAndZeroesItsPair)
		{
			auto& host = testing::HostValues::Fresh();
			host.trackEyeZ = 0.0f;
			auto state = SteadyEyes();
			state.eyePitch = 0.2f;
			state.eyeTargetPitch = 0.5f;
			std::vector<float> eyes(17, 0.0f);
			// The weight is a share of the limit, so a limit of 0 has to be handled apart: the
			// pitch drops from 0.2 to 0 in one step, whatever the speed, and both weights are 0,
			// not a NaN.
			UpdateEyes(state, 0.1f, eyes.data(), eyes.size());
			EXPECT_EQ(state.eyePitch, 0.0f);
			EXPECT_EQ(eyes[Index(Modifier::LookUp)], 0.0f);
			EXPECT_EQ(eyes[Index(Modifier::LookDown)], 0.0f);
		}

		TEST(Eyes, HeldClosedEyesDoNotMoveButStillWriteTheirLook)
		{
			testing::HostValues::Fresh();
			FaceAnimationState state{};
			state.holdEyesClosed = 1;
			state.eyeHeading = 0.1f;
			state.eyeTargetHeading = -0.4f;
			state.eyeOffsetTimer = 0.0f; // would draw, if the eyes were free
			std::vector<float> eyes(17, 0.0f);
			UpdateEyes(state, 0.1f, eyes.data(), eyes.size());
			EXPECT_EQ(state.eyeHeading, 0.1f);
			// The timer must stay as it was too: had offsets been drawn, it would now hold a new
			// delay.
			EXPECT_EQ(state.eyeOffsetTimer, 0.0f);
			EXPECT_FLOAT_EQ(eyes[Index(Modifier::LookRight)], 0.1f / (28.0f * kRadians));
		}

		// A limit that shrank while the eyes were held: they look as far as it lets them, no further.
		TEST(Eyes, HeldEyesBeyondTheirLimitLookAtMostFully)
		{
			auto& host = testing::HostValues::Fresh();
			host.trackEyeXY = 10.0f;
			FaceAnimationState state{};
			state.holdEyesClosed = 1;
			state.eyeHeading = -0.4f;
			std::vector<float> eyes(17, 0.0f);
			UpdateEyes(state, 0.1f, eyes.data(), eyes.size());
			// The angle itself is kept, while the weight is cut: 0.4 radians is about 23 degrees,
			// which against a limit of 10 would give 2.3.
			EXPECT_EQ(state.eyeHeading, -0.4f);
			EXPECT_EQ(eyes[Index(Modifier::LookLeft)], 1.0f);
		}

		// Tracking values beyond their face limits (speed 0 to 100, angles 0 to 90 degrees) count as
		// the nearer limit, a NaN as the default.
		TEST(Eyes, TrackingValuesBeyondTheirFaceLimitsCountAsTheNearerLimit)
		{
			const float nan = std::numeric_limits<float>::quiet_NaN();
			const struct
			{
				const char* name;
				float speed, xy, z;
				float targetHeading, targetPitch;
				// A speed of 5 could cover 25 radians in that time, so a target out of reach ends
				// at the limit: 2 radians stop at 90 degrees, about 1.57. The NaN row ends at the
				// default 28 degrees for the heading, while its pitch of 0.1 lies within 20
				// degrees and is reached.
				float heading, pitch; // after 100 steps of 0.05 seconds
			} cases[] = {
			    {"ANegativeSpeedHoldsTheEyesStill", -5.0f, 28.0f, 20.0f, 0.3f, -0.2f, 0.0f, 0.0f},
			    {"NegativeAnglesKeepTheEyesAhead", 5.0f, -28.0f, -20.0f, -1.0f, -1.0f, 0.0f, 0.0f},
			    {"AnglesBeyondNinetyDegreesStopThere", 5.0f, 1e30f, 95.0f, 2.0f, -2.0f, 90.0f * kRadians,
			     -90.0f * kRadians},
			    {"NaNsAreTheDefaults", nan, nan, nan, -1.0f, 0.1f, -28.0f * kRadians, 0.1f},
			};
			for (const auto& c : cases)
			{
				SCOPED_TRACE(c.name);
				auto& host = testing::HostValues::Fresh();
				host.trackSpeed = c.speed;
				host.trackEyeXY = c.xy;
				host.trackEyeZ = c.z;
				auto state = SteadyEyes();
				state.eyeTargetHeading = c.targetHeading;
				state.eyeTargetPitch = c.targetPitch;
				std::vector<float> eyes(17, 0.0f);
				for (int i = 0; i < 100; ++i)
				{
					UpdateEyes(state, 0.05f, eyes.data(), eyes.size());
				}
				EXPECT_FLOAT_EQ(state.eyeHeading, c.heading);
				EXPECT_FLOAT_EQ(state.eyePitch, c.pitch);
				for (std::size_t i = Index(Modifier::LookDown); i <= Index(Modifier::LookUp); ++i)
				{
					EXPECT_GE(eyes[i], 0.0f) << i;
					EXPECT_LE(eyes[i], 1.0f) << i;
				}
			}
		}

		TEST(Eyes, FewerThanTwelveModifiersAreNotWrittenButTheEyesMove)
		{
			testing::HostValues::Fresh();
			auto state = SteadyEyes();
			state.eyeTargetHeading = 0.2f;
			// The array has the twelfth element although the call is told of 11, so a write to it
			// would be seen here and not land outside the array.
			std::vector<float> eyes(12, -1.0f);
			UpdateEyes(state, 0.01f, eyes.data(), 11);
			EXPECT_FLOAT_EQ(state.eyeHeading, 0.05f);
			for (const float value : eyes)
			{
				EXPECT_EQ(value, -1.0f);
			}
		}

		struct DominantCase
		{
			const char* name;
			std::vector<float> weights;
			Emotion expected;
		};

		class DominantExpression : public ::testing::TestWithParam<DominantCase>
		{
		};

		TEST_P(DominantExpression, PicksTheEmotion)
		{
			const auto& c = GetParam();
			// A copy, because the test's parameter is const and the weight set points to floats
			// that may be changed.
			auto weights = c.weights;
			WeightSet set{};
			// An empty set is passed with a null pointer, so the count has to be looked at before
			// the weights.
			set.weights = weights.empty() ? nullptr : weights.data();
			set.count = static_cast<std::uint32_t>(weights.size());
			EXPECT_EQ(DominantEmotion(set), c.expected);
		}

		// Each index must be below count; 17 is the number of expressions the host's own faces
		// have.
		std::vector<float> With(std::initializer_list<std::pair<std::size_t, float>> values,
		                        std::size_t count = 17)
		{
			std::vector<float> weights(count, 0.0f);
			for (const auto& [index, value] : values)
			{
				weights[index] = value;
			}
			return weights;
		}

		// The strongest weight decides, and of equal ones the first, except that index 7, mood
		// neutral, wins a tie even against an earlier index. With fewer than eight weights the set
		// counts as neutral, though one of them is 0.9. A strongest weight past index 16 also
		// gives neutral and does not fall back to the best of the first 17, while a longer set
		// whose strongest lies below 17 is read as usual.
		INSTANTIATE_TEST_SUITE_P(
		    Cases, DominantExpression,
		    ::testing::Values(
		        DominantCase{"AllZeroIsNeutral", With({}), Emotion::Neutral},
		        DominantCase{"EmptyIsNeutral", {}, Emotion::Neutral},
		        DominantCase{"FewerThanEightIsNeutral", {0.9f, 0.1f, 0.0f}, Emotion::Neutral},
		        DominantCase{"TheFirstOfEqualMaximaWins", With({{2, 0.6f}, {11, 0.6f}}), Emotion::Happy},
		        DominantCase{"MoodNeutralWinsItsTies", With({{2, 0.6f}, {7, 0.6f}}), Emotion::Neutral},
		        DominantCase{"MoodAngerIsAngry", With({{8, 0.3f}}), Emotion::Angry},
		        DominantCase{"DialogueFearIsFear", With({{1, 0.3f}}), Emotion::Fear},
		        DominantCase{"MoodSurpriseIsSurprise", With({{12, 0.3f}}), Emotion::Surprise},
		        DominantCase{"MoodPuzzledIsPuzzled", With({{13, 0.3f}}), Emotion::Puzzled},
		        DominantCase{"DialogueDisgustedIsDisgusted", With({{6, 0.3f}}), Emotion::Disgusted},
		        DominantCase{"CombatAnger", With({{15, 0.3f}}), Emotion::CombatAnger},
		        DominantCase{"CombatShout", With({{16, 0.3f}}), Emotion::CombatShout},
		        DominantCase{"BeyondSixteenIsNeutral", With({{3, 0.5f}, {18, 0.9f}}, 20), Emotion::Neutral},
		        DominantCase{"BelowSeventeenStillCountsInALongerSet", With({{3, 0.5f}}, 20), Emotion::Sad}),
		    [](const auto& testCase) { return std::string(testCase.param.name); });

		// New offsets: delay, heading, pitch, in that order, each one draw of the generator.
		TEST(EyeOffsets, AreDrawnInOrderFromTheEmotionsBounds)
		{
			auto& host = testing::HostValues::Fresh();
			// Heading minimum and maximum, then pitch minimum and maximum. The two ranges start at
			// different values, so a mixed-up pair would show.
			host.SetBounds(testing::HostValues::kHappy, -0.2f, 0.3f, -0.1f, 0.4f);
			FaceAnimationState state{};
			std::vector<float> expressions = With({{10, 0.8f}});
			state.expressionOutput.weights = expressions.data();
			state.expressionOutput.count = 17;

			// Taken just before the call, since these are the fractions its three draws will give:
			// r[0] for the delay, r[1] for the heading, r[2] for the pitch.
			const auto r = testing::Fractions(77, 3);
			ChooseEyeOffsets(state, 0.1f);
			// The exponent of 0.5 leans the delay towards its maximum: a fraction of 0.25 already
			// gives half the range. The offsets below are drawn evenly, so -0.2 to 0.3 becomes
			// -0.2 + 0.5 * r.
			EXPECT_FLOAT_EQ(state.eyeOffsetTimer, Settings::fEyeOffsetDelayMinEmotionHappy +
			                                          (Settings::fEyeOffsetDelayMaxEmotionHappy -
			                                           Settings::fEyeOffsetDelayMinEmotionHappy) *
			                                              std::pow(r[0], 0.5f));
			EXPECT_FLOAT_EQ(state.eyeHeadingOffset, -0.2f + 0.5f * r[1]);
			EXPECT_FLOAT_EQ(state.eyePitchOffset, -0.1f + 0.5f * r[2]);

			const float heading = state.eyeHeadingOffset;
			ChooseEyeOffsets(state, 0.1f);
			EXPECT_EQ(state.eyeHeadingOffset, heading) << "offsets hold until the delay runs out";
		}

		TEST(EyeOffsets, FearDrawsEachOffsetOnlyOnACoinToss)
		{
			auto& host = testing::HostValues::Fresh();
			// Neither range contains 0, so an offset of 0 can be read as a lost toss.
			host.SetBounds(testing::HostValues::kFear, 0.1f, 0.2f, 0.3f, 0.4f);
			std::vector<float> expressions = With({{9, 0.8f}});
			std::srand(2024);
			int headingZero = 0, pitchZero = 0, bothZero = 0;
			constexpr int kDraws = 2000;
			for (int i = 0; i < kDraws; ++i)
			{
				// A new state for each round: its timer is 0, so each call draws, and no offset is
				// carried over from the round before.
				FaceAnimationState state{};
				state.expressionOutput.weights = expressions.data();
				state.expressionOutput.count = 17;
				ChooseEyeOffsets(state, 1.0f);
				headingZero += state.eyeHeadingOffset == 0.0f;
				pitchZero += state.eyePitchOffset == 0.0f;
				bothZero += state.eyeHeadingOffset == 0.0f && state.eyePitchOffset == 0.0f;
				if (state.eyeHeadingOffset != 0.0f)
				{
					EXPECT_GE(state.eyeHeadingOffset, 0.1f);
				}
				if (state.eyePitchOffset != 0.0f)
				{
					EXPECT_GE(state.eyePitchOffset, 0.3f);
				}
			}
			EXPECT_NEAR(headingZero, kDraws / 2, kDraws / 10);
			EXPECT_NEAR(pitchZero, kDraws / 2, kDraws / 10);
			// Two independent tosses are both lost in about 500 of 2000 rounds. One toss shared by
			// both offsets would give about 1000, outside the 200 allowed here.
			EXPECT_NEAR(bothZero, kDraws / 4, kDraws / 10) << "the two tosses are independent";
		}

		TEST(EyeOffsets, FearsDrawsReplayAsDelayCoinHeadingCoinPitch)
		{
			auto& host = testing::HostValues::Fresh();
			host.SetBounds(testing::HostValues::kFear, 0.1f, 0.2f, 0.3f, 0.4f);
			std::vector<float> expressions = With({{1, 0.8f}});
			for (unsigned seed = 1; seed < 40; ++seed)
			{
				// Five is the most a call can use: the delay, two tosses and two values.
				const auto r = testing::Fractions(seed, 5);
				FaceAnimationState state{};
				state.expressionOutput.weights = expressions.data();
				state.expressionOutput.count = 17;
				ChooseEyeOffsets(state, 1.0f);
				// Starts behind the delay's draw at r[0]. A lost toss takes no draw for its value,
				// so what follows moves up: if the heading's toss at r[1] is lost, the pitch's
				// toss is r[2], otherwise r[3]. The condition is evaluated before the chosen
				// branch, so next moves in the order of the draws.
				std::size_t next = 1;
				const float heading = r[next++] > 0.5f ? 0.1f + 0.1f * r[next++] : 0.0f;
				const float pitch = r[next++] > 0.5f ? 0.3f + 0.1f * r[next++] : 0.0f;
				EXPECT_FLOAT_EQ(state.eyeHeadingOffset, heading) << seed;
				EXPECT_FLOAT_EQ(state.eyePitchOffset, pitch) << seed;
			}
		}

		TEST(EyeOffsets, EmotionsWhoseBoundsDefaultToZeroDrawZeroOffsets)
		{
			testing::HostValues::Fresh();
			for (const std::size_t expression : {5u, 6u, 15u, 16u})
			{
				std::vector<float> expressions = With({{expression, 0.8f}});
				FaceAnimationState state{};
				state.expressionOutput.weights = expressions.data();
				state.expressionOutput.count = 17;
				// Set to something other than 0, so that the zeros below must have been written by
				// the call.
				state.eyeHeadingOffset = 0.5f;
				state.eyePitchOffset = 0.5f;
				ChooseEyeOffsets(state, 1.0f);
				EXPECT_EQ(state.eyeHeadingOffset, 0.0f) << expression;
				EXPECT_EQ(state.eyePitchOffset, 0.0f) << expression;
				// No seed is set, so 3 seconds has to come out whatever fraction is drawn.
				EXPECT_FLOAT_EQ(state.eyeOffsetTimer, 3.0f) << expression;
			}
		}

		TEST(EyeOffsets, SurpriseReadsThePluginsOwnBoundsAndAngryTheHosts)
		{
			auto& host = testing::HostValues::Fresh();
			host.SetBounds(testing::HostValues::kAngry, 0.7f, 0.7f, 0.7f, 0.7f);
			// These settings are shared by the whole test program, so they are saved here and put
			// back at the end. The checks in between are EXPECT and not ASSERT, as a failed ASSERT
			// would return before that.
			const float ownAngry = Settings::fEyeHeadingMaxOffsetEmotionAngry;
			const float ownSurprise = Settings::fEyeHeadingMaxOffsetEmotionSurprise;
			const float ownSurpriseMin = Settings::fEyeHeadingMinOffsetEmotionSurprise;
			// Equal bounds make the offset the same for any draw, so the value alone tells which
			// copy was read.
			Settings::fEyeHeadingMinOffsetEmotionSurprise = 0.6f;
			Settings::fEyeHeadingMaxOffsetEmotionSurprise = 0.6f;
			Settings::fEyeHeadingMaxOffsetEmotionAngry = 0.9f;

			std::vector<float> surprise = With({{4, 0.8f}});
			FaceAnimationState state{};
			state.expressionOutput.weights = surprise.data();
			state.expressionOutput.count = 17;
			ChooseEyeOffsets(state, 1.0f);
			EXPECT_FLOAT_EQ(state.eyeHeadingOffset, 0.6f);

			std::vector<float> angry = With({{0, 0.8f}});
			state.expressionOutput.weights = angry.data();
			// The first call left a new delay here; without the reset the second call could just
			// count it down and keep the 0.6 of surprise.
			state.eyeOffsetTimer = 0.0f;
			ChooseEyeOffsets(state, 1.0f);
			EXPECT_FLOAT_EQ(state.eyeHeadingOffset, 0.7f) << "the host's copy, not the plug-in's 0.9";

			Settings::fEyeHeadingMaxOffsetEmotionAngry = ownAngry;
			Settings::fEyeHeadingMaxOffsetEmotionSurprise = ownSurprise;
			Settings::fEyeHeadingMinOffsetEmotionSurprise = ownSurpriseMin;
		}
	} // namespace
} // namespace Visora
