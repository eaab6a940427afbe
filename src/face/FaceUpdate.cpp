#include "face/FaceUpdate.h"

#include <algorithm>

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

		// The first min(len, source.count) weights of `source` copied into a zeroed work array.
		void CopyPrefix(const WeightSet& source, float* work, std::size_t length)
		{
			std::copy_n(source.weights, std::min<std::size_t>(length, source.count), work);
		}

		std::size_t Prefix(const WeightSet& set, std::size_t length)
		{
			return std::min<std::size_t>(length, set.count);
		}

		// Expressions and phonemes: the source, its override's non-zero elements over it, published.
		// False when the work array cannot be had.
		bool MergeSourceAndOverride(FaceAnimationState& state, const WeightSet& source,
		                            const WeightSet& overrides, WeightSet& output)
		{
			const std::size_t length = output.count;
			WorkArray work(length);
			if (!work)
			{
				return false;
			}
			CopyPrefix(source, work.data(), length);
			MergeNonZero(overrides.weights, Prefix(overrides, length), work.data());
			Publish(state, work.data(), length, output);
			return true;
		}

		bool PassThrough(FaceAnimationState& state)
		{
			auto& input = state.passThroughInput;
			auto& output = state.passThroughOutput;
			const std::size_t n = std::min(input.count, output.count);
			for (std::size_t i = 0; i < n; ++i)
			{
				if (!NearlyEqual(input.weights[i], output.weights[i]))
				{
					std::copy_n(input.weights, n, output.weights);
					output.applied = 0;
					state.changed = 1;
					return true;
				}
			}
			return false;
		}
	} // namespace

	bool UpdateFaceAnimation(FaceAnimationState* statePointer, float dt)
	{
		auto& state = *statePointer;
		RecursiveSpinLockGuard guard(state.lock);
		state.changed = 0;

		if (state.holdEyesClosed && state.blinkState != kBlinkHeldClosed)
		{
			ResetFace(state);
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

		Host::Function<FaceStep>(HostIds::FaceStepModifiers)(&state, dt);

		{
			const std::size_t length = state.modifierOutput.count;
			WorkArray blink(length);
			WorkArray eyes(length);
			WorkArray work(length);
			if (!blink || !eyes || !work)
			{
				return false;
			}
			UpdateBlink(state, dt, blink.data(), length);
			UpdateEyes(state, dt, eyes.data(), length);
			std::copy_n(blink.data(), length, work.data());
			MergeModifiers(state.modifierSource.weights, Prefix(state.modifierSource, length), work.data());
			MergeModifiers(eyes.data(), length, work.data());
			MergeModifiers(state.modifierOverride.weights, Prefix(state.modifierOverride, length),
			               work.data());
			Publish(state, work.data(), length, state.modifierOutput);
		}

		Host::Function<FaceStep>(HostIds::FaceStepPhonemes)(&state, dt);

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

		Host::Function<FinalFaceStep>(HostIds::FaceStepFinal)(&state);
		return state.changed != 0;
	}
} // namespace Visora
