#include "PatchSites.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "HostItems.h"
#include "Output.h"

// Each site is a block of kPatchSiteSize bytes spelled out byte by byte (no instruction that the
// assembler may resize), padded with int3.
asm(R"(
	.text
	.p2align 4
	.globl sim_PatchSite26417
	.def sim_PatchSite26417; .scl 2; .type 32; .endef
sim_PatchSite26417:
	.byte 0x31, 0xC0                    # xor eax, eax
	.byte 0xFF, 0xC0                    # inc eax
	.byte 0xE9                          # jmp +0x137
	.long 0x137 - 0x9
	.fill 0x137 - 0x9, 1, 0xCC
	.byte 0x85, 0xC0                    # +0x137: test eax, eax
	.byte 0x74, 0x47                    # +0x139: je +0x182 (never taken: eax is 1)
	.byte 0xB8, 0x01, 0x00, 0x00, 0x00  # +0x13B: mov eax, 1
	.byte 0xC3                          # ret
	.fill 0x182 - 0x141, 1, 0xCC
	.byte 0xB8, 0x02, 0x00, 0x00, 0x00  # +0x182: mov eax, 2
	.byte 0xC3                          # ret
	.fill 0x400 - 0x188, 1, 0xCC

	.p2align 4
	.globl sim_PatchSite25979
	.def sim_PatchSite25979; .scl 2; .type 32; .endef
sim_PatchSite25979:
	.byte 0xE9                          # jmp +0x50
	.long 0x50 - 0x5
	.fill 0x50 - 0x5, 1, 0xCC
	.byte 0x31, 0xC0                    # +0x50: xor eax, eax
	.byte 0xEB, 0x05                    # +0x52: jmp +0x59
	.byte 0xB8, 0x07, 0x00, 0x00, 0x00  # +0x54: mov eax, 7
	.byte 0xC3                          # +0x59: ret
	.fill 0x400 - 0x5A, 1, 0xCC

	.p2align 4
	.globl sim_PatchSite26407
	.def sim_PatchSite26407; .scl 2; .type 32; .endef
sim_PatchSite26407:
	.byte 0x53                          # push rbx
	.byte 0x48, 0x83, 0xEC, 0x20        # sub rsp, 0x20 (the callee's home space)
	.byte 0x48, 0x89, 0xCB              # mov rbx, rcx
	.byte 0xE9                          # jmp +739
	.long 0x2E3 - 0xD
	.fill 0x2E3 - 0xD, 1, 0xCC
	.byte 0x48, 0x8B, 0x4B, 0x30        # +739: mov rcx, [rbx + 0x30]
	.byte 0x48, 0x8B, 0x01              # mov rax, [rcx]
	.byte 0xFF, 0x50, 0x28              # call [rax + 0x28]
	.byte 0x48, 0x83, 0xC4, 0x20        # +749: add rsp, 0x20
	.byte 0x5B                          # pop rbx
	.byte 0xC3                          # ret: the result is what arrived in rax
	.fill 0x400 - 0x2F3, 1, 0xCC
)");

namespace sim::host
{
	namespace
	{
		// The object at +0x30 of a face node: only its slot 5 may be called.
		struct Controller
		{
			// Has to be the first member: the code at +739 loads the table with mov rax, [rcx].
			void* const* vtable;
		};

		// Written by ControllerSlot5, which is reached only from the assembly, and cleared by
		// RunFaceNodeUpdateSite.
		std::uint32_t g_slot5Calls = 0;
		const Controller* g_slot5Receiver = nullptr;

		[[noreturn]] void UnexpectedSlot()
		{
			std::fprintf(stderr, "host: a face node controller slot other than 5 was called\n");
			std::abort();
		}

		// The assembly's call passes the controller in rcx, the first argument of the Windows x64
		// convention, and the result goes back in rax.
		std::uint64_t ControllerSlot5(const Controller* self)
		{
			++g_slot5Calls;
			g_slot5Receiver = self;
			return kControllerSlot5Result;
		}

		// The assembly calls [rax + 0x28], and 0x28 / 8 = 5, so the last entry is the one it
		// reaches. The other five abort, so that a wrong offset is noticed at once.
		void* const kControllerTable[6]{
		    reinterpret_cast<void*>(&UnexpectedSlot), reinterpret_cast<void*>(&UnexpectedSlot),
		    reinterpret_cast<void*>(&UnexpectedSlot), reinterpret_cast<void*>(&UnexpectedSlot),
		    reinterpret_cast<void*>(&UnexpectedSlot), reinterpret_cast<void*>(&ControllerSlot5),
		};

		struct FaceNode
		{
			std::uint8_t hostData[0x30];
			const Controller* controller;
		};
		// The assembly reads the controller at [rbx + 0x30], so this offset can't move without
		// changing those bytes.
		static_assert(offsetof(FaceNode, controller) == 0x30);

		std::uintptr_t SiteAddress(std::uint64_t id)
		{
			return FindItem(id)->address;
		}
	} // namespace

	std::span<const std::uint8_t> PatchSiteBytes(const PatchSite& site)
	{
		// A view of the live code, not a copy: a patch written later shows through a span taken
		// earlier.
		return {reinterpret_cast<const std::uint8_t*>(SiteAddress(site.id) + site.offset), site.length};
	}

	std::uint32_t RunFaceNodeSite()
	{
		NoteCallOfPatchSite(kFaceNodePatch.id);
		// The symbol is declared as returning void; the cast makes the compiler read eax. As
		// shipped, eax is 1 and the je at +0x139 falls through to return 1. With EB 47 the jump is
		// unconditional, from +0x13B by 0x47 to +0x182, which returns 2.
		return reinterpret_cast<std::uint32_t (*)()>(&sim_PatchSite26417)();
	}

	std::uint32_t RunFaceUpdateSite()
	{
		NoteCallOfPatchSite(kFaceUpdatePatch.id);
		// EB 05 jumps from +0x54 to the ret at +0x59 with eax still 0. Two nops let execution fall
		// into mov eax, 7 instead.
		return reinterpret_cast<std::uint32_t (*)()>(&sim_PatchSite25979)();
	}

	FaceNodeUpdateRun RunFaceNodeUpdateSite(bool withController)
	{
		NoteCallOfPatchSite(kFaceNodeUpdatePatch.id);
		const Controller controller{kControllerTable};
		FaceNode node{};
		node.controller = withController ? &controller : nullptr;
		// Cleared for each run, so that a patched run without a call reports 0 calls rather than
		// the previous run's count.
		g_slot5Calls = 0;
		g_slot5Receiver = nullptr;

		FaceNodeUpdateRun run;
		// The node's address arrives in rcx. With a null controller the shipped bytes would read
		// their table from address 0.
		run.result = reinterpret_cast<std::uint64_t (*)(FaceNode*)>(&sim_PatchSite26407)(&node);
		run.slot5Calls = g_slot5Calls;
		// Compared while the controller is still in scope; without a call the receiver is null and
		// this is false.
		run.slot5SawTheController = g_slot5Receiver == &controller;
		return run;
	}

	namespace
	{
		std::string Hex(std::span<const std::uint8_t> bytes)
		{
			std::string text;
			for (const auto byte : bytes)
			{
				// A space, two hex digits and the terminating zero fill the four bytes exactly.
				char part[4];
				std::snprintf(part, sizeof part, text.empty() ? "%02X" : " %02X", byte);
				text += part;
			}
			return text;
		}

		// A branch's displacement changes from run to run with the trampoline's place; the
		// `trampoline` command checks where it leads.
		void PrintSiteBytes(const PatchSite& site)
		{
			const auto bytes = PatchSiteBytes(site);
			std::string text = Hex(bytes);
			// The length test comes first because the two-byte sites can't hold a six-byte branch.
			// For the ten-byte site, the displacement is replaced by a fixed word and the last
			// four bytes are still printed.
			if (bytes.size() >= 6 && bytes[0] == 0xFF && bytes[1] == 0x25)
			{
				text = "FF 25 <disp32>" + (bytes.size() > 6 ? " " + Hex(bytes.subspan(6)) : std::string());
			}
			// The offset is printed in hex, so +739 appears as 26407+0x2E3.
			PrintLine("  %llu+0x%zX: %s", static_cast<unsigned long long>(site.id), site.offset,
			          text.c_str());
		}

		// The ten bytes as the host ships them: only then does a null controller crash.
		bool FaceNodeUpdateIsAsShipped()
		{
			// Must stay equal to the bytes at +739 in the assembly above; if they differed, an
			// unpatched host would count as patched and the null run would crash.
			static constexpr std::uint8_t kShipped[10]{0x48, 0x8B, 0x4B, 0x30, 0x48,
			                                           0x8B, 0x01, 0xFF, 0x50, 0x28};
			const auto bytes = PatchSiteBytes(kFaceNodeUpdatePatch);
			return std::equal(bytes.begin(), bytes.end(), kShipped);
		}
	} // namespace

	void PrintPatchSites()
	{
		PrintLine("patches:");
		PrintSiteBytes(kFaceNodePatch);
		PrintLine("    returns %u", RunFaceNodeSite());
		PrintSiteBytes(kFaceUpdatePatch);
		PrintLine("    returns %u", RunFaceUpdateSite());
		PrintSiteBytes(kFaceNodeUpdatePatch);
		const auto report = [](const char* what, const FaceNodeUpdateRun& run)
		{
			PrintLine(
			    "    %s: +749 gets rax 0x%llX, slot 5 called %u time%s%s", what,
			    static_cast<unsigned long long>(run.result), run.slot5Calls, run.slot5Calls == 1 ? "" : "s",
			    run.slot5Calls == 0
			        ? ""
			        : (run.slot5SawTheController ? ", rcx the controller" : ", rcx NOT the controller"));
		};
		// This run works on the shipped bytes too, so it needs no check first.
		report("with a controller", RunFaceNodeUpdateSite(true));
		if (FaceNodeUpdateIsAsShipped())
		{
			PrintLine("    with a null controller: not run (the host as shipped would crash)");
		}
		else
		{
			report("with a null controller", RunFaceNodeUpdateSite(false));
		}
	}
} // namespace sim::host
