/*
 * Lets scripts write and read the weights of an actor's face in percent. Both natives get the face
 * record from the actor first, then hold the record's lock while the mode picks a weight set.
 * Single weights are written only to the phoneme and modifier overrides; expressions are read from
 * their source set.
 */
#include "papyrus/Ellowyn.h"

#include "RE/BSScript/NativeFunction.h"
#include "face/FaceAnimationState.h"
#include "face/Percent.h"
#include "papyrus/Registration.h"

namespace Visora
{
	namespace
	{
		constexpr const char* kClass = "Ellowyn";

		FaceAnimationState* FaceOf(RE::Actor* actor)
		{
			return actor == nullptr ? nullptr
			                        : reinterpret_cast<HostReference*>(actor)->GetFaceAnimationState();
		}

		std::int32_t PercentAt(const WeightSet& set, std::uint32_t index)
		{
			// The index is unsigned, so -1 arrives as 4294967295 and gives 0 like any other index
			// past the end.
			return index < set.count ? PercentFromWeight(set.weights[index]) : 0;
		}

		std::int32_t FirstPositive(const WeightSet& set)
		{
			for (std::uint32_t i = 0; i < set.count; ++i)
			{
				// NaN compares false and is skipped like 0; weights 0, 0, 0.3 give 2.
				if (set.weights[i] > 0.0f)
				{
					return static_cast<std::int32_t>(i);
				}
			}
			return -1;
		}
	} // namespace

	bool SetPhonemeModifier(RE::StaticFunctionTag*, RE::Actor* actor, std::int32_t mode, std::uint32_t index,
	                        std::int32_t value)
	{
		FaceAnimationState* face = FaceOf(actor);
		if (face == nullptr)
		{
			return false;
		}
		// Taken after the null check because the lock lives in the record; the guard releases it
		// on every return below.
		RecursiveSpinLockGuard guard(face->lock);
		switch (mode)
		{
			case EllowynMode::kReset:
				ResetFaceOnRequest(*face);
				return true;
			case EllowynMode::kPhoneme:
				// The result tells only that the mode was known: an index past the set still gives
				// true.
				face->phonemeOverride.Store(index, WeightFromPercent(value));
				return true;
			case EllowynMode::kModifier:
				face->modifierOverride.Store(index, WeightFromPercent(value));
				return true;
			default:
				// Modes 2 and 3 end here too, as expressions cannot be written.
				return false;
		}
	}

	std::int32_t GetPhonemeModifier(RE::StaticFunctionTag*, RE::Actor* actor, std::int32_t mode,
	                                std::uint32_t index)
	{
		FaceAnimationState* face = FaceOf(actor);
		if (face == nullptr)
		{
			return -1;
		}
		// Under the lock, so a read never sees a set half-way through an update.
		RecursiveSpinLockGuard guard(face->lock);
		switch (mode)
		{
			case EllowynMode::kPhoneme:
				return PercentAt(face->phonemeOverride, index);
			case EllowynMode::kModifier:
				return PercentAt(face->modifierOverride, index);
			case EllowynMode::kExpression:
				return PercentAt(face->expressionSource, index);
			case EllowynMode::kFirstExpression:
				return FirstPositive(face->expressionSource);
			default:
				return -1;
		}
	}

	bool RegisterEllowynFunctions(RE::BSScript::IVirtualMachine* vm)
	{
		NativeBinder natives(vm, kClass);
		return natives.Bind("SetPhonemeModifier", &SetPhonemeModifier) &&
		       natives.Bind("GetPhonemeModifier", &GetPhonemeModifier);
	}
} // namespace Visora
