// The merge and compare steps against element-by-element versions with an early exit, bit for bit,
// over values that tell the two apart if they drift: NaNs with payloads and signs, both zeros,
// infinities, denormals and values at the tolerance.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "face/Merge.h"

namespace Visora
{
	namespace
	{
		void ReferenceMergeNonZero(const float* source, std::size_t n, float* work)
		{
			for (std::size_t i = 0; i < n; ++i)
			{
				if (source[i] != 0.0f)
				{
					work[i] = source[i];
				}
			}
		}

		void ReferenceMergeModifiers(const float* source, std::size_t n, float* work)
		{
			ReferenceMergeNonZero(source, n, work);
			if (n <= kLookLast)
			{
				return;
			}
			for (std::size_t i = kLookFirst; i <= kLookLast; ++i)
			{
				if (source[i] != 0.0f)
				{
					for (std::size_t j = kLookFirst; j <= kLookLast; ++j)
					{
						work[j] = source[j];
					}
					return;
				}
			}
		}

		bool ReferenceAnyMoved(const float* a, const float* b, std::size_t n)
		{
			for (std::size_t i = 0; i < n; ++i)
			{
				if (!(std::fabs(a[i] - b[i]) < 0.0001f))
				{
					return true;
				}
			}
			return false;
		}

		std::vector<std::uint32_t> Bits(const std::vector<float>& values)
		{
			std::vector<std::uint32_t> bits;
			for (float v : values)
			{
				bits.push_back(std::bit_cast<std::uint32_t>(v));
			}
			return bits;
		}

		// Mostly zeros, as real sets are, so the look block and "nothing moved" both come up.
		std::vector<float> Draw(std::mt19937& random, std::size_t n)
		{
			static const float palette[] = {
			    0.0f,
			    -0.0f,
			    0.0f,
			    0.0f,
			    std::numeric_limits<float>::quiet_NaN(),
			    -std::numeric_limits<float>::quiet_NaN(),
			    std::bit_cast<float>(0x7F800001u), // a signalling NaN
			    std::bit_cast<float>(0x7FC12345u), // a NaN with a payload
			    std::numeric_limits<float>::infinity(),
			    -std::numeric_limits<float>::infinity(),
			    std::numeric_limits<float>::denorm_min(),
			    0.0001f,
			    0.0000999f,
			    0.5f,
			    -0.25f,
			    1.0f,
			};
			std::vector<float> values(n);
			for (auto& v : values)
			{
				v = palette[random() % std::size(palette)];
			}
			return values;
		}

		TEST(Merge, MergesAndComparesBitForBitAsElementByElementWithAnEarlyExit)
		{
			std::mt19937 random(1234);
			for (std::size_t n : {0u, 1u, 3u, 8u, 11u, 12u, 16u, 17u, 31u, 64u})
			{
				for (int round = 0; round < 500; ++round)
				{
					const auto source = Draw(random, n);
					const auto start = Draw(random, n);

					auto expected = start;
					auto actual = start;
					ReferenceMergeNonZero(source.data(), n, expected.data());
					MergeNonZero(source.data(), n, actual.data());
					ASSERT_EQ(Bits(actual), Bits(expected)) << "MergeNonZero, n " << n;

					expected = actual = start;
					ReferenceMergeModifiers(source.data(), n, expected.data());
					MergeModifiers(source.data(), n, actual.data());
					ASSERT_EQ(Bits(actual), Bits(expected)) << "MergeModifiers, n " << n;

					// Half the rounds compare arrays that differ in one element at most.
					auto other = start;
					if (round % 2 == 0 && n > 0)
					{
						other[random() % n] = source[random() % n];
					}
					else
					{
						other = source;
					}
					ASSERT_EQ(AnyMoved(start.data(), other.data(), n),
					          ReferenceAnyMoved(start.data(), other.data(), n))
					    << "AnyMoved, n " << n;
				}
			}
		}

		TEST(Merge, ZerosOfEitherSignAndNaNsInTheCompare)
		{
			const float nan = std::numeric_limits<float>::quiet_NaN();
			const float inf = std::numeric_limits<float>::infinity();
			const float negativeZero[1]{-0.0f}, zero[1]{0.0f}, aNaN[1]{nan}, anInf[1]{inf};
			EXPECT_FALSE(AnyMoved(negativeZero, zero, 1));
			EXPECT_TRUE(AnyMoved(aNaN, aNaN, 1)) << "a NaN is never nearly equal, not even to itself";
			EXPECT_TRUE(AnyMoved(anInf, anInf, 1)) << "inf - inf is a NaN";

			// A look block whose only non-zero value is a NaN still moves all four.
			std::vector<float> source(17, 0.0f), work(17, 0.5f);
			source[kLookFirst + 2] = nan;
			source[kLookFirst] = -0.0f;
			MergeModifiers(source.data(), source.size(), work.data());
			EXPECT_TRUE(std::signbit(work[kLookFirst])) << "-0.0 is carried with the block";
			EXPECT_EQ(work[kLookFirst + 1], 0.0f);
			EXPECT_TRUE(std::isnan(work[kLookFirst + 2]));
			EXPECT_EQ(work[kLookFirst - 1], 0.5f);
		}

		// The fused forms at the host's counts against the passes they stand for, in their order:
		// the same work array bit for bit and the same answer to "moved". Outputs are drawn as
		// copies of the expected work array with at most one element changed, so both answers come up.
		template <std::size_t N> void FusedMergesGiveThePassesBits(std::mt19937& random)
		{
			for (int round = 0; round < 2000; ++round)
			{
				const auto source = Draw(random, N);
				const auto overrides = Draw(random, N);
				const auto blink = Draw(random, 2);
				const auto eyes = Draw(random, kLookLast + 1);
				const auto output = [&](std::vector<float> expected)
				{
					if (round % 3 != 0)
					{
						expected[random() % N] = Draw(random, 1)[0];
					}
					return expected;
				};

				std::vector<float> expected(source);
				MergeNonZero(overrides.data(), N, expected.data());
				auto out = output(expected);
				std::vector<float> work(N, 0.25f);
				ASSERT_EQ(
				    MergeOverSourceAndCompare<N>(source.data(), overrides.data(), out.data(), work.data()),
				    ReferenceAnyMoved(expected.data(), out.data(), N))
				    << "expressions and phonemes, " << N;
				ASSERT_EQ(Bits(work), Bits(expected)) << "expressions and phonemes, " << N;

				expected.assign(N, 0.0f);
				expected[0] = blink[0];
				expected[1] = blink[1];
				ReferenceMergeModifiers(source.data(), N, expected.data());
				// The eyes' look block, whole when any of it is non-zero.
				bool eyesLook = false;
				for (std::size_t i = kLookFirst; i <= kLookLast; ++i)
				{
					eyesLook |= eyes[i] != 0.0f;
				}
				for (std::size_t i = kLookFirst; eyesLook && i <= kLookLast; ++i)
				{
					expected[i] = eyes[i];
				}
				ReferenceMergeModifiers(overrides.data(), N, expected.data());
				out = output(expected);
				work.assign(N, 0.25f);
				ASSERT_EQ(MergeModifiersAndCompare<N>(blink.data(), source.data(), eyes.data(),
				                                      overrides.data(), out.data(), work.data()),
				          ReferenceAnyMoved(expected.data(), out.data(), N))
				    << "modifiers, " << N;
				ASSERT_EQ(Bits(work), Bits(expected)) << "modifiers, " << N;
			}
		}

		TEST(Merge, FusedMergesGiveThePassesBits)
		{
			std::mt19937 random(99);
			FusedMergesGiveThePassesBits<17>(random);
			FusedMergesGiveThePassesBits<16>(random);
			for (int round = 0; round < 2000; ++round)
			{
				const auto a = Draw(random, 8);
				auto b = a;
				if (round % 2 == 0)
				{
					b[random() % 8] = Draw(random, 1)[0];
				}
				ASSERT_EQ(AnyMovedAt<8>(a.data(), b.data()), ReferenceAnyMoved(a.data(), b.data(), 8));
			}
		}
	} // namespace
} // namespace Visora
