#pragma once

#include <cmath>
#include <cstdint>

// Weights travel as integer percent at the console and the script interfaces: 100 is a weight of 1.
namespace Visora
{
	// In: the percent divided by 100 in single precision, clamped to 0 to 1.
	inline float WeightFromPercent(std::int32_t percent)
	{
		const float weight = static_cast<float>(percent) / 100.0f;
		return weight > 1.0f ? 1.0f : (weight < 0.0f ? 0.0f : weight);
	}

	// Out: the weight times 100 in single precision, rounded with halves away from zero as lroundf
	// does. A product that is not finite or does not fit the host's 32-bit long gives 0.
	inline std::int32_t PercentFromWeight(float weight)
	{
		const float percent = weight * 100.0f;
		if (!(percent >= -2147483648.0f && percent < 2147483648.0f))
		{
			return 0;
		}
		return static_cast<std::int32_t>(std::lround(percent));
	}
} // namespace Visora
