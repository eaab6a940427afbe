#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "face/FaceAnimationState.h"

// How a face update merges its input sets and publishes its outputs.
namespace Visora
{
	inline constexpr float kChangeTolerance = 0.0001f;

	// |a - b| < 0.0001; a NaN on either side is never nearly equal.
	inline bool NearlyEqual(float a, float b)
	{
		return std::fabs(a - b) < kChangeTolerance;
	}

	// Non-zero source elements replace the work array's (a NaN counts as non-zero, -0.0 as zero).
	inline void MergeNonZero(const float* source, std::size_t n, float* work)
	{
		for (std::size_t i = 0; i < n; ++i)
		{
			if (source[i] != 0.0f)
			{
				work[i] = source[i];
			}
		}
	}

	// MergeNonZero, then the look block (LookDown, LookLeft, LookRight, LookUp) as a whole: a
	// source that sets one eye direction sets all four, so two sources never mix.
	inline void MergeModifiers(const float* source, std::size_t n, float* work)
	{
		MergeNonZero(source, n, work);
		constexpr std::size_t first = Index(Modifier::LookDown);
		constexpr std::size_t last = Index(Modifier::LookUp);
		if (n <= last)
		{
			return;
		}
		for (std::size_t i = first; i <= last; ++i)
		{
			if (source[i] != 0.0f)
			{
				for (std::size_t j = first; j <= last; ++j)
				{
					work[j] = source[j];
				}
				return;
			}
		}
	}

	// Rewrites `output` with the whole work array at the first element that really moved, clears
	// its `applied` and marks the record changed; writes nothing when nothing moved.
	inline void Publish(FaceAnimationState& state, const float* work, std::size_t length, WeightSet& output)
	{
		for (std::size_t i = 0; i < length; ++i)
		{
			if (!NearlyEqual(work[i], output.weights[i]))
			{
				std::copy_n(work, length, output.weights);
				output.applied = 0;
				state.changed = 1;
				return;
			}
		}
	}
} // namespace Visora
