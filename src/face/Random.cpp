/*
 * Turns one generator draw into a fraction, then shapes and scales it into a range.
 */
#include "face/Random.h"

#include <cmath>

#include "platform/Random.h"

namespace Visora
{
	float RandomFraction()
	{
		return static_cast<float>(platform::Rand15()) / 32767.0f;
	}

	// An exponent above 1 crowds results towards `min`: from 2 to 6 with exponent 2, a fraction
	// near 0.5 gives about 3, not 4.
	float RandomInRange(float min, float max, float exponent)
	{
		return min + (max - min) * std::pow(RandomFraction(), exponent);
	}
} // namespace Visora
