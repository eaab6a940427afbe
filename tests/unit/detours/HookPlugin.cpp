// A plug-in for the hook scenario. At load it finds the simulator's hook targets in the
// simulator's exports and hooks four of them through our Detour calls in one transaction; then it
// tries the one that is too short to patch in a second transaction, which must fail. Each detour
// counts its calls, calls the original through its trampoline and says what it got.

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "detours.h"

namespace
{
	using Target = int (*)(int);

	// Straight to the process's standard output, one whole line at a time, so that the lines
	// interleave in order with the simulator's.
	[[gnu::format(gnu_printf, 1, 2)]] void Say(const char* format, ...)
	{
		char line[512];
		va_list args;
		va_start(args, format);
		const int length = std::vsnprintf(line, sizeof(line) - 2, format, args);
		va_end(args);
		if (length < 0)
		{
			return;
		}
		const auto size =
		    static_cast<DWORD>(length < static_cast<int>(sizeof(line)) - 2 ? length : sizeof(line) - 3);
		line[size] = '\r';
		line[size + 1] = '\n';
		DWORD written = 0;
		WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, size + 2, &written, nullptr);
	}

	struct Hook
	{
		const char* name;
		const char* exportName;
		Target original; // the target, then its trampoline
		Target detour;
		unsigned calls;
	};

	template <int Index> int Detour(int value);

	Hook g_hooks[] = {
	    {"bias", "sim_HookTargetBias", nullptr, &Detour<0>, 0},
	    {"framed", "sim_HookTargetFramed", nullptr, &Detour<1>, 0},
	    {"helper-call", "sim_HookTargetHelperCall", nullptr, &Detour<2>, 0},
	    {"compiled", "sim_HookTargetCompiled", nullptr, &Detour<3>, 0},
	};
	Hook g_tooShort = {"too-short", "sim_HookTargetTooShort", nullptr, &Detour<4>, 0};

	template <int Index> int Detour(int value)
	{
		Hook& hook = Index < 4 ? g_hooks[Index] : g_tooShort;
		++hook.calls;
		const int result = hook.original(value);
		Say("hook: %s detour, call %u: the original gives %d for %d", hook.name, hook.calls, result, value);
		return result;
	}

	bool Find(Hook& hook)
	{
		hook.original = reinterpret_cast<Target>(
		    reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA(nullptr), hook.exportName)));
		if (hook.original == nullptr)
		{
			Say("hook: the simulator does not export %s", hook.exportName);
		}
		return hook.original != nullptr;
	}

	// Why the last call failed, with the faulting address as an offset from the target's start.
	void SayWhy(const Hook& hook, std::uintptr_t target)
	{
		const detours::HookError error = detours::LastError();
		Say("hook: %s: %s (at +%lld)", hook.name, detours::ErrorText(error.kind),
		    static_cast<long long>(error.address - target));
	}
} // namespace

extern "C" __declspec(dllexport) bool SKSEPlugin_Query(const void*, void* info)
{
	const std::uint32_t infoVersion = 1;
	const char* const name = "HookTest";
	const std::uint32_t version = 1;
	std::memcpy(static_cast<std::uint8_t*>(info) + 0x00, &infoVersion, 4);
	std::memcpy(static_cast<std::uint8_t*>(info) + 0x08, &name, 8);
	std::memcpy(static_cast<std::uint8_t*>(info) + 0x10, &version, 4);
	return true;
}

extern "C" __declspec(dllexport) bool SKSEPlugin_Load(const void*)
{
	for (Hook& hook : g_hooks)
	{
		if (!Find(hook))
		{
			return false;
		}
	}
	if (!Find(g_tooShort))
	{
		return false;
	}

	DetourTransactionBegin();
	DetourUpdateThread(GetCurrentThread());
	for (Hook& hook : g_hooks)
	{
		Say("hook: attach %s: %ld", hook.name, static_cast<long>(DetourAttach(&hook.original, hook.detour)));
	}
	const LONG committed = DetourTransactionCommit();
	Say("hook: commit: %ld", static_cast<long>(committed));

	const auto tooShort = reinterpret_cast<std::uintptr_t>(g_tooShort.original);
	DetourTransactionBegin();
	const LONG refused = DetourAttach(&g_tooShort.original, g_tooShort.detour);
	Say("hook: attach %s: %ld", g_tooShort.name, static_cast<long>(refused));
	SayWhy(g_tooShort, tooShort);
	Say("hook: commit: %ld", static_cast<long>(DetourTransactionCommit()));
	Say("hook: %s keeps its bytes: %s", g_tooShort.name,
	    std::memcmp(reinterpret_cast<const void*>(tooShort), "\x8D\x41\x01\xC3", 4) == 0 ? "yes" : "no");
	return committed == NO_ERROR;
}
