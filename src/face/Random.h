#pragma once

namespace Visora
{
	// min + (max - min) * (rand() / 32767)^exponent, one draw of the C library's generator.
	float RandomInRange(float min, float max, float exponent);

	// One draw as a fraction: rand() / 32767, in 0.0 to 1.0.
	float RandomFraction();
} // namespace Visora
