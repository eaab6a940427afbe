// The Detour calls over the engine.

#include "detours.h"

#include "Engine.h"

#ifdef _WIN32
// ErrorCode's numbers go straight back to callers who test them against the Win32 names, so a
// mismatch has to stop the build.
static_assert(NO_ERROR == detours::kNoError && ERROR_ACCESS_DENIED == detours::kErrorAccessDenied &&
                  ERROR_INVALID_HANDLE == detours::kErrorInvalidHandle &&
                  ERROR_NOT_ENOUGH_MEMORY == detours::kErrorNotEnoughMemory &&
                  ERROR_INVALID_BLOCK == detours::kErrorInvalidBlock &&
                  ERROR_NOT_SUPPORTED == detours::kErrorNotSupported &&
                  ERROR_INVALID_PARAMETER == detours::kErrorInvalidParameter &&
                  ERROR_INVALID_ADDRESS == detours::kErrorInvalidAddress &&
                  ERROR_INVALID_OPERATION == detours::kErrorInvalidOperation,
              "the codes in detours/HookError.h are the Win32 ones");
#endif

namespace
{
	// Only the kind survives here: the address is dropped, and kinds that share a code look alike
	// to the caller. LastError below still gives both.
	LONG Code(const detours::HookError& error)
	{
		return detours::ErrorCode(error.kind);
	}
} // namespace

LONG DetourTransactionBegin()
{
	return Code(detours::SystemEngine().Begin());
}

LONG DetourTransactionAbort()
{
	return Code(detours::SystemEngine().Abort());
}

LONG DetourTransactionCommit()
{
	return Code(detours::SystemEngine().Commit());
}

LONG DetourUpdateThread(HANDLE thread)
{
	return Code(detours::SystemEngine().UpdateThread(thread));
}

LONG DetourAttach(PVOID* pointer, PVOID detour)
{
	// The engine reads the target out of `*pointer` now and writes the trampoline there at commit,
	// so the variable must live until then.
	return Code(detours::SystemEngine().Attach(pointer, reinterpret_cast<std::uintptr_t>(detour)));
}

namespace detours
{
	// The engine keeps one result for all threads, so a call on another thread can replace it.
	HookError LastError()
	{
		return SystemEngine().LastError();
	}
} // namespace detours
