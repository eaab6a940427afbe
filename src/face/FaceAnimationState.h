#pragma once

#include <cstddef>
#include <cstdint>

#include "face/IndexSpaces.h"
#include "face/RecursiveSpinLock.h"

// The host's per-face animation record as the plug-in sees it. The host owns every record; the
// plug-in reads and writes these fields in place and no others.
namespace Visora
{
	// A host object: a counted float array with a virtual table.
	struct WeightSet
	{
		void* vtable;
		std::uint64_t hostData;
		float* weights;
		std::uint32_t count;
		std::uint8_t applied; // written 0 right after any change of `weights`
		std::uint8_t hostPadding[3];

		// Virtual slot 10: lets the host animate the set by `dt` seconds.
		void Advance(float dt, std::uint64_t context);
		// Virtual slot 11: whether the set has something to apply.
		bool IsActive();

		// Stores one weight at `index` and marks the set changed; an index at or past `count` writes
		// nothing. False when nothing was written.
		bool Store(std::uint32_t index, float weight)
		{
			if (index >= count)
			{
				return false;
			}
			weights[index] = weight;
			applied = 0;
			return true;
		}
	};
	static_assert(offsetof(WeightSet, vtable) == 0x00);
	static_assert(offsetof(WeightSet, weights) == 0x10);
	static_assert(offsetof(WeightSet, count) == 0x18);
	static_assert(offsetof(WeightSet, applied) == 0x1C);
	static_assert(sizeof(WeightSet) == 0x20);

	inline constexpr std::size_t kWeightSetAdvanceSlot = 10;
	inline constexpr std::size_t kWeightSetIsActiveSlot = 11;

	struct FaceAnimationState
	{
		std::uint8_t hostData00[0x18];
		std::uint64_t advanceContext;
		WeightSet expressionSource;
		WeightSet expressionOverride;
		WeightSet modifierOverride;
		WeightSet phonemeOverride;
		WeightSet passThroughInput;
		WeightSet expressionOutput;
		WeightSet modifierSource;
		WeightSet modifierOutput;
		WeightSet phonemeSource;
		WeightSet phonemeOutput;
		std::uint8_t hostSet160[0x20];
		WeightSet passThroughOutput;
		std::uint8_t hostData1A0[0x1C];
		float eyeHeading;
		float eyePitch;
		std::uint8_t hostData1C4[0x10];
		float eyeTargetHeading;
		float eyeTargetPitch;
		std::uint8_t hostData1DC[0x24];
		std::int32_t blinkState;
		float blinkTimer;
		float eyeOffsetTimer;
		float eyeHeadingOffset;
		float eyePitchOffset;
		std::uint8_t hostData214[3];
		std::uint8_t changed;
		std::uint8_t hostData218[2];
		std::uint8_t holdEyesClosed;
		std::uint8_t hostData21B[3];
		std::uint8_t forceChanged;
		std::uint8_t hostData21F;
		RecursiveSpinLock lock;
	};
	static_assert(offsetof(FaceAnimationState, advanceContext) == 0x18);
	static_assert(offsetof(FaceAnimationState, expressionSource) == 0x20);
	static_assert(offsetof(FaceAnimationState, expressionOverride) == 0x40);
	static_assert(offsetof(FaceAnimationState, modifierOverride) == 0x60);
	static_assert(offsetof(FaceAnimationState, phonemeOverride) == 0x80);
	static_assert(offsetof(FaceAnimationState, passThroughInput) == 0xA0);
	static_assert(offsetof(FaceAnimationState, expressionOutput) == 0xC0);
	static_assert(offsetof(FaceAnimationState, modifierSource) == 0xE0);
	static_assert(offsetof(FaceAnimationState, modifierOutput) == 0x100);
	static_assert(offsetof(FaceAnimationState, phonemeSource) == 0x120);
	static_assert(offsetof(FaceAnimationState, phonemeOutput) == 0x140);
	static_assert(offsetof(FaceAnimationState, passThroughOutput) == 0x180);
	static_assert(offsetof(FaceAnimationState, eyeHeading) == 0x1BC);
	static_assert(offsetof(FaceAnimationState, eyePitch) == 0x1C0);
	static_assert(offsetof(FaceAnimationState, eyeTargetHeading) == 0x1D4);
	static_assert(offsetof(FaceAnimationState, eyeTargetPitch) == 0x1D8);
	static_assert(offsetof(FaceAnimationState, blinkState) == 0x200);
	static_assert(offsetof(FaceAnimationState, blinkTimer) == 0x204);
	static_assert(offsetof(FaceAnimationState, eyeOffsetTimer) == 0x208);
	static_assert(offsetof(FaceAnimationState, eyeHeadingOffset) == 0x20C);
	static_assert(offsetof(FaceAnimationState, eyePitchOffset) == 0x210);
	static_assert(offsetof(FaceAnimationState, changed) == 0x217);
	static_assert(offsetof(FaceAnimationState, holdEyesClosed) == 0x21A);
	static_assert(offsetof(FaceAnimationState, forceChanged) == 0x21E);
	static_assert(offsetof(FaceAnimationState, lock) == 0x220);

	// A host reference (an actor): the plug-in only calls its virtual function at slot 99.
	struct HostReference
	{
		void* vtable;

		// Virtual slot 99: the reference's face record, or null when it has none.
		FaceAnimationState* GetFaceAnimationState();
	};
	inline constexpr std::size_t kReferenceFaceSlot = 99;

	// Host function 25977 with the only arguments the plug-in ever passes: (0.0, true, true, true,
	// false). The caller holds the record's lock.
	void ResetFace(FaceAnimationState& state);

	// The reset a player or a script asks for: forceChanged cleared first, so the face stops
	// reporting a change once it is at rest, then the host's reset. The caller holds the lock.
	inline void ResetFaceOnRequest(FaceAnimationState& state)
	{
		state.forceChanged = 0;
		ResetFace(state);
	}
} // namespace Visora
