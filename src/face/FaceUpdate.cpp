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

		void PassThrough(FaceAnimationState& state)
		{
			auto& input = state.passThroughInput;
			auto& output = state.passThroughOutput;
			const std::size_t n = std::min(input.count, output.count);
			if (AnyMoved(input.weights, output.weights, n))
			{
				std::copy_n(input.weights, n, output.weights);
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

		{
			const std::size_t length = state.modifierOutput.count;
			WorkArray work(length);
			if (!work)
			{
				return false;
			}
			// Blink first (into the zeroed work array: it is the first layer), then the eyes, in
			// the order their draws are made; the eyes are layered on after the host's source.
			UpdateBlink(state, dt, work.data(), length);
			const bool hasLook = length > kLookLast;
			float eyes[kLookLast + 1]{};
			UpdateEyes(state, dt, eyes, hasLook ? kLookLast + 1 : 0);
			MergeModifiers(state.modifierSource.weights, Prefix(state.modifierSource, length), work.data());
			if (hasLook)
			{
				MergeLookBlock(eyes + kLookFirst, work.data());
			}
			MergeModifiers(state.modifierOverride.weights, Prefix(state.modifierOverride, length),
			               work.data());
			Publish(state, work.data(), length, state.modifierOutput);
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
