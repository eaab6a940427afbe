#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <vector>

#include "Settings/HostSettings.h"
#include "face/FaceAnimationState.h"
#include "platform/Random.h"

// A face record with host-like weight sets and the host's timing and tracking values, for tests
// that run the face code outside the host.
namespace Visora::testing
{
	// The host's values that the blink and eye steps read, pointed at by the host settings.
	struct HostValues
	{
		float blinkDownTime = 0.04f;
		float blinkUpTime = 0.14f;
		float blinkDelayMin = 0.5f;
		float blinkDelayMax = 8.0f;
		float trackSpeed = 5.0f;
		float trackEyeXY = 28.0f;
		float trackEyeZ = 20.0f;
		std::array<float, 20> emotionBounds{}; // Angry, Happy, Sad, Fear, Neutral: HMin HMax PMin PMax

		// The one set of values the host settings point at, back at the host's defaults.
		static HostValues& Fresh()
		{
			static HostValues values;
			values = HostValues{};
			values.Point();
			return values;
		}

		void Point()
		{
			namespace H = Settings::HostSettings;
			H::fBlinkDownTime = &blinkDownTime;
			H::fBlinkUpTime = &blinkUpTime;
			H::fBlinkDelayMin = &blinkDelayMin;
			H::fBlinkDelayMax = &blinkDelayMax;
			H::fTrackSpeed = &trackSpeed;
			H::fTrackEyeXY = &trackEyeXY;
			H::fTrackEyeZ = &trackEyeZ;
			float** bounds[20]{&H::fEyeHeadingMinOffsetEmotionAngry,   &H::fEyeHeadingMaxOffsetEmotionAngry,
			                   &H::fEyePitchMinOffsetEmotionAngry,     &H::fEyePitchMaxOffsetEmotionAngry,
			                   &H::fEyeHeadingMinOffsetEmotionHappy,   &H::fEyeHeadingMaxOffsetEmotionHappy,
			                   &H::fEyePitchMinOffsetEmotionHappy,     &H::fEyePitchMaxOffsetEmotionHappy,
			                   &H::fEyeHeadingMinOffsetEmotionSad,     &H::fEyeHeadingMaxOffsetEmotionSad,
			                   &H::fEyePitchMinOffsetEmotionSad,       &H::fEyePitchMaxOffsetEmotionSad,
			                   &H::fEyeHeadingMinOffsetEmotionFear,    &H::fEyeHeadingMaxOffsetEmotionFear,
			                   &H::fEyePitchMinOffsetEmotionFear,      &H::fEyePitchMaxOffsetEmotionFear,
			                   &H::fEyeHeadingMinOffsetEmotionNeutral, &H::fEyeHeadingMaxOffsetEmotionNeutral,
			                   &H::fEyePitchMinOffsetEmotionNeutral,   &H::fEyePitchMaxOffsetEmotionNeutral};
			for (std::size_t i = 0; i < 20; ++i)
			{
				*bounds[i] = &emotionBounds[i];
			}
		}

		// Heading min/max and pitch min/max of one of the host's five emotions.
		void SetBounds(std::size_t emotion, float headingMin, float headingMax, float pitchMin,
		               float pitchMax)
		{
			emotionBounds[emotion * 4 + 0] = headingMin;
			emotionBounds[emotion * 4 + 1] = headingMax;
			emotionBounds[emotion * 4 + 2] = pitchMin;
			emotionBounds[emotion * 4 + 3] = pitchMax;
		}
		static constexpr std::size_t kAngry = 0, kHappy = 1, kSad = 2, kFear = 3, kNeutral = 4;
	};

	// What a test's weight set answers to the update's virtual calls, and what it saw.
	struct SetBehaviour
	{
		bool active = false;
		int advanceCalls = 0;
		int isActiveCalls = 0;
		float lastDt = 0.0f;
		std::uint64_t lastContext = 0;
	};

	// A face record whose eleven weight sets have host-like tables: slot 10 Advance, slot 11
	// IsActive, every other slot a failure.
	struct TestFace
	{
		FaceAnimationState state{};
		std::map<const WeightSet*, std::vector<float>> storage;
		static inline std::map<const WeightSet*, SetBehaviour> behaviours;

		explicit TestFace(std::size_t expressions = 17, std::size_t modifiers = 17, std::size_t phonemes = 16,
		                  std::size_t passThrough = 8)
		{
			behaviours.clear();
			Resize(state.expressionSource, expressions);
			Resize(state.expressionOverride, expressions);
			Resize(state.expressionOutput, expressions);
			Resize(state.modifierSource, modifiers);
			Resize(state.modifierOverride, modifiers);
			Resize(state.modifierOutput, modifiers);
			Resize(state.phonemeSource, phonemes);
			Resize(state.phonemeOverride, phonemes);
			Resize(state.phonemeOutput, phonemes);
			Resize(state.passThroughInput, passThrough);
			Resize(state.passThroughOutput, passThrough);
		}
		TestFace(const TestFace&) = delete;
		TestFace& operator=(const TestFace&) = delete;

		void Resize(WeightSet& set, std::size_t count, float value = 0.0f)
		{
			auto& weights = storage[&set];
			weights.assign(count, value);
			set.vtable = const_cast<void**>(Table());
			set.weights = count ? weights.data() : nullptr;
			set.count = static_cast<std::uint32_t>(count);
			set.applied = 1;
		}

		static SetBehaviour& Of(const WeightSet& set) { return behaviours[&set]; }
		static std::vector<float> Weights(const WeightSet& set)
		{
			return {set.weights, set.weights + set.count};
		}

	private:
		static void Advance(WeightSet* self, float dt, std::uint64_t context)
		{
			auto& b = Of(*self);
			++b.advanceCalls;
			b.lastDt = dt;
			b.lastContext = context;
		}
		static bool IsActive(WeightSet* self)
		{
			auto& b = Of(*self);
			++b.isActiveCalls;
			return b.active;
		}
		static void WrongSlot() { ADD_FAILURE() << "a weight set slot other than 10 or 11 was called"; }

		static void* const* Table()
		{
			static void* table[16]{};
			for (auto& slot : table)
			{
				slot = reinterpret_cast<void*>(&WrongSlot);
			}
			table[10] = reinterpret_cast<void*>(&Advance);
			table[11] = reinterpret_cast<void*>(&IsActive);
			return table;
		}
	};

	// Replays the draws the face code makes from the C library's generator after `srand(seed)`.
	inline std::vector<float> Fractions(unsigned seed, std::size_t count)
	{
		std::srand(seed);
		std::vector<float> draws;
		for (std::size_t i = 0; i < count; ++i)
		{
			draws.push_back(static_cast<float>(platform::Rand15()) / 32767.0f);
		}
		std::srand(seed);
		return draws;
	}
} // namespace Visora::testing
