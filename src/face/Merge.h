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

	// The merges and the compare fused, at counts known when compiling: four elements at a time, each
	// read once from every layer, the winner kept in `work` and compared with the output in the same
	// pass. The same bits as the passes above in their order: a select copies bits, and the compare
	// is the same IEEE subtraction and ordered less-than. Written out, because not every compiler
	// fuses the passes by itself (clang, which builds the DLL, keeps one for each), and inline, since
	// a call costs the Windows build the save of the vector registers it uses. Each returns whether
	// any element moved.
	namespace fused
	{
		using Floats = float __attribute__((vector_size(16)));
		using Mask = std::int32_t __attribute__((vector_size(16)));
		constexpr std::size_t kWidth = 4;

		inline Floats Load(const float* at)
		{
			Floats value;
			std::memcpy(&value, at, sizeof value);
			return value;
		}
		inline void Store(float* at, Floats value)
		{
			std::memcpy(at, &value, sizeof value);
		}
		// Where `take` is set, `a`'s bits, elsewhere `b`'s.
		inline Floats Select(Mask take, Floats a, Floats b)
		{
			return reinterpret_cast<Floats>((take & reinterpret_cast<Mask>(a)) |
			                                (~take & reinterpret_cast<Mask>(b)));
		}
		// Set where the element is not 0 of either sign (a NaN is not).
		inline Mask NonZero(Floats value)
		{
			return value != Floats{};
		}
		// Set where NearlyEqual fails.
		inline Mask Moved(Floats a, Floats b)
		{
			const Floats difference = a - b;
			const Floats magnitude =
			    reinterpret_cast<Floats>(reinterpret_cast<Mask>(difference) & 0x7FFFFFFF);
			return ~(magnitude < kChangeTolerance);
		}
		inline bool Any(Mask mask)
		{
			return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
		}
		// A float read on its own. Values stored one by one just before (the blink's and the eyes')
		// and read back as one vector would wait until every store has reached the cache; read one
		// by one, each comes straight from its store.
		[[gnu::always_inline]] inline float ReadAlone(const float& stored)
		{
			float value = stored;
			asm("" : "+x"(value));
			return value;
		}
	} // namespace fused

	// AnyMoved over a count known when compiling, a multiple of four.
	template <std::size_t N> [[gnu::always_inline]] inline bool AnyMovedAt(const float* a, const float* b)
	{
		using namespace fused;
		static_assert(N % kWidth == 0);
		Mask moved{};
		for (std::size_t i = 0; i < N; i += kWidth)
		{
			moved |= Moved(Load(a + i), Load(b + i));
		}
		return Any(moved);
	}

	// Expressions and phonemes: the override's non-zero element, else the source's.
	template <std::size_t N>
	[[gnu::always_inline]] inline bool MergeOverSourceAndCompare(const float* source, const float* overrides,
	                                                             const float* output, float* work)
	{
		using namespace fused;
		Mask moved{};
		std::size_t i = 0;
		for (; i + kWidth <= N; i += kWidth)
		{
			const Floats o = Load(overrides + i);
			const Floats w = Select(NonZero(o), o, Load(source + i));
			moved |= Moved(w, Load(output + i));
			Store(work + i, w);
		}
		bool tail = false;
		if constexpr (N % kWidth != 0)
		{
			for (; i < N; ++i)
			{
				const float o = overrides[i];
				work[i] = o != 0.0f ? o : source[i];
				tail |= !NearlyEqual(work[i], output[i]);
			}
		}
		return Any(moved) || tail;
	}

	// Modifiers: the blink's two weights (BlinkLeft, BlinkRight) over zeros, MergeModifiers of the
	// source, the eyes' look block (`eyes` holds it at its indices) when any of it is non-zero,
	// MergeModifiers of the override. Outside the look block an element takes the last non-zero
	// layer; inside it, the block comes whole from the last layer that sets any of it.
	template <std::size_t N>
	[[gnu::always_inline]] inline bool MergeModifiersAndCompare(const float* blink, const float* source,
	                                                            const float* eyes, const float* overrides,
	                                                            const float* output, float* work)
	{
		using namespace fused;
		static_assert(Index(Modifier::BlinkLeft) == 0 && Index(Modifier::BlinkRight) == 1);
		static_assert(kLookFirst % kWidth == 0 && kLookCount == kWidth && N > kLookLast,
		              "four elements at a time, the look block one of them");
		Mask moved{};
		const auto layered = [&](std::size_t i, Floats under)
		{
			const Floats s = Load(source + i);
			const Floats o = Load(overrides + i);
			const Floats w = Select(NonZero(o), o, Select(NonZero(s), s, under));
			moved |= Moved(w, Load(output + i));
			Store(work + i, w);
		};
		layered(0, Floats{ReadAlone(blink[0]), ReadAlone(blink[1]), 0.0f, 0.0f});
		for (std::size_t i = kWidth; i < kLookFirst; i += kWidth)
		{
			layered(i, Floats{});
		}
		{
			const Floats s = Load(source + kLookFirst);
			const Floats e{ReadAlone(eyes[kLookFirst]), ReadAlone(eyes[kLookFirst + 1]),
			               ReadAlone(eyes[kLookFirst + 2]), ReadAlone(eyes[kLookFirst + 3])};
			const Floats o = Load(overrides + kLookFirst);
			Floats w = Any(NonZero(s)) ? s : Floats{};
			w = Any(NonZero(e)) ? e : w;
			w = Any(NonZero(o)) ? o : w;
			moved |= Moved(w, Load(output + kLookFirst));
			Store(work + kLookFirst, w);
		}
		std::size_t i = kLookFirst + kWidth;
		for (; i + kWidth <= N; i += kWidth)
		{
			layered(i, Floats{});
		}
		bool tail = false;
		if constexpr (N % kWidth != 0)
		{
			for (; i < N; ++i)
			{
				const float s = source[i];
				const float o = overrides[i];
				work[i] = o != 0.0f ? o : s != 0.0f ? s : 0.0f;
				tail |= !NearlyEqual(work[i], output[i]);
			}
		}
		return Any(moved) || tail;
	}
} // namespace Visora
