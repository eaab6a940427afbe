#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FaceFixture.h"
#include "FakeHost.h"
#include "face/Blink.h"
#include "face/FaceUpdate.h"
#include "face/Merge.h"
#include "platform/Thread.h"

namespace Visora
{
	namespace
	{
		// The host's face steps, recording the order of calls and whether the lock was held.
		std::vector<std::string> g_calls;
		bool g_lockAlwaysHeld = true;

		// The flag only ever goes from true to false here, so one call without the lock marks the
		// whole test. It also stays true when no step runs, which is why a test of the lock has to
		// check g_calls too.
		void NoteCall(FaceAnimationState* state, const char* name)
		{
			g_calls.emplace_back(name);
			g_lockAlwaysHeld = g_lockAlwaysHeld && state->lock.owner == platform::CurrentThreadId();
		}
		// The steps leave the weights alone, so the outputs show only the update's own work. They
		// are called through plain addresses, so their signatures must match those the update
		// uses.
		void HostModifierStep(FaceAnimationState* state, float)
		{
			NoteCall(state, "25962");
		}
		void HostPhonemeStep(FaceAnimationState* state, float)
		{
			NoteCall(state, "25961");
		}
		void HostFinalStep(FaceAnimationState* state)
		{
			NoteCall(state, "25963");
		}
		// Only logs the call and resets nothing, so a value that changes after it was changed by
		// the update itself.
		void HostReset(FaceAnimationState* state, float, bool, bool, bool, bool)
		{
			NoteCall(state, "25977");
		}

		class FaceUpdateTest : public ::testing::Test
		{
		protected:
			void SetUp() override
			{
				// The host has to be in place before the steps are resolved, because the update
				// calls the addresses found at that moment and does not look them up again.
				testing::InstallFakeHost({{HostIds::FaceStepModifiers, testing::AddressOf(&HostModifierStep)},
				                          {HostIds::FaceStepPhonemes, testing::AddressOf(&HostPhonemeStep)},
				                          {HostIds::FaceStepFinal, testing::AddressOf(&HostFinalStep)},
				                          {HostIds::FaceReset, testing::AddressOf(&HostReset)}});
				ResolveFaceUpdateSteps();
				g_calls.clear();
				g_lockAlwaysHeld = true;
				// Quiet eyes and no blink for a long while: only what a test sets moves.
				face.state.blinkTimer = 1000.0f;
				face.state.eyeOffsetTimer = 1000.0f;
			}

			void TearDown() override { REL::testing::InstallHost(std::nullopt, std::nullopt); }

			bool Update(float dt = 0.016f) { return UpdateFaceAnimation(&face.state, dt); }

			// Members are built before SetUp runs and anew for each test. Fresh gives back one
			// shared object, so a value changed through this reference lasts until the next call
			// of Fresh.
			testing::HostValues& host = testing::HostValues::Fresh();
			testing::TestFace face;
		};

		TEST_F(FaceUpdateTest, NothingMovedWritesNothingAndReturnsFalse)
		{
			// The second call shows that the first left nothing behind that would count as a
			// change.
			EXPECT_FALSE(Update());
			EXPECT_FALSE(Update());
			for (const auto* set : {&face.state.expressionOutput, &face.state.modifierOutput,
			                        &face.state.phonemeOutput, &face.state.passThroughOutput})
			{
				EXPECT_EQ(set->applied, 1) << "an output that did not move is not rewritten";
			}
			EXPECT_EQ(face.state.changed, 0);
			// A count and owner of 0 show that the update let go of the lock on its way out.
			EXPECT_EQ(face.state.lock.lockCount, 0u);
			EXPECT_EQ(face.state.lock.owner, 0u);
		}

		TEST_F(FaceUpdateTest, CallsTheHostInItsOrderUnderTheLock)
		{
			Update(0.25f);
			EXPECT_EQ(g_calls, (std::vector<std::string>{"25962", "25961", "25963"}));
			EXPECT_TRUE(g_lockAlwaysHeld);
			const auto& advance = testing::TestFace::Of(face.state.expressionSource);
			EXPECT_EQ(advance.advanceCalls, 1);
			EXPECT_EQ(advance.lastDt, 0.25f);
		}

		TEST_F(FaceUpdateTest, AdvancePassesTheRecordsContext)
		{
			// The value fills both halves of the 64 bits, so a context cut to 32 bits on its way
			// to Advance would show.
			face.state.advanceContext = 0xABCDEF0123456789ull;
			Update();
			EXPECT_EQ(testing::TestFace::Of(face.state.expressionSource).lastContext, 0xABCDEF0123456789ull);
		}

		struct ToleranceCase
		{
			const char* name;
			float before;
			float after;
			bool rewritten;
		};

		// WithParamInterface is used because the fixture already derives from Test; TestWithParam
		// would bring in a second Test base and make it ambiguous.
		class PublishTolerance : public FaceUpdateTest, public ::testing::WithParamInterface<ToleranceCase>
		{
		};

		TEST_P(PublishTolerance, RewritesTheWholeOutputOnlyOnARealChange)
		{
			const auto& c = GetParam();
			face.state.expressionOutput.weights[3] = c.before;
			face.state.expressionOutput.weights[16] = 0.25f; // stale: rewritten along with a real change
			face.state.expressionSource.weights[3] = c.after;
			// A difference of 0.00005 is below the tolerance and never causes a rewrite by itself.
			// It reaches the output only when weight 3 changes enough, which shows that the set is
			// written as a whole.
			face.state.expressionSource.weights[16] = 0.25f + 0.00005f;

			const bool changed = Update();
			EXPECT_EQ(changed, c.rewritten);
			EXPECT_EQ(face.state.expressionOutput.applied, c.rewritten ? 0 : 1);
			if (c.rewritten)
			{
				// Bits are compared because a NaN is not equal to itself, so comparing values
				// would fail the NaN case.
				EXPECT_EQ(std::memcmp(face.state.expressionOutput.weights,
				                      face.state.expressionSource.weights, 17 * sizeof(float)),
				          0)
				    << "the whole output is the merged input";
			}
			else
			{
				EXPECT_EQ(face.state.expressionOutput.weights[3], c.before);
			}
		}

		// A difference of 0.0001 already counts as a change and 0.0000999 does not. A difference
		// with NaN is not below any tolerance, so it counts as a change too.
		INSTANTIATE_TEST_SUITE_P(
		    Cases, PublishTolerance,
		    ::testing::Values(ToleranceCase{"JustUnderTheTolerance", 0.0f, 0.0000999f, false},
		                      ToleranceCase{"AtTheTolerance", 0.0f, 0.0001f, true},
		                      ToleranceCase{"Large", 0.0f, 1.0f, true},
		                      ToleranceCase{"NaNIsAlwaysAChange", 0.5f,
		                                    std::numeric_limits<float>::quiet_NaN(), true}),
		    [](const auto& testCase) { return std::string(testCase.param.name); });

		TEST_F(FaceUpdateTest, ANaNIsRepublishedOnEveryUpdate)
		{
			face.state.phonemeSource.weights[2] = std::numeric_limits<float>::quiet_NaN();
			EXPECT_TRUE(Update());
			// Sets the flag back as if the output had been taken over, so that the second rewrite
			// can be seen. The output already holds the NaN by then, yet NaN never matches NaN.
			face.state.phonemeOutput.applied = 1;
			EXPECT_TRUE(Update());
			EXPECT_EQ(face.state.phonemeOutput.applied, 0);
		}

		TEST_F(FaceUpdateTest, NonZeroOverridesWinAndZeroNeverOverrides)
		{
			face.state.expressionSource.weights[1] = 0.3f;
			face.state.expressionSource.weights[2] = 0.4f;
			face.state.expressionOverride.weights[2] = 0.9f;
			face.state.expressionOverride.weights[1] = 0.0f;
			face.state.phonemeSource.weights[5] = 0.2f;
			// -0.0 compares equal to 0, so it counts as no override and the source's 0.2 stays.
			face.state.phonemeOverride.weights[5] = -0.0f;
			face.state.phonemeOverride.weights[6] = 0.7f;
			Update();
			EXPECT_EQ(face.state.expressionOutput.weights[1], 0.3f);
			EXPECT_EQ(face.state.expressionOutput.weights[2], 0.9f);
			EXPECT_EQ(face.state.phonemeOutput.weights[5], 0.2f);
			EXPECT_EQ(face.state.phonemeOutput.weights[6], 0.7f);
		}

		// Later layers replace earlier ones only where they are not 0. The closed blink gives both
		// lids 1; the source has 0.4 for the right one and 0 for the left, so the left keeps 1.
		// The brow goes from 0.2 in the source to 0.5 in the override.
		TEST_F(FaceUpdateTest, ModifiersMergeBlinkThenSourceThenEyesThenOverride)
		{
			face.state.blinkState = kBlinkHeldClosed; // held, its timer run out: blink weight 1
			face.state.blinkTimer = 0.0f;
			face.state.holdEyesClosed = 1;
			face.state.modifierSource.weights[Index(Modifier::BlinkRight)] = 0.4f;
			face.state.modifierSource.weights[Index(Modifier::BrowUpLeft)] = 0.2f;
			face.state.modifierOverride.weights[Index(Modifier::BrowUpLeft)] = 0.5f;
			Update();
			const auto& out = face.state.modifierOutput.weights;
			EXPECT_EQ(out[Index(Modifier::BlinkLeft)], 1.0f);
			EXPECT_EQ(out[Index(Modifier::BlinkRight)], 0.4f) << "the host's source beats the blink";
			EXPECT_EQ(out[Index(Modifier::BrowUpLeft)], 0.5f) << "the override beats the source";
		}

		TEST_F(FaceUpdateTest, AnOverrideOfOneLookModifierSetsTheWholeLookBlock)
		{
			// Angle and target are equal, so the eyes rest and the weights follow from the angles
			// alone: about 0.2 / 0.4887 = 0.41 to the right and 0.1 / 0.3491 = 0.29 down.
			face.state.eyeHeading = 0.2f; // the eyes look right...
			face.state.eyeTargetHeading = 0.2f;
			face.state.eyePitch = -0.1f; // ...and down
			face.state.eyeTargetPitch = -0.1f;
			Update();
			EXPECT_GT(face.state.modifierOutput.weights[Index(Modifier::LookRight)], 0.0f);
			EXPECT_GT(face.state.modifierOutput.weights[Index(Modifier::LookDown)], 0.0f);

			// One look value that is not 0 makes the merge take the look weights as a block, zeros
			// included. Merged one by one, LookRight would survive beside LookLeft and the eyes
			// would look both ways.
			face.state.modifierOverride.weights[Index(Modifier::LookLeft)] = 0.3f;
			Update();
			const auto& out = face.state.modifierOutput.weights;
			EXPECT_EQ(out[Index(Modifier::LookLeft)], 0.3f);
			EXPECT_EQ(out[Index(Modifier::LookRight)], 0.0f);
			EXPECT_EQ(out[Index(Modifier::LookDown)], 0.0f);
			EXPECT_EQ(out[Index(Modifier::LookUp)], 0.0f);
		}

		TEST_F(FaceUpdateTest, ASourceWithoutLookValuesLeavesTheEyes)
		{
			face.state.eyeHeading = 0.2f;
			face.state.eyeTargetHeading = 0.2f;
			// The override's look weights are all 0 here, so its block is not taken and its zeros
			// do not clear what the eyes wrote.
			face.state.modifierOverride.weights[Index(Modifier::BrowInLeft)] = 0.3f;
			Update();
			EXPECT_GT(face.state.modifierOutput.weights[Index(Modifier::LookRight)], 0.0f);
		}

		// With eleven weights the merge falls back to one by one: 0.2 replaces the 0 at index 8,
		// and the source's 0 at index 9 leaves 0.7. The block rule would have cleared that 0.7.
		TEST_F(FaceUpdateTest, TheLookBlockRuleNeedsTwelveModifiers)
		{
			std::vector<float> work(11, 0.0f);
			work[9] = 0.7f;
			std::vector<float> source(11, 0.0f);
			source[8] = 0.2f;
			MergeModifiers(source.data(), source.size(), work.data());
			EXPECT_EQ(work[8], 0.2f);
			EXPECT_EQ(work[9], 0.7f) << "without LookUp in the set the block is not one";
		}

		TEST_F(FaceUpdateTest, CountsThatDifferBetweenInputsAndOutputs)
		{
			face.Resize(face.state.expressionSource, 5, 0.4f);
			face.Resize(face.state.expressionOverride, 30, 0.0f);
			face.state.expressionOverride.weights[10] = 0.8f;
			face.state.expressionOverride.weights[25] = 0.9f; // beyond the output: ignored
			face.Resize(face.state.phonemeSource, 40, 0.6f);  // extra elements ignored
			face.Resize(face.state.passThroughInput, 3, 0.5f);
			// A size of 0 also sets the weights pointer to null, so the merge has to go by the
			// count before it reads.
			face.Resize(face.state.modifierSource, 0);
			Update();
			// The output keeps its own 17 weights: five from the short source, one from the
			// override, and 0 where neither has a value.
			auto expected = std::vector<float>(17, 0.0f);
			std::fill_n(expected.begin(), 5, 0.4f);
			expected[10] = 0.8f;
			EXPECT_EQ(testing::TestFace::Weights(face.state.expressionOutput), expected);
			EXPECT_EQ(testing::TestFace::Weights(face.state.phonemeOutput), std::vector<float>(16, 0.6f));
			EXPECT_EQ(testing::TestFace::Weights(face.state.passThroughOutput),
			          (std::vector<float>{0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
		}

		// At the host's counts the merges run with constant counts; any other shape at run time.
		// The two must publish the same bits: here a face whose sources are one weight short (the
		// run-time path) against one at the host's counts whose last source weights are 0.
		TEST_F(FaceUpdateTest, TheHostsCountsAndOtherShapesPublishTheSameBits)
		{
			// The repeated zeros make weights without an override common, and 0.5 and 0.50005
			// differ by less than the tolerance, so the rounds mix kept and rewritten outputs.
			const float palette[] = {0.0f,
			                         -0.0f,
			                         0.0f,
			                         0.5f,
			                         0.50005f,
			                         -0.25f,
			                         1.0f,
			                         std::numeric_limits<float>::quiet_NaN(),
			                         std::numeric_limits<float>::infinity()};
			std::uint32_t seed = 7;
			const auto draw = [&]
			{
				// A generator of its own gives the same rounds in every run and leaves the C
				// library's generator alone. Unsigned overflow wraps by definition, and the upper
				// bits are used because the low bits of such a generator repeat quickly.
				seed = seed * 1664525u + 1013904223u;
				return palette[(seed >> 16) % std::size(palette)];
			};
			// Building a second TestFace clears the shared behaviours map, also for the fixture's
			// face, so a behaviour set before this line would be lost.
			testing::TestFace shortSources;
			auto& s = shortSources.state;
			auto& h = face.state;
			for (auto set : {&FaceAnimationState::expressionSource, &FaceAnimationState::modifierSource,
			                 &FaceAnimationState::phonemeSource})
			{
				shortSources.Resize(s.*set, (h.*set).count - 1);
			}
			for (int round = 0; round < 300; ++round)
			{
				for (auto set :
				     {&FaceAnimationState::expressionSource, &FaceAnimationState::expressionOverride,
				      &FaceAnimationState::expressionOutput, &FaceAnimationState::modifierSource,
				      &FaceAnimationState::modifierOverride, &FaceAnimationState::modifierOutput,
				      &FaceAnimationState::phonemeSource, &FaceAnimationState::phonemeOverride,
				      &FaceAnimationState::phonemeOutput})
				{
					for (std::uint32_t i = 0; i < (h.*set).count; ++i)
					{
						// The short source has no last weight and the full one gets 0 there. Both
						// mean that the source has nothing to say, so the results must agree.
						const float value = i < (s.*set).count ? draw() : 0.0f;
						(h.*set).weights[i] = value;
						if (i < (s.*set).count)
						{
							(s.*set).weights[i] = value;
						}
					}
					(h.*set).applied = (s.*set).applied = 1;
				}
				// The fixture quietened only its own face. Without this the second face could
				// blink or draw eye offsets by chance and differ for reasons that have nothing to
				// do with the merge.
				for (auto* state : {&h, &s})
				{
					state->blinkTimer = 1000.0f;
					state->eyeOffsetTimer = 1000.0f;
					// The target runs through -0.3 to 0.3 in steps of 0.1, so the eyes move both
					// ways and add look weights to the merge.
					state->eyeTargetHeading = 0.1f * static_cast<float>(round % 7) - 0.3f;
				}
				const bool hostChanged = UpdateFaceAnimation(&h, 0.016f);
				ASSERT_EQ(UpdateFaceAnimation(&s, 0.016f), hostChanged) << "round " << round;
				for (auto set : {&FaceAnimationState::expressionOutput, &FaceAnimationState::modifierOutput,
				                 &FaceAnimationState::phonemeOutput})
				{
					ASSERT_EQ((h.*set).applied, (s.*set).applied) << "round " << round;
					// Only a comparison of bits tells -0.0 from 0.0 and lets equal NaNs pass.
					ASSERT_EQ(std::memcmp((h.*set).weights, (s.*set).weights, (h.*set).count * sizeof(float)),
					          0)
					    << "round " << round;
				}
			}
		}

		TEST_F(FaceUpdateTest, EmptyOutputsTakePartAsEmptyArrays)
		{
			// The blink and eye steps still run, but now with a null pointer and a count of 0 to
			// write to.
			face.Resize(face.state.modifierOutput, 0);
			face.Resize(face.state.expressionOutput, 0);
			EXPECT_FALSE(Update());
		}

		TEST_F(FaceUpdateTest, ForceChangedReportsAChangeWithoutAskingTheSets)
		{
			// An active set would lead to the same result of true, so the call counts are what
			// prove that no set was asked.
			testing::TestFace::Of(face.state.modifierOverride).active = true;
			face.state.forceChanged = 1;
			EXPECT_TRUE(Update());
			for (const auto* set : {&face.state.expressionOverride, &face.state.modifierOverride,
			                        &face.state.phonemeOverride, &face.state.passThroughInput})
			{
				EXPECT_EQ(testing::TestFace::Of(*set).isActiveCalls, 0);
			}
		}

		// The sets are asked in the order expression override, modifier override, phoneme
		// override, pass-through input, and the first active one ends the search. The update then
		// returns true although no output moved.
		TEST_F(FaceUpdateTest, AnActiveSetMakesAPendingChangeAndTheRestAreNotAsked)
		{
			testing::TestFace::Of(face.state.modifierOverride).active = true;
			EXPECT_TRUE(Update());
			EXPECT_EQ(testing::TestFace::Of(face.state.expressionOverride).isActiveCalls, 1);
			EXPECT_EQ(testing::TestFace::Of(face.state.modifierOverride).isActiveCalls, 1);
			EXPECT_EQ(testing::TestFace::Of(face.state.phonemeOverride).isActiveCalls, 0);
			EXPECT_EQ(testing::TestFace::Of(face.state.passThroughInput).isActiveCalls, 0);
			EXPECT_EQ(face.state.modifierOutput.applied, 1) << "a pending change writes nothing";
		}

		// The fixture's blink timer of 1000 does not delay the closing: the first update resets
		// the face, enters the held state and publishes a blink weight of 1. The second finds that
		// weight already published, so it reports no change.
		TEST_F(FaceUpdateTest, HoldingTheEyesClosedResetsTheFaceOnceAndClosesThemAtOnce)
		{
			face.state.holdEyesClosed = 1;
			EXPECT_TRUE(Update());
			EXPECT_EQ(g_calls.front(), "25977");
			EXPECT_EQ(face.state.blinkState, kBlinkHeldClosed);
			EXPECT_EQ(face.state.modifierOutput.weights[Index(Modifier::BlinkLeft)], 1.0f);

			g_calls.clear();
			EXPECT_FALSE(Update()) << "still held: no second reset, no change";
			EXPECT_EQ(g_calls, (std::vector<std::string>{"25962", "25961", "25963"}));

			face.state.holdEyesClosed = 0;
			// 0.07 is half of the fixture's blinkUpTime of 0.14, so the lids are expected to be
			// still on their way up.
			Update(0.07f);
			EXPECT_EQ(face.state.blinkState, kBlinkOpening);
		}

		void OtherStep(FaceAnimationState* state, float)
		{
			NoteCall(state, "other");
		}

		TEST_F(FaceUpdateTest, CallsTheStepsResolvedBeforeItWithoutSearchingTheDatabase)
		{
			testing::InstallFakeHost({{HostIds::FaceStepModifiers, testing::AddressOf(&OtherStep)},
			                          {HostIds::FaceStepPhonemes, testing::AddressOf(&OtherStep)},
			                          {HostIds::FaceStepFinal, testing::AddressOf(&HostFinalStep)},
			                          {HostIds::FaceReset, testing::AddressOf(&HostReset)}});
			// Holding the eyes closed makes the reset run as well, so the log covers all four
			// resolved steps. It shows the labels from SetUp although another host is installed by
			// now.
			face.state.holdEyesClosed = 1;
			Update();
			EXPECT_EQ(g_calls, (std::vector<std::string>{"25977", "25962", "25961", "25963"}));

			ResolveFaceUpdateSteps();
			g_calls.clear();
			Update();
			// The eyes were already held closed, so no reset comes first and the front entry is
			// the modifier step.
			EXPECT_EQ(g_calls.front(), "other") << "a new resolution takes the new addresses";

			// A host without a database now: an update that searched it would raise.
			REL::testing::InstallHost(testing::FakeModule(), std::nullopt);
			EXPECT_NO_THROW(Update());
		}

		// The NaN at weight 4 forces the whole expression output to be rewritten, and the -0.0 at
		// weight 5 goes along with it. The pass-through set has only a -0.0, which is no change,
		// so its output keeps the old 0.0. The sign is read with signbit because == treats the two
		// zeros as equal.
		TEST_F(FaceUpdateTest, NaNAndNegativeZeroInAnUpdateKeepTheirBits)
		{
			const float nan = std::numeric_limits<float>::quiet_NaN();
			face.state.expressionOverride.weights[4] = nan; // a NaN override wins...
			face.state.expressionSource.weights[5] = -0.0f; // ...-0.0 matches the output's 0.0...
			face.state.phonemeSource.weights[3] = 0.2f;     // ...and a -0.0 override never wins
			face.state.phonemeOverride.weights[3] = -0.0f;
			face.state.phonemeOutput.weights[3] = 0.2f;
			face.state.passThroughInput.weights[1] = -0.0f;
			EXPECT_TRUE(Update());

			EXPECT_TRUE(std::isnan(face.state.expressionOutput.weights[4]));
			EXPECT_EQ(face.state.expressionOutput.applied, 0);
			EXPECT_TRUE(std::signbit(face.state.expressionOutput.weights[5]))
			    << "a rewritten output takes the merged -0.0 as it is";
			EXPECT_EQ(face.state.phonemeOutput.applied, 1) << "-0.0 over 0.2 leaves 0.2: nothing moved";
			EXPECT_EQ(face.state.passThroughOutput.applied, 1) << "-0.0 is nearly equal to 0.0";
			EXPECT_FALSE(std::signbit(face.state.passThroughOutput.weights[1]));
		}

		// The update takes the lock a second time on the same thread and gives back only its own
		// level, so the count returns to 1 and not to 0. A lock that did not know its owner would
		// spin here for ever.
		TEST_F(FaceUpdateTest, AnUpdateRunsOnAThreadThatAlreadyHoldsTheLock)
		{
			RecursiveSpinLockGuard outer(face.state.lock);
			Update();
			EXPECT_EQ(face.state.lock.lockCount, 1u);
		}
	} // namespace
} // namespace Visora
