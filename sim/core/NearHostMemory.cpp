/*
 * Finds how far a signed 32-bit displacement reaches around the end of the executable's .text
 * section, and uses that window both to take memory away from a branch trampoline and to report on
 * one already placed. Both faults reserve free address space and then search the window again to
 * learn whether it worked; the reservations are not released here. They touch only what is free at
 * that moment, so a block allocated earlier stays where it is. The report starts from the patched
 * branch and follows it through its slot to the block.
 */
#include "NearHostMemory.h"

#include <windows.h>

#include <cstring>

#include "HostItems.h"
#include "Output.h"
#include "PatchSites.h"

namespace sim::host
{
	namespace
	{
		// 2 GiB, the span of a signed 32-bit displacement on either side.
		constexpr std::uintptr_t kReach = 0x80000000;
		constexpr std::size_t kTrampolineSize = 1024;
		// 26 instruction bytes and an 8-byte literal; the branch slot follows at 34, so 42 bytes
		// of the block are in use.
		constexpr std::size_t kCodeSize = 34;
		constexpr std::size_t kSlotSize = 8;

		SYSTEM_INFO System()
		{
			SYSTEM_INFO info{};
			GetSystemInfo(&info);
			return info;
		}

		std::uintptr_t AlignUp(std::uintptr_t value, std::uintptr_t alignment)
		{
			// An aligned value stays as it is; with alignment 0x10000, 0x12345 becomes 0x20000.
			return (value + alignment - 1) / alignment * alignment;
		}

		struct Window
		{
			std::uintptr_t low;
			std::uintptr_t high; // one past the last byte in reach
		};

		Window ReachOfHostCode()
		{
			const auto anchor = HostCodeEnd();
			return {anchor >= kReach ? anchor - kReach : 0, anchor + kReach};
		}

		// The lowest allocation-aligned free start in [from, below) with room for `size` bytes.
		std::uintptr_t LowestFreeStart(std::uintptr_t from, std::uintptr_t below, std::size_t size)
		{
			const auto granularity = System().dwAllocationGranularity;
			std::uintptr_t address = AlignUp(from, granularity);
			while (address < below)
			{
				MEMORY_BASIC_INFORMATION info{};
				if (VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) != sizeof info)
				{
					break;
				}
				const auto end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
				// Room counts from the aligned address, not from the region's base, which may lie
				// lower.
				if (info.State == MEM_FREE && end - address >= size)
				{
					return address;
				}
				address = AlignUp(end, granularity);
			}
			return 0;
		}
	} // namespace

	std::uintptr_t HostCodeEnd()
	{
		const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
		const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
		const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
		const auto* section = IMAGE_FIRST_SECTION(nt);
		for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
		{
			// Six bytes take in the terminating zero, so a longer name such as .textbss does not
			// match.
			if (std::memcmp(section->Name, ".text", 6) == 0)
			{
				return base + section->VirtualAddress + section->Misc.VirtualSize;
			}
		}
		return 0;
	}

	namespace
	{
		// Reserves (MEM_RESERVE, no access) every free allocation-aligned stretch in [from, below).
		void ReserveFree(std::uintptr_t from, std::uintptr_t below)
		{
			const auto granularity = System().dwAllocationGranularity;
			std::uintptr_t address = AlignUp(from, granularity);
			while (address < below)
			{
				MEMORY_BASIC_INFORMATION info{};
				if (VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info) != sizeof info)
				{
					break;
				}
				auto end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
				if (info.State == MEM_FREE)
				{
					// A free region that reaches `below` is taken up to the next allocation
					// boundary: with 0x10000 and a `below` of 0x12345 it ends at 0x20000.
					const auto stop = end < below ? end : AlignUp(below, granularity);
					if (stop > address)
					{
						// The result goes unread; the callers' second search shows what stayed
						// free.
						VirtualAlloc(reinterpret_cast<void*>(address), stop - address, MEM_RESERVE,
						             PAGE_NOACCESS);
					}
					end = stop;
				}
				// Steps at least to the next boundary, so the loop moves on even if nothing lay
				// beyond `address`.
				address = AlignUp(end > address ? end : address + 1, granularity);
			}
		}
	} // namespace

	bool ExhaustMemoryNearHost()
	{
		const auto window = ReachOfHostCode();
		ReserveFree(window.low, window.high);
		return LowestFreeStart(window.low, window.high - kTrampolineSize, kTrampolineSize) == 0;
	}

	std::string LeaveOnlyFarMemoryNearHost()
	{
		const auto window = ReachOfHostCode();
		const auto granularity = System().dwAllocationGranularity;
		// The kit's highest start: the block's last byte at the end of the reach.
		const auto farthest = (window.high - kTrampolineSize) / granularity * granularity;
		MEMORY_BASIC_INFORMATION info{};
		// One whole granule must be free, as the two reservations below leave out exactly that
		// much.
		if (VirtualQuery(reinterpret_cast<void*>(farthest), &info, sizeof info) != sizeof info ||
		    info.State != MEM_FREE ||
		    reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize < farthest + granularity)
		{
			return "the highest stretch within reach of the host's code is not free";
		}
		const auto branchEnd = FindItem(kFaceNodeUpdatePatch.id)->address + kFaceNodeUpdatePatch.offset + 6;
		// The slot sits 34 bytes into the block and the displacement counts from the end of the
		// 6-byte branch. Up to 0x7FFFFFFF it can still be encoded, so the fault needs a larger
		// distance.
		if (farthest + kCodeSize - branchEnd <= 0x7FFFFFFF)
		{
			return "the branch at 26407+739 would still reach a trampoline at the farthest end of the reach";
		}
		ReserveFree(window.low, farthest);
		ReserveFree(farthest + granularity, window.high);
		if (LowestFreeStart(window.low, window.high - kTrampolineSize, kTrampolineSize) != farthest)
		{
			return "some memory nearer the host's code could not be reserved";
		}
		return {};
	}

	void PrintTrampoline()
	{
		const auto site = PatchSiteBytes(kFaceNodeUpdatePatch);
		// Without FF 25 the next four bytes are no displacement, and following them would read
		// from an arbitrary address.
		if (site[0] != 0xFF || site[1] != 0x25)
		{
			PrintLine("trampoline: none found (26407+739 holds no FF 25 branch)");
			return;
		}
		std::int32_t displacement = 0;
		std::memcpy(&displacement, site.data() + 2, sizeof displacement);
		const auto branchEnd = reinterpret_cast<std::uintptr_t>(site.data()) + 6;
		const auto slot = branchEnd + static_cast<std::intptr_t>(displacement);
		std::uintptr_t block = 0;
		std::memcpy(&block, reinterpret_cast<const void*>(slot), sizeof block);
		const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);

		MEMORY_BASIC_INFORMATION info{};
		VirtualQuery(bytes, &info, sizeof info);
		const auto window = ReachOfHostCode();
		const bool inReach = block >= window.low && block + kTrampolineSize <= window.high;
		const auto lowerFree = LowestFreeStart(window.low, block, kTrampolineSize);

		std::uint64_t literal = 0;
		// The literal is the last 8 of the 34 code bytes, at offsets 26 to 33.
		std::memcpy(&literal, bytes + kCodeSize - 8, sizeof literal);
		const auto resume = FindItem(kFaceNodeUpdatePatch.id)->address + kFaceNodeUpdateResume;
		std::size_t filled = 0;
		for (std::size_t i = kCodeSize + kSlotSize; i < kTrampolineSize; ++i)
		{
			filled += bytes[i] == 0xCC ? 1 : 0;
		}

		PrintLine("trampoline:");
		PrintLine("  block: starts its own allocation %s, %s, %s",
		          reinterpret_cast<std::uintptr_t>(info.AllocationBase) == block ? "yes" : "NO",
		          info.Protect == PAGE_EXECUTE_READWRITE ? "execute-read-write" : "NOT execute-read-write",
		          info.RegionSize >= kTrampolineSize ? "1024 bytes committed"
		                                             : "LESS than 1024 bytes committed");
		PrintLine("  within reach of the host's code: %s", inReach ? "yes" : "NO");
		PrintLine("  lowest free region in reach: %s", lowerFree == 0 ? "yes" : "NO, a lower one is free");
		PrintLine("  branch slot at block + 34, right behind the code: %s",
		          slot == block + kCodeSize ? "yes" : "NO");
		PrintLine("  code: %s",
		          [&]
		          {
			          std::string text;
			          // Stops before the literal, an address that can change from run to run.
			          for (std::size_t i = 0; i < kCodeSize - 8; ++i)
			          {
				          char part[4];
				          std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", bytes[i]);
				          text += part;
			          }
			          return text;
		          }()
		              .c_str());
		PrintLine("  literal: %s", literal == resume ? "26407+749" : "NOT 26407+749");
		PrintLine("  after the 42 used bytes: %zu of %zu bytes are 0xCC", filled,
		          kTrampolineSize - kCodeSize - kSlotSize);
	}
} // namespace sim::host
