/*
 * Moves a face's eyes towards their target plus a random offset and writes the result as the four
 * Look weights. UpdateEyes drives the rest: when the offset timer runs out, ChooseEyeOffsets takes
 * the ranges of the strongest expression's emotion and draws a new wait and new offsets. Both
 * angles then follow their goals by a bounded step and stay within the track limits. Angles,
 * offsets and timer live in the face record, so each update continues from the last.
 */
#include "face/Eyes.h"

#include <array>

#include "Settings/HostSettings.h"
#include "Settings/Settings.h"
#include "face/Random.h"

namespace Visora
{
	namespace
	{
		constexpr float kDegreesToRadians = 0.017453292f;

		// A bound of an eye offset: the host's copy for the emotions whose offsets the host keeps,
		// the plug-in's own variable for the others; read at each draw.
		struct Bound
		{
			// One of the two pointers is set. This one holds the address of the host pointer
			// variable, so each read follows the pointer as it is then.
			float* const* host = nullptr;
			const float* own = nullptr;

			float Read() const { return Settings::ReadSetting(host ? **host : *own); }
		};

		struct EmotionSettings
		{
			const float* delayMin;
			const float* delayMax;
			float delayExponent;
			Bound headingMin, headingMax, pitchMin, pitchMax;
			bool coinTosses; // Fear draws each offset only on a coin toss
		};

		namespace S = Settings;
		namespace H = Settings::HostSettings;

		// Keeps the address of its argument, which must therefore be a variable that outlives the
		// table, not a temporary.
		Bound Host(float* const& pointer)
		{
			return {&pointer, nullptr};
		}
		Bound Own(const float& value)
		{
			return {nullptr, &value};
		}

		const EmotionSettings& SettingsOf(Emotion emotion)
		{
			// The emotion's value is the row number and is not checked, so the rows must stand in
			// the order of the enum, one for each value.
			static const std::array<EmotionSettings, 10> table{{
			    {&S::fEyeOffsetDelayMinEmotionAngry, &S::fEyeOffsetDelayMaxEmotionAngry, 2.0f,
			     Host(H::fEyeHeadingMinOffsetEmotionAngry), Host(H::fEyeHeadingMaxOffsetEmotionAngry),
			     Host(H::fEyePitchMinOffsetEmotionAngry), Host(H::fEyePitchMaxOffsetEmotionAngry), false},
			    {&S::fEyeOffsetDelayMinEmotionFear, &S::fEyeOffsetDelayMaxEmotionFear, 1.0f,
			     Host(H::fEyeHeadingMinOffsetEmotionFear), Host(H::fEyeHeadingMaxOffsetEmotionFear),
			     Host(H::fEyePitchMinOffsetEmotionFear), Host(H::fEyePitchMaxOffsetEmotionFear), true},
			    {&S::fEyeOffsetDelayMinEmotionHappy, &S::fEyeOffsetDelayMaxEmotionHappy, 0.5f,
			     Host(H::fEyeHeadingMinOffsetEmotionHappy), Host(H::fEyeHeadingMaxOffsetEmotionHappy),
			     Host(H::fEyePitchMinOffsetEmotionHappy), Host(H::fEyePitchMaxOffsetEmotionHappy), false},
			    {&S::fEyeOffsetDelayMinEmotionSad, &S::fEyeOffsetDelayMaxEmotionSad, 1.0f,
			     Host(H::fEyeHeadingMinOffsetEmotionSad), Host(H::fEyeHeadingMaxOffsetEmotionSad),
			     Host(H::fEyePitchMinOffsetEmotionSad), Host(H::fEyePitchMaxOffsetEmotionSad), false},
			    {&S::fEyeOffsetDelayMinEmotionSurprise, &S::fEyeOffsetDelayMaxEmotionSurprise, 0.5f,
			     Own(S::fEyeHeadingMinOffsetEmotionSurprise), Own(S::fEyeHeadingMaxOffsetEmotionSurprise),
			     Own(S::fEyePitchMinOffsetEmotionSurprise), Own(S::fEyePitchMaxOffsetEmotionSurprise), false},
			    {&S::fEyeOffsetDelayMinEmotionPuzzled, &S::fEyeOffsetDelayMaxEmotionPuzzled, 1.0f,
			     Own(S::fEyeHeadingMinOffsetEmotionPuzzled), Own(S::fEyeHeadingMaxOffsetEmotionPuzzled),
			     Own(S::fEyePitchMinOffsetEmotionPuzzled), Own(S::fEyePitchMaxOffsetEmotionPuzzled), false},
			    {&S::fEyeOffsetDelayMinEmotionDisgusted, &S::fEyeOffsetDelayMaxEmotionDisgusted, 1.0f,
			     Own(S::fEyeHeadingMinOffsetEmotionDisgusted), Own(S::fEyeHeadingMaxOffsetEmotionDisgusted),
			     Own(S::fEyePitchMinOffsetEmotionDisgusted), Own(S::fEyePitchMaxOffsetEmotionDisgusted),
			     false},
			    {&S::fEyeOffsetDelayMinEmotionNeutral, &S::fEyeOffsetDelayMaxEmotionNeutral, 2.0f,
			     Host(H::fEyeHeadingMinOffsetEmotionNeutral), Host(H::fEyeHeadingMaxOffsetEmotionNeutral),
			     Host(H::fEyePitchMinOffsetEmotionNeutral), Host(H::fEyePitchMaxOffsetEmotionNeutral), false},
			    {&S::fEyeOffsetDelayMinEmotionCombatAnger, &S::fEyeOffsetDelayMaxEmotionCombatAnger, 1.0f,
			     Own(S::fEyeHeadingMinOffsetEmotionCombatAnger),
			     Own(S::fEyeHeadingMaxOffsetEmotionCombatAnger), Own(S::fEyePitchMinOffsetEmotionCombatAnger),
			     Own(S::fEyePitchMaxOffsetEmotionCombatAnger), false},
			    {&S::fEyeOffsetDelayMinEmotionCombatShout, &S::fEyeOffsetDelayMaxEmotionCombatShout, 1.0f,
			     Own(S::fEyeHeadingMinOffsetEmotionCombatShout),
			     Own(S::fEyeHeadingMaxOffsetEmotionCombatShout), Own(S::fEyePitchMinOffsetEmotionCombatShout),
			     Own(S::fEyePitchMaxOffsetEmotionCombatShout), false},
			}};
			return table[static_cast<std::size_t>(emotion)];
		}

		// Expression index to emotion: dialogue, mood, then the two combat expressions.
		constexpr std::array<Emotion, 17> kEmotionOfExpression{
		    Emotion::Angry,      Emotion::Fear,    Emotion::Happy,     Emotion::Sad,
		    Emotion::Surprise,   Emotion::Puzzled, Emotion::Disgusted, Emotion::Neutral,
		    Emotion::Angry,      Emotion::Fear,    Emotion::Happy,     Emotion::Sad,
		    Emotion::Surprise,   Emotion::Puzzled, Emotion::Disgusted, Emotion::CombatAnger,
		    Emotion::CombatShout};

		// One step towards the target, then inside the limit.
		float Follow(float angle, float target, float step, float limit)
		{
			// A target within one step is taken exactly, so the angle does not swing around it:
			// with a step of 0.05, an angle of 0.10 goes to 0.15 for a target of 0.30, but
			// straight to 0.12 for a target of 0.12.
			if (target > angle + step)
			{
				angle += step;
			}
			else if (target < angle - step)
			{
				angle -= step;
			}
			else
			{
				angle = target;
			}
			if (angle > limit)
			{
				angle = limit;
			}
			else if (angle < -limit)
			{
				angle = -limit;
			}
			return angle;
		}

		float Share(float part, float limit)
		{
			// A zero limit leaves no room to move, so the share is 0 and nothing is divided.
			return limit != 0.0f ? part / limit : 0.0f;
		}
	} // namespace

	Emotion DominantEmotion(const WeightSet& expressions)
	{
		constexpr std::size_t neutral = Index(Expression::MoodNeutral);
		// Without this the search would start from a neutral weight the set does not hold.
		if (expressions.count <= neutral)
		{
			return Emotion::Neutral;
		}
		// Starting at neutral with a strict comparison lets neutral win ties, as on a face whose
		// weights are all 0. Between other equals the lower index wins: 0.4 at both 2 and 8 over a
		// neutral 0.1 gives 2, Happy.
		std::size_t best = neutral;
		for (std::size_t i = 0; i < expressions.count; ++i)
		{
			if (expressions.weights[i] > expressions.weights[best])
			{
				best = i;
			}
		}
		return best < kEmotionOfExpression.size() ? kEmotionOfExpression[best] : Emotion::Neutral;
	}

	void ChooseEyeOffsets(FaceAnimationState& state, float dt)
	{
		float t = state.eyeOffsetTimer - dt;
		if (t < 0.0f)
		{
			t = 0.0f;
		}
		state.eyeOffsetTimer = t;
		if (t != 0.0f)
		{
			return;
		}

		// The expression is looked at only when a wait ends, so a change of mood reaches the
		// offsets with the next draw.
		const auto& emotion = SettingsOf(DominantEmotion(state.expressionOutput));
		// The order of the draws is part of the behaviour: delay, (coin,) heading, (coin,) pitch.
		state.eyeOffsetTimer = RandomInRange(*emotion.delayMin, *emotion.delayMax, emotion.delayExponent);
		const auto draw = [&](const Bound& min, const Bound& max)
		{
			// A lost toss gives offset 0 without drawing from the range, so Fear's number of draws
			// varies.
			if (emotion.coinTosses && !(RandomFraction() > 0.5f))
			{
				return 0.0f;
			}
			return RandomInRange(min.Read(), max.Read(), 1.0f);
		};
		state.eyeHeadingOffset = draw(emotion.headingMin, emotion.headingMax);
		state.eyePitchOffset = draw(emotion.pitchMin, emotion.pitchMax);
	}

	void UpdateEyes(FaceAnimationState& state, float dt, float* eyes, std::size_t count)
	{
		namespace H = Settings::HostSettings;
		const float step = dt * Settings::ReadSetting(*H::fTrackSpeed);
		const float headingLimit = Settings::ReadSetting(*H::fTrackEyeXY) * kDegreesToRadians;
		const float pitchLimit = Settings::ReadSetting(*H::fTrackEyeZ) * kDegreesToRadians;

		// Held-closed eyes keep their timer, offsets and angles frozen; the weights below are
		// still written, from the last angles.
		if (!state.holdEyesClosed)
		{
			ChooseEyeOffsets(state, dt);
			state.eyeHeading =
			    Follow(state.eyeHeading, state.eyeTargetHeading + state.eyeHeadingOffset, step, headingLimit);
			state.eyePitch =
			    Follow(state.eyePitch, state.eyeTargetPitch + state.eyePitchOffset, step, pitchLimit);
		}

		// LookUp has the highest index of the four, so this one test covers them all.
		if (count > Index(Modifier::LookUp))
		{
			const float heading = state.eyeHeading;
			const float pitch = state.eyePitch;
			// The sign picks one weight of each pair and the other becomes 0: a heading of -0.1
			// with a limit of 0.4 gives LookLeft 0.25 and LookRight 0.
			eyes[Index(Modifier::LookLeft)] = heading < 0.0f ? Share(-heading, headingLimit) : 0.0f;
			eyes[Index(Modifier::LookRight)] = heading >= 0.0f ? Share(heading, headingLimit) : 0.0f;
			eyes[Index(Modifier::LookDown)] = pitch < 0.0f ? Share(-pitch, pitchLimit) : 0.0f;
			eyes[Index(Modifier::LookUp)] = pitch >= 0.0f ? Share(pitch, pitchLimit) : 0.0f;
		}
	}
} // namespace Visora
