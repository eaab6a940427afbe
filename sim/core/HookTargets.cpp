/*
 * Offers five small functions from int to int as targets for inline hooks, and a table to find
 * them by name. Four are laid down as fixed bytes, so their opening instructions do not depend on
 * the compiler; the fifth is ordinary C++, whose opening does. Lookup and the list of names read
 * the same constant table, so a target added there shows up in both.
 */
#include "HookTargets.h"

#include <algorithm>
#include <string>

// The assembly targets are spelled out byte by byte, so that their first bytes are exactly what a
// hook meets; .drectve exports them (and the compiled one) from SkyrimSE.exe.
asm(R"(
	.data
	.p2align 2
sim_HookTargetBiasValue:
	.long 42

	.text
	.p2align 4
	.globl sim_HookTargetBias
	.def sim_HookTargetBias; .scl 2; .type 32; .endef
sim_HookTargetBias:
	.byte 0x85, 0xC9                    # test ecx, ecx
	.byte 0x7E, 0x09                    # jle +13
	.byte 0x8B, 0x05                    # +4: mov eax, [rip + sim_HookTargetBiasValue]
	.long sim_HookTargetBiasValue - . - 4
	.byte 0x01, 0xC8                    # +10: add eax, ecx
	.byte 0xC3                          # ret
	.byte 0xB8, 0xFF, 0xFF, 0xFF, 0xFF  # +13: mov eax, -1
	.byte 0xC3                          # ret

	.p2align 4
sim_HookTargetTriple:
	.byte 0x8D, 0x04, 0x49              # lea eax, [rcx + rcx*2]
	.byte 0xC3                          # ret

	.p2align 4
	.globl sim_HookTargetFramed
	.def sim_HookTargetFramed; .scl 2; .type 32; .endef
sim_HookTargetFramed:
	.byte 0x48, 0x89, 0x5C, 0x24, 0x08  # mov [rsp+8], rbx (into the home space)
	.byte 0x57                          # push rdi
	.byte 0x48, 0x83, 0xEC, 0x20        # sub rsp, 20h
	.byte 0x89, 0xCB                    # mov ebx, ecx
	.byte 0xE8                          # call sim_HookTargetTriple
	.long sim_HookTargetTriple - . - 4
	.byte 0x01, 0xD8                    # add eax, ebx
	.byte 0x48, 0x83, 0xC4, 0x20        # add rsp, 20h
	.byte 0x5F                          # pop rdi
	.byte 0x48, 0x8B, 0x5C, 0x24, 0x08  # mov rbx, [rsp+8]
	.byte 0xC3                          # ret

	.p2align 4
	.globl sim_HookTargetHelperCall
	.def sim_HookTargetHelperCall; .scl 2; .type 32; .endef
sim_HookTargetHelperCall:
	.byte 0x48, 0x83, 0xEC, 0x28        # sub rsp, 28h
	.byte 0xE8                          # +4: call sim_HookTargetTriple
	.long sim_HookTargetTriple - . - 4
	.byte 0x83, 0xC0, 0x07              # +9: add eax, 7
	.byte 0x48, 0x83, 0xC4, 0x28        # add rsp, 28h
	.byte 0xC3                          # ret

	.p2align 4
	.globl sim_HookTargetTooShort
	.def sim_HookTargetTooShort; .scl 2; .type 32; .endef
sim_HookTargetTooShort:
	.byte 0x8D, 0x41, 0x01              # lea eax, [rcx+1]
	.byte 0xC3                          # +3: ret
	.fill 12, 1, 0xCC

	.section .drectve
	.ascii " -export:sim_HookTargetBias"
	.ascii " -export:sim_HookTargetFramed"
	.ascii " -export:sim_HookTargetHelperCall"
	.ascii " -export:sim_HookTargetCompiled"
	.ascii " -export:sim_HookTargetTooShort"
	.text
)");

namespace
{
	int Triple(int value)
	{
		return 3 * value;
	}
	// Called through a volatile pointer, so that the compiler keeps the loop and the call.
	int (*volatile g_step)(int) = &Triple;
} // namespace

// noinline keeps C++ callers going through the function's entry, where a hook sits, and used keeps
// the body even if nothing here refers to it. A value of 4 gives 0 + 3 + 6 + 9 = 18; zero or a
// negative value skips the loop and gives 0.
extern "C" __attribute__((noinline, used)) int sim_HookTargetCompiled(int value)
{
	int sum = 0;
	for (int i = 0; i < value; ++i)
	{
		sum += g_step(i);
	}
	return sum;
}

namespace sim::host
{
	namespace
	{
		// Each export name must equal its entry in the .drectve list above, which is separate text
		// that the compiler does not compare with this one.
		constexpr HookTarget kTargets[] = {
		    {"bias", "sim_HookTargetBias", &sim_HookTargetBias},
		    {"framed", "sim_HookTargetFramed", &sim_HookTargetFramed},
		    {"helper-call", "sim_HookTargetHelperCall", &sim_HookTargetHelperCall},
		    {"compiled", "sim_HookTargetCompiled", &sim_HookTargetCompiled},
		    {"too-short", "sim_HookTargetTooShort", &sim_HookTargetTooShort},
		};
	} // namespace

	std::span<const HookTarget> HookTargets()
	{
		return kTargets;
	}

	const HookTarget* FindHookTarget(std::string_view name)
	{
		// With a string_view on one side the comparison is by characters and exact: "Bias" does
		// not find "bias". The pointer returned leads into the static table, so it stays valid.
		const auto it = std::ranges::find(kTargets, name, &HookTarget::name);
		return it == std::end(kTargets) ? nullptr : &*it;
	}

	std::string HookTargetNames()
	{
		std::string names;
		for (const HookTarget& target : kTargets)
		{
			// The string is empty only before the first target, so no separator leads or trails:
			// "bias, framed, helper-call, compiled, too-short".
			names += (names.empty() ? "" : ", ") + std::string(target.name);
		}
		return names;
	}
} // namespace sim::host
