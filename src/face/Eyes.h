#pragma once

#include <cstddef>

#include "face/FaceAnimationState.h"

namespace Visora
{
	// Moves the eyes towards their target plus the current random offset, limited in speed and
	// range by the host's tracking values, and writes the four look modifiers into `eyes` (when it
	// has them). Held-closed eyes do not move.
	void UpdateEyes(FaceAnimationState& state, float dt, float* eyes, std::size_t count);

	// Runs the offset timer down and, when it runs out, draws a new delay and new offsets for the
	// face's dominant emotion.
	void ChooseEyeOffsets(FaceAnimationState& state, float dt);

	enum class Emotion
	{
		Angry,
		Fear,
		Happy,
		Sad,
		Surprise,
		Puzzled,
		Disgusted,
		Neutral,
		CombatAnger,
		CombatShout,
	};

	// The emotion of the dominant expression of `expressions`: the strictly largest weight,
	// starting from Mood Neutral, so Neutral wins its ties and otherwise the lowest index. An empty
	// set, or one too short to hold Mood Neutral, is Neutral.
	Emotion DominantEmotion(const WeightSet& expressions);
} // namespace Visora
