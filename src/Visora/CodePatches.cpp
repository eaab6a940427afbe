#include "Visora/CodePatches.h"

#include <cstring>

#include "REL/CodeWrite.h"
#include "SKSE/CodeGenerator.h"
#include "SKSE/Logger.h"
#include "SKSE/Trampoline.h"
#include "host/HostFunctions.h"
#include "host/HostIds.h"

namespace Visora
{
	void WriteHostBytes(std::uintptr_t address, const void* bytes, std::size_t length)
	{
		REL::WriteProtected(address, bytes, length);
	}

	bool CreateTrampoline()
	{
		void* block = SKSE::AllocateTrampolineBlock(kTrampolineSize);
		if (!block)
		{
			return false;
		}
		std::memset(block, 0xCC, kTrampolineSize);
		SKSE::GetTrampoline().set_trampoline(block, kTrampolineSize);
		return true;
	}

	void WriteBytePatches()
	{
		// Each one 16-bit store: EB 47 (jmp short +0x47) and 90 90 (two nops).
		const std::uint16_t jumpOver = 0x47EB;
		WriteHostBytes(Host::Address(HostIds::PatchSiteFaceNode) + 0x139, &jumpOver, sizeof jumpOver);
		const std::uint16_t twoNops = 0x9090;
		WriteHostBytes(Host::Address(HostIds::PatchSiteFaceUpdate) + 0x52, &twoNops, sizeof twoNops);
	}

	namespace BSFaceGenNiNode
	{
		namespace
		{
			constexpr std::size_t kSpanLength = kResumeOffset - kPatchOffset;
			constexpr std::size_t kBranchLength = 6;
			constexpr std::size_t kBranchSlotSize = 8;

			// Where GenerateCode put the code; 0 before.
			std::uintptr_t g_code = 0;

			std::uintptr_t Site()
			{
				return Host::Address(HostIds::PatchSiteFaceNodeUpdate) + kPatchOffset;
			}
		} // namespace

		bool GenerateCode()
		{
			g_code = 0;
			const auto resume = Host::Address(HostIds::PatchSiteFaceNodeUpdate) + kResumeOffset;
			auto& trampoline = SKSE::GetTrampoline();

			// Xbyak would throw part way through the code: make sure the code and its slot fit.
			if (trampoline.free_size() < kGeneratedCodeSize + kBranchSlotSize)
			{
				SKSE_LOG(Error, "Trampoline ran out of space");
				return false;
			}

			struct UnkFunc_Patch : SKSE::CodeGenerator
			{
				explicit UnkFunc_Patch(std::uintptr_t resumeAddress)
				{
					Xbyak::Label L3;

					mov(rcx, qword[rbx + 0x30]);
					test(rcx, rcx);
					je("L1", T_SHORT);
					mov(rax, qword[rcx]);
					call(qword[rax + 0x28]);
					jmp("L2", T_SHORT);
					L("L1");
					xor_(rax, rax);
					L("L2");
					jmp(qword[rip + L3]);
					L(L3);
					dq(resumeAddress);
				}
			};

			std::uintptr_t code = 0;
			try
			{
				UnkFunc_Patch patch(resume);
				patch.ready();
				code = reinterpret_cast<std::uintptr_t>(patch.getCode());
				patch.finalize();
			}
			catch (const Xbyak::Error& error)
			{
				SKSE_LOG(Error, "Generating the face node update code failed: %s", error.what());
				return false;
			}

			// The slot comes right behind the code; checked now so that the branch cannot fail later.
			if (!trampoline.can_write_branch6(Site()))
			{
				SKSE_LOG(Error, "The branch at %p cannot reach a slot in the trampoline",
				         reinterpret_cast<void*>(Site()));
				return false;
			}
			g_code = code;
			return true;
		}

		void WriteBranch()
		{
			if (g_code == 0)
			{
				return; // nothing generated: the host code stays as it is
			}
			// The branch first, then breakpoints over the four bytes behind it, which are never
			// executed: the span never holds only 0xCC.
			const auto site = Site();
			if (!SKSE::GetTrampoline().write_branch6(site, g_code))
			{
				return;
			}
			const std::uint8_t breakpoint = 0xCC;
			for (std::size_t i = kBranchLength; i < kSpanLength; ++i)
			{
				WriteHostBytes(site + i, &breakpoint, 1);
			}
		}
	} // namespace BSFaceGenNiNode
} // namespace Visora
