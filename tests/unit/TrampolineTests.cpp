/*
 * Tests the search for a block of memory that a signed 32-bit displacement can reach from an
 * anchor address, and the trampoline that hands out and fills such a block. The search runs
 * against a fake address space laid out by each table row, so it reserves no real memory; a row
 * fixes the address that must come back, and every other block obtained on the way must be
 * released. The trampoline works on an array inside its fixture and writes branches into a second
 * array. What it refuses is also checked in a log file, which is closed before it is read.
 */
#include <gtest/gtest.h>

#include "TextFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "SKSE/Logger.h"
#include "SKSE/NearMemory.h"
#include "SKSE/Trampoline.h"

namespace
{
	using SKSE::detail::MemoryRegion;

	// Windows hands out address space at multiples of 64 KiB, so the block addresses expected
	// below are multiples of it.
	constexpr std::size_t kGranularity = 0x10000;

	// An address space that a test lays out: free and used regions, and what the system would
	// hand back for an allocation at each address.
	class FakeAddressSpace final : public SKSE::detail::AddressSpace
	{
	public:
		std::vector<MemoryRegion> regions;                  // sorted, covering [lowest, highest]
		// A value of 0 stands for a failed allocation; an address without an entry is granted as
		// asked.
		std::map<std::uintptr_t, std::uintptr_t> handsBack; // allocation at key gives value
		std::vector<std::uintptr_t> allocated;
		std::vector<std::uintptr_t> freed;
		std::uintptr_t lowest = 0x10000;
		std::uintptr_t highest = 0x7FFFFFFEFFFF;

		// Subtracting the base, instead of adding base and size, keeps the comparison from
		// overflowing at the top of the address space.
		std::optional<MemoryRegion> Query(std::uintptr_t address) override
		{
			for (const auto& region : regions)
			{
				if (address >= region.base && address - region.base < region.size)
				{
					return region;
				}
			}
			return std::nullopt;
		}

		// The region stays free in the layout, so asking again for the same address gives the same
		// answer. The size is ignored: whether a block fits is for the search to decide.
		std::uintptr_t Allocate(std::uintptr_t address, std::size_t) override
		{
			const auto found = handsBack.find(address);
			const auto given = found == handsBack.end() ? address : found->second;
			if (given != 0)
			{
				allocated.push_back(given);
			}
			return given;
		}

		void Free(std::uintptr_t address) override { freed.push_back(address); }
		std::size_t Granularity() override { return kGranularity; }
		std::uintptr_t LowestAddress() override { return lowest; }
		std::uintptr_t HighestAddress() override { return highest; }

		// Lays out used memory everywhere but the given free ranges.
		void FreeRanges(std::vector<std::pair<std::uintptr_t, std::size_t>> ranges)
		{
			// The ranges must be sorted and must not overlap, because the position only moves
			// forward. The single range {0xD0000000, 0x100000} gives a used region from 0x10000,
			// the free one, and a used one from 0xD0100000 to the top.
			regions.clear();
			std::uintptr_t at = lowest;
			for (const auto& [base, size] : ranges)
			{
				if (base > at)
				{
					regions.push_back({at, base - at, false});
				}
				regions.push_back({base, size, true});
				at = base + size;
			}
			// The highest address belongs to the space, hence the 1. A free range that ends there
			// leaves this region with size 0, which Query never matches.
			regions.push_back({at, highest + 1 - at, false});
		}
	};

	struct SearchCase
	{
		// Becomes part of the test's name, so it must be unique and hold only letters, digits and
		// underscores.
		const char* name;
		std::uintptr_t anchor;
		std::vector<std::pair<std::uintptr_t, std::size_t>> free;
		std::map<std::uintptr_t, std::uintptr_t> handsBack;
		// 0 where the search must find nothing.
		std::uintptr_t expected;
	};

	class TrampolineSearch : public ::testing::TestWithParam<SearchCase>
	{
	};

	TEST_P(TrampolineSearch, TakesTheLowestFittingFreeRegionWithinReach)
	{
		const auto& param = GetParam();
		FakeAddressSpace space;
		space.FreeRanges(param.free);
		space.handsBack = param.handsBack;

		const auto block = SKSE::detail::AllocateNear(space, param.anchor, 1024);
		EXPECT_EQ(block, param.expected);
		if (block != 0)
		{
			// Every byte of the block within a signed 32-bit displacement of the anchor.
			EXPECT_GE(block + 0x80000000, param.anchor);
			EXPECT_LE(block + 1023, param.anchor + 0x7FFFFFFF);
		}
		for (const auto given : space.allocated)
		{
			// The result is the only block that may stay allocated. Where 0xD0000000 is answered
			// with 0x7F0000000000, that far block must be freed and 0xD0010000 kept.
			const bool released =
			    std::find(space.freed.begin(), space.freed.end(), given) != space.freed.end();
			EXPECT_EQ(released, given != block) << "every block but the one in use is given back";
		}
	}

	constexpr std::uintptr_t kAnchor = 0x140200000; // end of a host's code above 4 GiB

	// For this anchor the window starts at 0x140200000 - 0x80000000 = 0xC0200000, and a block of
	// 1024 bytes may start no higher than 0x1C01FFC00. The free tail at 0xD0001000 with 0xF200
	// bytes ends at 0xD0010200, so only 0x200 bytes are left after its first aligned address, too
	// few for the block. After a failed or far allocation the search moves on by one granularity
	// inside the same region, which is why 0xD0010000 is expected and not the next region at
	// 0xE0000000.
	INSTANTIATE_TEST_SUITE_P(
	    Cases, TrampolineSearch,
	    ::testing::Values(
	        SearchCase{"LowestOfSeveral",
	                   kAnchor,
	                   {{0xD0000000, 0x100000}, {0x150000000, 0x100000}},
	                   {},
	                   0xD0000000},
	        SearchCase{"BelowTheWindowIsNotUsed",
	                   kAnchor,
	                   {{0xB0000000, 0x100000}, {0x150000000, 0x100000}},
	                   {},
	                   0x150000000},
	        SearchCase{"AFreeRegionThatStraddlesTheWindowStartIsUsedFromTheWindowStart",
	                   kAnchor,
	                   {{0xB0000000, 0x20000000}},
	                   {},
	                   0xC0200000},
	        SearchCase{"ATooSmallRegionIsSkipped",
	                   kAnchor,
	                   {{0xD0000000, 0x200}, {0xE0000000, 0x10000}},
	                   {},
	                   0xE0000000},
	        SearchCase{"AnUnalignedFreeTailIsUsedFromItsFirstAlignedAddress",
	                   kAnchor,
	                   {{0xD0001000, 0x20000}},
	                   {},
	                   0xD0010000},
	        SearchCase{"AnUnalignedTailTooShortAfterAlignmentIsSkipped",
	                   kAnchor,
	                   {{0xD0001000, 0xF200}, {0xE0000000, 0x10000}},
	                   {},
	                   0xE0000000},
	        SearchCase{
	            "ABlockEndingPastTheReachIsNotUsed", kAnchor, {{kAnchor + 0x7FFFFE00, 0x10000}}, {}, 0},
	        SearchCase{"AnAddressHandedBackOutsideTheWindowIsNotUsed",
	                   kAnchor,
	                   {{0xD0000000, 0x100000}, {0xE0000000, 0x100000}},
	                   {{0xD0000000, 0x7F0000000000}},
	                   0xD0010000},
	        SearchCase{"AFailedAllocationGoesOnSearching",
	                   kAnchor,
	                   {{0xD0000000, 0x100000}, {0xE0000000, 0x100000}},
	                   {{0xD0000000, 0}},
	                   0xD0010000},
	        SearchCase{"NothingFree", kAnchor, {}, {}, 0},
	        // An anchor below 2 GiB: the window starts at the lowest address instead of wrapping.
	        SearchCase{"AnAnchorBelowTwoGiBDoesNotWrap", 0x40000000, {{0x20000, 0x10000}}, {}, 0x20000},
	        // An anchor near the top of the address space: the window ends at the highest address.
	        SearchCase{"AnAnchorNearTheTopDoesNotWrap",
	                   0x7FFFFFFE0000,
	                   {{0x7FFFFFFE0000, 0x10000}},
	                   {},
	                   0x7FFFFFFE0000}),
	    [](const auto& testCase) { return std::string(testCase.param.name); });

	TEST(TrampolineSearch, WindowsClampInsteadOfWrapping)
	{
		const auto low = SKSE::detail::WindowNear(0x1000, 1024, kGranularity, 0x10000, 0x7FFFFFFEFFFF);
		ASSERT_FALSE(low.empty);
		EXPECT_EQ(low.lowest, 0x10000u);
		// The last start from which all 1024 bytes are in reach: 0x80000C00. It is not rounded
		// down to the granularity.
		EXPECT_EQ(low.highest, 0x1000u + 0x7FFFFFFF - 1023);

		const auto top =
		    SKSE::detail::WindowNear(UINTPTR_MAX - 0x1000, 1024, kGranularity, 0x10000, UINTPTR_MAX);
		ASSERT_FALSE(top.empty);
		EXPECT_EQ(top.highest, UINTPTR_MAX - 1023);
		// The lower end is rounded up to the granularity, here to 0xFFFFFFFF80000000; rounding
		// down would leave the reach.
		EXPECT_EQ(top.lowest,
		          (UINTPTR_MAX - 0x1000 - 0x80000000 + kGranularity) / kGranularity * kGranularity);

		// A block at 0x10000 would end at 0x103FF, past the highest address 0x10200.
		EXPECT_TRUE(SKSE::detail::WindowNear(0x1000, 1024, kGranularity, 0x10000, 0x10200).empty);
	}

	class TrampolineTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			_log = std::filesystem::temp_directory_path() / "visora-trampoline.log";
			SKSE::log::OpenFile(_log);
			SKSE::log::SetPrintThreshold(SKSE::log::Level::Debug);
			// The log assertions look for the "[ERROR]" tag, so they fail without this.
			SKSE::log::SetLevelTags(true);
			std::memset(_block, 0xCC, sizeof _block);
			_trampoline.set_trampoline(_block, sizeof _block);
		}

		void TearDown() override
		{
			// Closed first, since Windows does not remove a file that is still open.
			SKSE::log::Close();
			std::filesystem::remove(_log);
		}

		// Ends the logging so that the lines are in the file, so call it after the last step whose
		// line is wanted.
		std::string Log()
		{
			SKSE::log::Close();
			return Visora::testing::ReadText(_log);
		}

		std::filesystem::path _log;
		alignas(16) std::byte _block[64];
		// Starts as zeros, so a test can tell which bytes a branch has written.
		alignas(16) std::uint8_t _site[16]{};
		SKSE::Trampoline _trampoline{"Test Trampoline"};
	};

	TEST_F(TrampolineTest, BranchWriterPointsFF25AtASlotHoldingTheDestination)
	{
		// Moves the next slot away from the start of the block: it lies at offset 10, and its 8
		// bytes bring the used size to 18.
		ASSERT_NE(_trampoline.allocate(10), nullptr);
		const auto site = reinterpret_cast<std::uintptr_t>(_site);
		ASSERT_TRUE(_trampoline.write_branch6(site, 0x1122334455667788));

		EXPECT_EQ(_site[0], 0xFF);
		EXPECT_EQ(_site[1], 0x25);
		std::int32_t displacement = 0;
		std::memcpy(&displacement, _site + 2, 4);
		// FF 25 is a jump through a pointer in memory whose displacement counts from the end of
		// the 6-byte instruction.
		const auto slot = site + 6 + static_cast<std::intptr_t>(displacement);
		EXPECT_EQ(slot, reinterpret_cast<std::uintptr_t>(_block + 10));
		std::uint64_t destination = 0;
		std::memcpy(&destination, reinterpret_cast<const void*>(slot), 8);
		EXPECT_EQ(destination, 0x1122334455667788u);
		EXPECT_EQ(_trampoline.used(), 18u);
		EXPECT_EQ(_site[6], 0);
	}

	TEST_F(TrampolineTest, ExhaustionAndAFarSiteAreRefusedWithTheKitsLines)
	{
		// 4 GiB away, more than a signed 32-bit displacement can span, while the block still has
		// room.
		const auto farSite = reinterpret_cast<std::uintptr_t>(_block) + 0x100000000ull;
		EXPECT_FALSE(_trampoline.can_write_branch6(farSite));
		EXPECT_FALSE(_trampoline.write_branch6(farSite, 1));
		EXPECT_EQ(_trampoline.used(), 0u) << "a refused branch takes no slot";

		// Leaves 4 of the 64 bytes: too few for a branch's 8-byte slot and for the 5 bytes asked
		// for below. The site is near this time, so only the space is lacking.
		ASSERT_NE(_trampoline.allocate(60), nullptr);
		const auto site = reinterpret_cast<std::uintptr_t>(_site);
		EXPECT_FALSE(_trampoline.can_write_branch6(site));
		EXPECT_FALSE(_trampoline.write_branch6(site, 1));
		EXPECT_EQ(_trampoline.allocate(5), nullptr);
		EXPECT_EQ(_site[0], 0) << "nothing written at the site";

		const auto log = Log();
		EXPECT_NE(log.find("[ERROR] Displacement is out of range\n"), std::string::npos) << log;
		EXPECT_NE(log.find("[ERROR] Trampoline ran out of space\n"), std::string::npos) << log;
	}

	TEST_F(TrampolineTest, AllocationProtocolLendsTheFreeSpaceAndKeepsWhatWasCommitted)
	{
		ASSERT_NE(_trampoline.allocate(4), nullptr);
		const auto space = _trampoline.begin_allocation();
		EXPECT_TRUE(_trampoline.allocating());
		EXPECT_EQ(space.data(), _block + 4);
		EXPECT_EQ(space.size(), 60u);
		// Only the committed part of the 60 lent bytes counts as used: 4 + 20 = 24, which leaves
		// 40.
		_trampoline.commit_allocation(20);
		_trampoline.end_allocation();
		EXPECT_FALSE(_trampoline.allocating());
		EXPECT_EQ(_trampoline.used(), 24u);
		EXPECT_EQ(_trampoline.free_size(), 40u);
	}
} // namespace
