#include "face/FaceUpdate.h"

#include <algorithm>
#include <type_traits>

#include "face/Blink.h"
#include "face/Eyes.h"
#include "face/Merge.h"
#include "face/WorkArray.h"
#include "host/HostFunctions.h"
#include "host/HostIds.h"

namespace Visora
{
	namespace
	{
		using FaceStep = void (*)(FaceAnimationState*, float);
		using FinalFaceStep = void (*)(FaceAnimationState*);
		using ResetStep = void (*)(FaceAnimationState*, float, bool, bool, bool, bool);

		// Resolved once before the hook is in place: the update never searches the ID database,
		// and nothing on its path can raise out of the hook.
		struct Steps
		{
			FaceStep modifiers = nullptr;
			FaceStep phonemes = nullptr;
			FinalFaceStep finish = nullptr;
			ResetStep reset = nullptr;
		};
		Steps g_steps;

		// A set's first `length` weights, or all of them when it holds fewer.
		std::size_t Prefix(const WeightSet& set, std::size_t length)
		{
			return std::min<std::size_t>(length, set.count);
		}

		using Count17 = std::integral_constant<std::size_t, 17>;
		using Count16 = std::integral_constant<std::size_t, 16>;
		using Count8 = std::integral_constant<std::size_t, 8>;

		// Whether a stage runs at counts known when compiling (the host's).
		template <class Count> constexpr bool kConstantCount = !std::is_same_v<Count, std::size_t>;

		// Runs `stage(work, length, sourceCount, overrideCount)` with a work array of `length`
		// floats, where the counts are how many of each input set's weights take part. At the
		// host's counts (17 expressions and modifiers, 16 phonemes), with both inputs covering the
		// output, all three are compile-time constants: the stage then merges and compares in one
		// pass per group, unrolled into vector code without library calls or tails. Any other shape
		// takes the same steps as separate passes with run-time counts. False when the work array
		// cannot be had.
		template <class Stage>
		[[gnu::noinline]] bool RunStageAtRunTime(const WeightSet& source, const WeightSet& overrides,
		                                         std::size_t length, Stage& stage)
		{
			WorkArray work(length);
			if (!work)
			{
				return false;
			}
			stage(work.data(), length, Prefix(source, length), Prefix(overrides, length));
			return true;
		}

		// Inline at the host's counts (the work array on the stack, no call); any other shape is
		// run apart.
		template <class Stage>
		[[gnu::always_inline]] inline bool RunStage(const WeightSet& source, const WeightSet& overrides,
		                                            std::size_t length, Stage&& stage)
		{
			if (source.count >= length && overrides.count >= length)
			{
				if (length == Count17::value)
				{
					float work[Count17::value];
					stage(work, Count17{}, Count17{}, Count17{});
					return true;
				}
				if (length == Count16::value)
				{
					float work[Count16::value];
					stage(work, Count16{}, Count16{}, Count16{});
					return true;
				}
			}
			return RunStageAtRunTime(source, overrides, length, stage);
		}

		// Expressions and phonemes: the source (0 past its count), its override's non-zero
		// elements over it, published. False when the work array cannot be had. Inline, like the
		// stages below: a call costs the Windows build the save of the vector registers it uses.
		[[gnu::always_inline]] inline bool MergeSourceAndOverride(FaceAnimationState& state,
		                                                          const WeightSet& source,
		                                                          const WeightSet& overrides,
		                                                          WeightSet& output)
		{
			return RunStage(source, overrides, output.count,
			                [&](float* work, auto length, auto sourceCount, auto overrideCount)
			                {
				                if constexpr (kConstantCount<decltype(length)>)
				                {
					                if (MergeOverSourceAndCompare<decltype(length)::value>(
					                        source.weights, overrides.weights, output.weights, work))
					                {
						                Rewrite(state, work, length, output);
					                }
				                }
				                else
				                {
					                std::copy_n(source.weights, sourceCount, work);
					                std::fill(work + sourceCount, work + length, 0.0f);
					                MergeNonZero(overrides.weights, overrideCount, work);
					                Publish(state, work, length, output);
				                }
			                });
		}

		// Modifiers: blink first (it is the first layer, over zeros), then the eyes, in the order
		// their draws are made; the eyes are layered on after the host's source, the override last.
		bool MergeModifierStage(FaceAnimationState& state, float dt)
		{
			const WeightSet& source = state.modifierSource;
			const WeightSet& overrides = state.modifierOverride;
			return RunStage(source, overrides, state.modifierOutput.count,
			                [&](float* work, auto length, auto sourceCount, auto overrideCount)
			                {
				                if constexpr (kConstantCount<decltype(length)>)
				                {
					                float blink[2];
					                UpdateBlink(state, dt, blink, 2);
					                float eyes[kLookLast + 1]{};
					                UpdateEyes(state, dt, eyes, kLookLast + 1);
					                if (MergeModifiersAndCompare<decltype(length)::value>(
					                        blink, source.weights, eyes, overrides.weights,
					                        state.modifierOutput.weights, work))
					                {
						                Rewrite(state, work, length, state.modifierOutput);
					                }
				                }
				                else
				                {
					                std::fill_n(work, length, 0.0f);
					                UpdateBlink(state, dt, work, length);
					                const bool hasLook = length > kLookLast;
					                float eyes[kLookLast + 1]{};
					                UpdateEyes(state, dt, eyes, hasLook ? kLookLast + 1 : 0);
					                MergeModifiers(source.weights, sourceCount, work);
					                if (hasLook)
					                {
						                MergeLookBlock(eyes + kLookFirst, work);
					                }
					                MergeModifiers(overrides.weights, overrideCount, work);
					                Publish(state, work, length, state.modifierOutput);
				                }
			                });
		}

		void PassThrough(FaceAnimationState& state)
		{
			auto& input = state.passThroughInput;
			auto& output = state.passThroughOutput;
			const std::size_t n = std::min(input.count, output.count);
			// The host's 8 with a count known when compiling: no loop tail, no library copy.
			const bool hostCount = n == Count8::value;
			if (hostCount ? AnyMovedAt<Count8::value>(input.weights, output.weights)
			              : AnyMoved(input.weights, output.weights, n))
			{
				std::copy_n(input.weights, hostCount ? Count8::value : n, output.weights);
				output.applied = 0;
				state.changed = 1;
			}
		}
	} // namespace

	void ResolveFaceUpdateSteps()
	{
		Steps steps;
		steps.modifiers = Host::Function<FaceStep>(HostIds::FaceStepModifiers);
		steps.phonemes = Host::Function<FaceStep>(HostIds::FaceStepPhonemes);
		steps.finish = Host::Function<FinalFaceStep>(HostIds::FaceStepFinal);
		steps.reset = Host::Function<ResetStep>(HostIds::FaceReset);
		g_steps = steps;
	}

	bool UpdateFaceAnimation(FaceAnimationState* statePointer, float dt)
	{
		auto& state = *statePointer;
		RecursiveSpinLockGuard guard(state.lock);
		state.changed = 0;

		if (state.holdEyesClosed && state.blinkState != kBlinkHeldClosed)
		{
			// ResetFace's call, through the stored address.
			g_steps.reset(&state, 0.0f, true, true, true, false);
			state.changed = 1;
			state.blinkState = kBlinkHeldClosed;
			state.blinkTimer = 0.0f;
		}

		state.expressionSource.Advance(dt, state.advanceContext);

		if (!MergeSourceAndOverride(state, state.expressionSource, state.expressionOverride,
		                            state.expressionOutput))
		{
			return false;
		}

		g_steps.modifiers(&state, dt);

		if (!MergeModifierStage(state, dt))
		{
			return false;
		}

		g_steps.phonemes(&state, dt);

		if (!MergeSourceAndOverride(state, state.phonemeSource, state.phonemeOverride, state.phonemeOutput))
		{
			return false;
		}

		PassThrough(state);

		if (state.forceChanged)
		{
			state.changed = 1;
		}
		else if (state.expressionOverride.IsActive() || state.modifierOverride.IsActive() ||
		         state.phonemeOverride.IsActive() || state.passThroughInput.IsActive())
		{
			state.changed = 1;
		}

		g_steps.finish(&state);
		return state.changed != 0;
	}
} // namespace Visora
