#include "face/Eyes.h"

#include <algorithm>
#include <array>

#include "Settings/HostSettings.h"
#include "Settings/Settings.h"
#include "face/Random.h"

namespace Visora
{
	namespace
	{
		constexpr float kDegreesToRadians = 0.017453292f;

		namespace S = Settings;
		namespace H = Settings::HostSettings;
		namespace L = Settings::FaceLimitsOf;

		// An emotion's setting as the eyes read it at each draw, within its face limits: the host's
		// copy for the offsets the host keeps, the plug-in's own variable for the others.
		struct Bound
		{
			float* const* host = nullptr;
			const float* own = nullptr;
			Settings::FaceLimits limits;

			float Read() const
			{
				return Settings::Limited(Settings::ReadSetting(host ? **host : *own), limits);
			}
		};

		struct EmotionSettings
		{
			Bound delayMin, delayMax;
			float delayExponent;
			Bound headingMin, headingMax, pitchMin, pitchMax;
			bool coinTosses; // Fear draws each offset only on a coin toss
		};

		// A value the eyes read: the host's copy (through its pointer) or the plug-in's own variable.
		Bound From(float* const& hostCopy, const Settings::FaceLimits& limits)
		{
			return {&hostCopy, nullptr, limits};
		}
		Bound From(const float& own, const Settings::FaceLimits& limits)
		{
			return {nullptr, &own, limits};
		}

		// An emotion's row, each value named once with its limits: its delays are always the plug-in's
		// own, its offsets read from `source`, the host's copies (H) or the plug-in's own (S).
#define VISORA_EMOTION_VALUE(source, key) From(source::key, L::key)
#define VISORA_EMOTION_ROW(emotion, delayExponent, source, coinTosses)                                       \
	{                                                                                                        \
		VISORA_EMOTION_VALUE(S, fEyeOffsetDelayMinEmotion##emotion),                                         \
		    VISORA_EMOTION_VALUE(S, fEyeOffsetDelayMaxEmotion##emotion), delayExponent,                      \
		    VISORA_EMOTION_VALUE(source, fEyeHeadingMinOffsetEmotion##emotion),                              \
		    VISORA_EMOTION_VALUE(source, fEyeHeadingMaxOffsetEmotion##emotion),                              \
		    VISORA_EMOTION_VALUE(source, fEyePitchMinOffsetEmotion##emotion),                                \
		    VISORA_EMOTION_VALUE(source, fEyePitchMaxOffsetEmotion##emotion), coinTosses                     \
	}

		const EmotionSettings& SettingsOf(Emotion emotion)
		{
			// In the order of Emotion.
			static const std::array<EmotionSettings, 10> table{{
			    VISORA_EMOTION_ROW(Angry, 2.0f, H, false),
			    VISORA_EMOTION_ROW(Fear, 1.0f, H, true),
			    VISORA_EMOTION_ROW(Happy, 0.5f, H, false),
			    VISORA_EMOTION_ROW(Sad, 1.0f, H, false),
			    VISORA_EMOTION_ROW(Surprise, 0.5f, S, false),
			    VISORA_EMOTION_ROW(Puzzled, 1.0f, S, false),
			    VISORA_EMOTION_ROW(Disgusted, 1.0f, S, false),
			    VISORA_EMOTION_ROW(Neutral, 2.0f, H, false),
			    VISORA_EMOTION_ROW(CombatAnger, 1.0f, S, false),
			    VISORA_EMOTION_ROW(CombatShout, 1.0f, S, false),
			}};
			return table[static_cast<std::size_t>(emotion)];
		}
#undef VISORA_EMOTION_ROW
#undef VISORA_EMOTION_VALUE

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

		// At most 1: held eyes keep their angle while the limit may have shrunk since they moved.
		float Share(float part, float limit)
		{
			return limit != 0.0f ? std::min(part / limit, 1.0f) : 0.0f;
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

		const auto& emotion = SettingsOf(DominantEmotion(state.expressionOutput));
		// The order of the draws is part of the behaviour: delay, (coin,) heading, (coin,) pitch.
		state.eyeOffsetTimer =
		    RandomInRange(emotion.delayMin.Read(), emotion.delayMax.Read(), emotion.delayExponent);
		const auto draw = [&](const Bound& min, const Bound& max)
		{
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
		const auto tracking = [](const float* value, const Settings::FaceLimits& limits)
		{ return Settings::Limited(Settings::ReadSetting(*value), limits); };
		const float step = dt * tracking(H::fTrackSpeed, L::fTrackSpeed);
		const float headingLimit = tracking(H::fTrackEyeXY, L::fTrackEyeXY) * kDegreesToRadians;
		const float pitchLimit = tracking(H::fTrackEyeZ, L::fTrackEyeZ) * kDegreesToRadians;

		if (!state.holdEyesClosed)
		{
			ChooseEyeOffsets(state, dt);
			state.eyeHeading =
			    Follow(state.eyeHeading, state.eyeTargetHeading + state.eyeHeadingOffset, step, headingLimit);
			state.eyePitch =
			    Follow(state.eyePitch, state.eyeTargetPitch + state.eyePitchOffset, step, pitchLimit);
		}

		if (count > Index(Modifier::LookUp))
		{
			const float heading = state.eyeHeading;
			const float pitch = state.eyePitch;
			eyes[Index(Modifier::LookLeft)] = heading < 0.0f ? Share(-heading, headingLimit) : 0.0f;
			eyes[Index(Modifier::LookRight)] = heading >= 0.0f ? Share(heading, headingLimit) : 0.0f;
			eyes[Index(Modifier::LookDown)] = pitch < 0.0f ? Share(-pitch, pitchLimit) : 0.0f;
			eyes[Index(Modifier::LookUp)] = pitch >= 0.0f ? Share(pitch, pitchLimit) : 0.0f;
		}
	}
} // namespace Visora
