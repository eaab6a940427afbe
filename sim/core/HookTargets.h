#pragma once

// Host functions for inline hooks: each takes an int and returns an int, and starts the way
// compiled host code starts, so that a hook must move real instructions out of the way. The
// simulator exports them under these names (GetProcAddress on its own module); the `call` command
// runs one by its address. docs/host-abi.md lists what each gives.

#include <span>
#include <string>
#include <string_view>

// Assembly: test ecx, ecx; jle short; mov eax, [rip + bias]: a short jcc and a rip-relative load in
// the first 10 bytes. value > 0: value + 42; else -1.
extern "C" int sim_HookTargetBias(int value);
// Assembly, as the other compiler frames functions: mov [rsp+8], rbx; push rdi; sub rsp, 20h; a
// call. 4 * value.
extern "C" int sim_HookTargetFramed(int value);
// Assembly: sub rsp, 28h; call rel32 among the first 9 bytes. 3 * value + 7.
extern "C" int sim_HookTargetHelperCall(int value);
// Whatever this build's compiler makes of a loop around an indirect call. 3 * (0 + 1 + ... + value-1).
extern "C" int sim_HookTargetCompiled(int value);
// Assembly: lea eax, [rcx+1]; ret, then int3: too short to patch. value + 1.
extern "C" int sim_HookTargetTooShort(int value);

namespace sim::host
{
	struct HookTarget
	{
		const char* name;       // in the `call` command
		const char* exportName; // in the simulator's export table
		int (*function)(int);
	};

	std::span<const HookTarget> HookTargets();

	// The target called `name`, or null.
	const HookTarget* FindHookTarget(std::string_view name);

	// The names of all targets, joined by ", ", for messages.
	std::string HookTargetNames();
} // namespace sim::host
