#pragma once

#include <cstdint>
#include <string>

// Why a hook or a transaction call failed: a kind, the address it concerns and a text for each
// kind, beside the Win32 code the Detour calls return. Portable: the native tests read it too.
namespace detours
{
	// The Win32 codes the calls return (winerror.h gives them the same values on Windows).
	inline constexpr std::int32_t kNoError = 0;
	inline constexpr std::int32_t kErrorAccessDenied = 5;
	inline constexpr std::int32_t kErrorInvalidHandle = 6;
	inline constexpr std::int32_t kErrorNotEnoughMemory = 8;
	inline constexpr std::int32_t kErrorInvalidBlock = 9;
	inline constexpr std::int32_t kErrorNotSupported = 50;
	inline constexpr std::int32_t kErrorInvalidParameter = 87;
	inline constexpr std::int32_t kErrorInvalidAddress = 487;
	inline constexpr std::int32_t kErrorInvalidOperation = 4317;

	enum class ErrorKind : std::uint8_t
	{
		None,
		// The order of the calls (ERROR_INVALID_OPERATION).
		NoTransactionOnThisThread,
		TransactionAlreadyOpen,
		TargetAlreadyInTransaction, // a second attach of the same bytes in one transaction
		// The arguments.
		NullArgument,  // ERROR_INVALID_PARAMETER
		NotAThread,    // ERROR_INVALID_HANDLE
		TargetNotCode, // ERROR_INVALID_ADDRESS
		DetourNotCode, // ERROR_INVALID_ADDRESS
		// The target's code (ERROR_INVALID_BLOCK: the function cannot carry the jump).
		FunctionTooShort,
		CodeCutShort,
		BranchIntoPatchedBytes,
		// Instructions that cannot be moved (ERROR_NOT_SUPPORTED).
		UndecodableInstruction,
		InstructionTooLong,
		UnrelocatableInstruction,
		DisplacementOutOfRange,
		// Memory (ERROR_NOT_ENOUGH_MEMORY).
		NoMemoryInReach,
		OutOfMemory,
		// The system's refusals (nothing stays written).
		CodeNotWritable,    // ERROR_ACCESS_DENIED: attach, the target or its trampoline
		ThreadNotSuspended, // ERROR_INVALID_HANDLE: commit
	};

	struct HookError
	{
		ErrorKind kind = ErrorKind::None;
		std::uintptr_t address = 0; // the instruction, function, pointer or handle it concerns

		explicit operator bool() const { return kind != ErrorKind::None; }
	};

	// What the kind means, in one sentence without the address.
	const char* ErrorText(ErrorKind kind);

	// The Win32 code a call returns for the kind.
	std::int32_t ErrorCode(ErrorKind kind);

	// The text with the address: "a branch among the patched bytes jumps back into them (at 0x...)".
	std::string Describe(const HookError& error);

	// The result of the last Detour call of the process: kind None after a success, otherwise why
	// it failed. After a failed commit it is the error of the attach that failed first.
	HookError LastError();
} // namespace detours
