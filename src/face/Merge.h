#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
	// A select per element rather than a branch, so the loop vectorises.
	inline void MergeNonZero(const float* source, std::size_t n, float* work)
	{
		for (std::size_t i = 0; i < n; ++i)
		{
			const float s = source[i];
			work[i] = s != 0.0f ? s : work[i];
		}
	}

	constexpr std::size_t kLookFirst = Index(Modifier::LookDown);
	constexpr std::size_t kLookLast = Index(Modifier::LookUp);
	constexpr std::size_t kLookCount = kLookLast - kLookFirst + 1;
	static_assert(kLookCount == 4, "the look block is read as four elements");

	// The look block rule on its own: when any of `look` (LookDown, LookLeft, LookRight, LookUp) is
	// non-zero, all four replace the work array's, zeros included. One test for the block and one
	// four-element copy, which lines up with the vector stores of the merge before it.
	inline void MergeLookBlock(const float* look, float* work)
	{
		const bool any = (look[0] != 0.0f) | (look[1] != 0.0f) | (look[2] != 0.0f) | (look[3] != 0.0f);
		if (any)
		{
			std::memcpy(work + kLookFirst, look, kLookCount * sizeof(float));
		}
	}

	// MergeNonZero, then the look block (LookDown, LookLeft, LookRight, LookUp) as a whole: a
	// source that sets one eye direction sets all four, so two sources never mix.
	inline void MergeModifiers(const float* source, std::size_t n, float* work)
	{
		MergeNonZero(source, n, work);
		if (n > kLookLast)
		{
			MergeLookBlock(source + kLookFirst, work);
		}
	}

	// Whether any of the first `n` elements of `a` and `b` really differ (NearlyEqual fails, so a
	// NaN always differs). The whole range is compared without an early exit, so it vectorises.
	inline bool AnyMoved(const float* a, const float* b, std::size_t n)
	{
		// An integer accumulator: a bool one keeps GCC from vectorising the reduction.
		std::uint32_t moved = 0;
		for (std::size_t i = 0; i < n; ++i)
		{
			moved |= NearlyEqual(a[i], b[i]) ? 0u : 1u;
		}
		return moved != 0;
	}

	// Rewrites `output` with the whole work array, clears its `applied` and marks the record changed.
	inline void Rewrite(FaceAnimationState& state, const float* work, std::size_t length, WeightSet& output)
	{
		std::copy_n(work, length, output.weights);
		output.applied = 0;
		state.changed = 1;
	}

	// Rewrites `output` when any element really moved; writes nothing when nothing moved.
	inline void Publish(FaceAnimationState& state, const float* work, std::size_t length, WeightSet& output)
	{
		if (AnyMoved(work, output.weights, length))
		{
			Rewrite(state, work, length, output);
		}
	}

	// The merges and the compare fused, at counts known when compiling: each element is read once
	// from every layer, the winner kept in `work` and compared with the output in the same pass.
	// The same bits as the passes above in their order; not every compiler fuses those by itself
	// (clang, which builds the DLL, keeps one pass for each). Each returns whether any element moved.

	// Expressions and phonemes: the override's non-zero element, else the source's.
	template <std::size_t N>
	inline bool MergeOverSourceAndCompare(const float* source, const float* overrides, const float* output,
	                                      float* work)
	{
		std::uint32_t moved = 0;
		for (std::size_t i = 0; i < N; ++i)
		{
			// Both read before the select: a read inside it is conditional, and keeps the loop scalar.
			const float s = source[i];
			const float o = overrides[i];
			const float w = o != 0.0f ? o : s;
			moved |= NearlyEqual(w, output[i]) ? 0u : 1u;
			work[i] = w;
		}
		return moved != 0;
	}

	// Whether any of the look block's four elements is non-zero (a NaN is).
	inline bool AnyLook(const float* set)
	{
		const float* look = set + kLookFirst;
		return (look[0] != 0.0f) | (look[1] != 0.0f) | (look[2] != 0.0f) | (look[3] != 0.0f);
	}

	// Modifiers over the layer already in `work` (the blink): MergeModifiers of the source, the eyes'
	// look block (`eyes` holds it at its indices) when any of it is non-zero, MergeModifiers of the
	// override. Outside the look block an element takes the last non-zero layer; inside it, the
	// block comes whole from the last layer that sets any of it.
	template <std::size_t N>
	inline bool MergeModifiersAndCompare(const float* source, const float* eyes, const float* overrides,
	                                     const float* output, float* work)
	{
		static_assert(N > kLookLast, "the look block lies inside the set");
		std::uint32_t moved = 0;
		const auto element = [&](std::size_t i)
		{
			float w = work[i];
			const float s = source[i];
			w = s != 0.0f ? s : w;
			const float o = overrides[i];
			w = o != 0.0f ? o : w;
			moved |= NearlyEqual(w, output[i]) ? 0u : 1u;
			work[i] = w;
		};
		for (std::size_t i = 0; i < kLookFirst; ++i)
		{
			element(i);
		}
		const bool sourceLook = AnyLook(source);
		const bool eyesLook = AnyLook(eyes);
		const bool overrideLook = AnyLook(overrides);
		for (std::size_t i = kLookFirst; i <= kLookLast; ++i)
		{
			const float s = source[i];
			const float e = eyes[i];
			const float o = overrides[i];
			float w = work[i];
			w = sourceLook ? s : w;
			w = eyesLook ? e : w;
			w = overrideLook ? o : w;
			moved |= NearlyEqual(w, output[i]) ? 0u : 1u;
			work[i] = w;
		}
		for (std::size_t i = kLookLast + 1; i < N; ++i)
		{
			element(i);
		}
		return moved != 0;
	}
} // namespace Visora
