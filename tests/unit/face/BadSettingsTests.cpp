// Faces under settings far outside their face limits: whatever a player, a script or the game gives
// a number, every weight a face update publishes is finite and within 0 to 1, and the setting keeps
// the value it was given.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "FaceFixture.h"
#include "FakeHost.h"
#include "Settings/HostSettings.h"
#include "Settings/Settings.h"
#include "face/Blink.h"
#include "face/FaceUpdate.h"
#include "settings/SettingsTestSupport.h"

namespace Visora
{
	namespace
	{
		void NoStep(FaceAnimationState*, float) {}
		void NoFinalStep(FaceAnimationState*) {}
		void NoReset(FaceAnimationState*, float, bool, bool, bool, bool) {}

		// A number as the face code may read it: the plug-in's variable and, for the 27 the host
		// mirrors, the host's copy, which the face code reads in its place.
		struct Number
		{
			std::string key;
			float* own;
			float* const* host; // null when the face code reads the plug-in's own variable
		};

		std::vector<Number> EveryNumber()
		{
			std::vector<Number> numbers;
			for (const auto* setting : Settings::SettingsInOrder())
			{
				if (float* const* own = std::get_if<float*>(&setting->second))
				{
					numbers.push_back({setting->first.key, *own, nullptr});
				}
			}
#define VISORA_FIND_HOST_COPY(section, key, slot)                                                            \
	for (Number & number : numbers)                                                                          \
	{                                                                                                        \
		if (number.own == &Settings::key)                                                                    \
		{                                                                                                    \
			number.host = &Settings::HostSettings::key;                                                      \
		}                                                                                                    \
	}
			VISORA_HOST_SETTINGS(VISORA_FIND_HOST_COPY)
#undef VISORA_FIND_HOST_COPY
			return numbers;
		}

		void Give(const Number& number, float value)
		{
			*number.own = value;
			if (number.host != nullptr)
			{
				**number.host = value;
			}
		}

		struct BadValue
		{
			const char* name;
			float value;

			friend void PrintTo(const BadValue& bad, std::ostream* out) { *out << bad.value; }
		};

		class BadSettings : public ::testing::TestWithParam<BadValue>
		{
		protected:
			void SetUp() override
			{
				testing::InstallFakeHost({{HostIds::FaceStepModifiers, testing::AddressOf(&NoStep)},
				                          {HostIds::FaceStepPhonemes, testing::AddressOf(&NoStep)},
				                          {HostIds::FaceStepFinal, testing::AddressOf(&NoFinalStep)},
				                          {HostIds::FaceReset, testing::AddressOf(&NoReset)}});
				ResolveFaceUpdateSteps();
			}
			void TearDown() override { REL::testing::InstallHost(std::nullopt, std::nullopt); }

			// Twelve seconds of a face whose strongest expression changes every 24 frames (drawing new
			// offsets for its emotion at once), whose target sweeps beyond every limit, held with closed
			// eyes for a second, with an update of 0 seconds now and then. The first weight published
			// outside 0 to 1 or not finite, or none.
			static std::string FirstWeightOutOfRange()
			{
				std::srand(11);
				testing::TestFace face;
				auto& state = face.state;
				for (int frame = 0; frame < 720; ++frame)
				{
					if (frame % 24 == 0)
					{
						std::fill_n(state.expressionSource.weights, state.expressionSource.count, 0.0f);
						state.expressionSource.weights[(frame / 24) % 17] = 0.8f;
						state.eyeOffsetTimer = 0.0f;
					}
					state.eyeTargetHeading = 1.2f * std::sin(static_cast<float>(frame) * 0.05f);
					state.eyeTargetPitch = 0.9f * std::cos(static_cast<float>(frame) * 0.037f);
					state.holdEyesClosed = frame >= 400 && frame < 460 ? 1 : 0;
					UpdateFaceAnimation(&state, frame % 97 == 0 ? 0.0f : 1.0f / 60.0f);
					for (const auto* set : {&state.expressionOutput, &state.modifierOutput,
					                        &state.phonemeOutput, &state.passThroughOutput})
					{
						for (std::uint32_t i = 0; i < set->count; ++i)
						{
							const float weight = set->weights[i];
							if (!(weight >= 0.0f && weight <= 1.0f))
							{
								return "frame " + std::to_string(frame) + ": weight " + std::to_string(i) +
								       " of a set of " + std::to_string(set->count) + " is " +
								       std::to_string(weight);
							}
						}
					}
				}
				return "";
			}

			static void ExpectKept(const Number& number, float value)
			{
				EXPECT_EQ(std::bit_cast<std::uint32_t>(*number.own), std::bit_cast<std::uint32_t>(value))
				    << number.key << " keeps the value it was given";
				float got = 0.0f;
				ASSERT_TRUE(Settings::GetFloat(Settings::kEyesMovement, number.key, got) ||
				            Settings::GetFloat(Settings::kBlinking, number.key, got));
				EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(value))
				    << number.key;
			}

			Settings::testing::SettingsGuard _settings;
		};

		TEST_P(BadSettings, NoNumberAloneMakesAFacePublishAWeightOutsideZeroToOne)
		{
			for (const Number& number : EveryNumber())
			{
				testing::HostValues::Fresh();
				const float saved = *number.own;
				Give(number, GetParam().value);
				EXPECT_EQ(FirstWeightOutOfRange(), "") << number.key;
				ExpectKept(number, GetParam().value);
				*number.own = saved;
			}
		}

		TEST_P(BadSettings, NorEveryNumberAtOnce)
		{
			testing::HostValues::Fresh();
			const auto numbers = EveryNumber();
			for (const Number& number : numbers)
			{
				Give(number, GetParam().value);
			}
			EXPECT_EQ(FirstWeightOutOfRange(), "");
			for (const Number& number : numbers)
			{
				ExpectKept(number, GetParam().value);
			}
		}

		// Each minimum far above its maximum, and the other way round.
		TEST_P(BadSettings, NorMinimaAndMaximaFarApart)
		{
			for (const float sign : {1.0f, -1.0f})
			{
				testing::HostValues::Fresh();
				for (const Number& number : EveryNumber())
				{
					const bool minimum = number.key.find("Min") != std::string::npos;
					Give(number, (minimum ? sign : -sign) * std::fabs(GetParam().value));
				}
				EXPECT_EQ(FirstWeightOutOfRange(), "") << (sign > 0 ? "minima above" : "maxima above");
			}
		}

		INSTANTIATE_TEST_SUITE_P(
		    Values, BadSettings,
		    ::testing::Values(BadValue{"NaN", std::numeric_limits<float>::quiet_NaN()},
		                      BadValue{"Infinity", std::numeric_limits<float>::infinity()},
		                      BadValue{"MinusInfinity", -std::numeric_limits<float>::infinity()},
		                      BadValue{"Largest", std::numeric_limits<float>::max()}, BadValue{"Huge", 1e30f},
		                      BadValue{"MinusHuge", -1e30f}, BadValue{"Negative", -5.0f},
		                      BadValue{"Denormal", 1e-40f}, BadValue{"MinusDenormal", -1e-40f},
		                      BadValue{"Zero", 0.0f}, BadValue{"MinusZero", -0.0f}),
		    [](const auto& test) { return std::string(test.param.name); });

		// Within the limits a value is used as it is, bit for bit; beyond them the nearer limit, for a
		// NaN the default.
		TEST(FaceLimits, KeepAValueWithinThemAndTakeTheNearerLimitOrTheDefault)
		{
			constexpr Settings::FaceLimits limits{0.0f, 90.0f, 20.0f};
			const float nan = std::numeric_limits<float>::quiet_NaN();
			const float inf = std::numeric_limits<float>::infinity();
			const struct
			{
				float value;
				float expected;
			} cases[] = {{-0.0f, -0.0f}, {1e-40f, 1e-40f}, {0.0f, 0.0f},   {90.0f, 90.0f}, {28.0f, 28.0f},
			             {-20.0f, 0.0f}, {-1e-40f, 0.0f},  {90.5f, 90.0f}, {1e30f, 90.0f}, {inf, 90.0f},
			             {-inf, 0.0f},   {nan, 20.0f},     {-nan, 20.0f}};
			for (const auto& c : cases)
			{
				EXPECT_EQ(std::bit_cast<std::uint32_t>(Settings::Limited(c.value, limits)),
				          std::bit_cast<std::uint32_t>(c.expected))
				    << c.value;
				EXPECT_EQ(Settings::WithinLimits(c.value, limits),
				          c.value == c.expected && c.value == c.value)
				    << c.value;
			}
		}
	} // namespace
} // namespace Visora
