#pragma once

// Our stand-in for the Detours calls the plug-in makes: transactions of inline hooks on x86-64
// functions.
//
//   DetourTransactionBegin();
//   DetourUpdateThread(GetCurrentThread());
//   DetourAttach(&g_original, &OurFunction); // g_original holds the target's address
//   LONG error = DetourTransactionCommit();  // NO_ERROR: every hook of the transaction in place
//
// After a successful commit each pointer given to DetourAttach holds a trampoline that runs the
// original function. One transaction at a time, in one thread. Hooks stay for the process.
//
// Results (detours::LastError() says why, with the address concerned; detours/HookError.h):
//   NO_ERROR                  done
//   ERROR_INVALID_OPERATION   no transaction is open on this thread, a second Begin, or the same
//                             target twice in one transaction
//   ERROR_INVALID_PARAMETER   a null pointer, a null target in it, or a null detour or handle
//   ERROR_INVALID_HANDLE      DetourUpdateThread: not a thread's handle; commit: a thread it
//                             names could not be suspended
//   ERROR_INVALID_ADDRESS     the target or the detour is not in executable memory
//   ERROR_INVALID_BLOCK       the function is too short to patch (a ret, jmp or int3 ends it within
//                             the first 5 bytes, or readable code ends there), or a branch among
//                             the patched bytes jumps back into them
//   ERROR_NOT_SUPPORTED       an instruction among the patched bytes is unknown, longer than 15
//                             bytes or cannot run elsewhere (LOOP, JRCXZ, a displacement that no
//                             longer fits in 32 bits)
//   ERROR_NOT_ENOUGH_MEMORY   no free memory within 2 GiB of the function for its trampoline
//   ERROR_ACCESS_DENIED       the target or its trampoline could not be made writable
// Attach writes nothing that runs: it reads and moves the target's first instructions, allocates
// and fills the trampoline, and makes the target's pages writable until the transaction ends.
// The commit stores the jumps, gives the pages their protection back and, after good attaches,
// fails only on a thread it cannot suspend. A failing attach or thread update fails the
// transaction: the commit then writes nothing, returns that first error and frees what the
// transaction allocated. Abort frees it too.
//
// DetourUpdateThread with the calling thread's pseudo-handle or its real handle does nothing.
// Another thread's handle (with suspend, resume and context access) is suspended while the commit
// writes and resumed before it returns; a thread that stood on a patched instruction goes on
// from its copy in the trampoline. The handle, like the pointer given to DetourAttach, must stay
// valid until the commit or abort: the commit writes into that pointer.

#include <cstdint>
#include <type_traits>

#include "detours/HookError.h"

#ifdef _WIN32
#include <windows.h>
#else
// Natively the same calls work over POSIX, with the Win32 names as plain types. A thread's
// handle is its pthread_t; GetCurrentThread gives Windows' pseudo-handle of the caller.
typedef std::int32_t LONG;
typedef void* PVOID;
typedef void* HANDLE;
inline constexpr LONG NO_ERROR = detours::kNoError;
inline constexpr LONG ERROR_ACCESS_DENIED = detours::kErrorAccessDenied;
inline constexpr LONG ERROR_INVALID_HANDLE = detours::kErrorInvalidHandle;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = detours::kErrorNotEnoughMemory;
inline constexpr LONG ERROR_INVALID_BLOCK = detours::kErrorInvalidBlock;
inline constexpr LONG ERROR_NOT_SUPPORTED = detours::kErrorNotSupported;
inline constexpr LONG ERROR_INVALID_PARAMETER = detours::kErrorInvalidParameter;
inline constexpr LONG ERROR_INVALID_ADDRESS = detours::kErrorInvalidAddress;
inline constexpr LONG ERROR_INVALID_OPERATION = detours::kErrorInvalidOperation;
inline HANDLE GetCurrentThread()
{
	return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
}
#endif

extern "C"
{
	LONG DetourTransactionBegin();
	LONG DetourTransactionAbort();
	LONG DetourTransactionCommit();
	LONG DetourUpdateThread(HANDLE thread);
	// `pointer` holds the target's address; the commit puts the trampoline's address there.
	LONG DetourAttach(PVOID* pointer, PVOID detour);
}

namespace detours::detail
{
	template <typename T>
	inline constexpr bool kFunctionPointer =
	    std::is_pointer_v<T>&& std::is_function_v<std::remove_pointer_t<T>>;
}

// The same with the caller's own variable: a pointer of the detour's own function type (so that a
// detour of another signature does not compile), or the target's address as an integer or void*.
template <typename Pointer, typename Detour>
requires detours::detail::kFunctionPointer<Detour> &&
    (std::is_same_v<Pointer, Detour> || std::is_same_v<Pointer, std::uintptr_t> ||
     std::is_same_v<Pointer, void*>)inline LONG DetourAttach(Pointer* pointer, Detour detour)
{
	static_assert(sizeof(Pointer) == sizeof(PVOID));
	return DetourAttach(reinterpret_cast<PVOID*>(pointer), reinterpret_cast<PVOID>(detour));
}
