/*
 * Turns an error kind into the number that the Detour calls return and into a sentence for people.
 * Both come from one constant table indexed by the kind's own value, so a lookup is a bounds check
 * and an array access. That works only while the rows follow the enumeration without gaps, which
 * two compile-time checks enforce. Describe builds on the same lookup and adds the address that
 * the error carries.
 */
#include "detours/HookError.h"

#include <cstdio>

namespace detours
{
	namespace
	{
		struct KindInfo
		{
			ErrorKind kind;
			std::int32_t code;
			const char* text;
		};

		// One row per kind, in the order of the enumeration.
		constexpr KindInfo kKinds[] = {
		    {ErrorKind::None, kNoError, "no error"},
		    {ErrorKind::NoTransactionOnThisThread, kErrorInvalidOperation,
		     "no transaction is open on this thread (DetourTransactionBegin comes first)"},
		    {ErrorKind::TransactionAlreadyOpen, kErrorInvalidOperation,
		     "a transaction is open already; commit or abort it first"},
		    {ErrorKind::TargetAlreadyInTransaction, kErrorInvalidOperation,
		     "the target's bytes are attached already in this transaction"},
		    {ErrorKind::NullArgument, kErrorInvalidParameter,
		     "a pointer, the function it holds or the detour is null"},
		    {ErrorKind::NotAThread, kErrorInvalidHandle, "the handle is not a thread's"},
		    {ErrorKind::TargetNotCode, kErrorInvalidAddress, "the target does not lie in executable memory"},
		    {ErrorKind::DetourNotCode, kErrorInvalidAddress, "the detour does not lie in executable memory"},
		    {ErrorKind::FunctionTooShort, kErrorInvalidBlock,
		     "the function is too short to patch: an instruction that ends it comes within the first 5 "
		     "bytes"},
		    {ErrorKind::CodeCutShort, kErrorInvalidBlock,
		     "the function's code ends in readable memory before the first 5 bytes are whole instructions"},
		    {ErrorKind::BranchIntoPatchedBytes, kErrorInvalidBlock,
		     "a branch among the patched bytes jumps back into them"},
		    {ErrorKind::UndecodableInstruction, kErrorNotSupported,
		     "an instruction among the patched bytes is not one the decoder knows"},
		    {ErrorKind::InstructionTooLong, kErrorNotSupported,
		     "an instruction among the patched bytes is longer than 15 bytes"},
		    {ErrorKind::UnrelocatableInstruction, kErrorNotSupported,
		     "an instruction among the patched bytes cannot run elsewhere (LOOP, JRCXZ or a 32-bit rip "
		     "address)"},
		    {ErrorKind::DisplacementOutOfRange, kErrorNotSupported,
		     "a moved instruction's target no longer lies within a 32-bit displacement"},
		    {ErrorKind::NoMemoryInReach, kErrorNotEnoughMemory,
		     "no free memory lies within 2 GiB of the function for its trampoline"},
		    {ErrorKind::OutOfMemory, kErrorNotEnoughMemory,
		     "no memory is left for the transaction's records"},
		    {ErrorKind::CodeNotWritable, kErrorAccessDenied, "code could not be made writable to patch it"},
		    {ErrorKind::ThreadNotSuspended, kErrorInvalidHandle,
		     "a thread given to DetourUpdateThread could not be held still for the commit"},
		};

		const KindInfo& Info(ErrorKind kind)
		{
			// The cast to an unsigned type makes a negative value huge, so the single comparison
			// below keeps both ends of the table.
			const auto index = static_cast<std::size_t>(kind);
			return index < std::size(kKinds) ? kKinds[index] : kKinds[0];
		}

		constexpr bool InEnumerationOrder()
		{
			for (std::size_t i = 0; i < std::size(kKinds); ++i)
			{
				// Row i must hold the kind whose value is i; two swapped rows would hand out each
				// other's code and text.
				if (static_cast<std::size_t>(kKinds[i].kind) != i)
				{
					return false;
				}
			}
			return true;
		}
		static_assert(InEnumerationOrder());
		// The order check alone would pass if the last rows were absent, so the count is tied to
		// the last kind. A kind added after ThreadNotSuspended needs a row and has to be named
		// here instead.
		static_assert(std::size(kKinds) == static_cast<std::size_t>(ErrorKind::ThreadNotSuspended) + 1);
	} // namespace

	const char* ErrorText(ErrorKind kind)
	{
		return Info(kind).text;
	}

	// Several kinds share a code, for instance TargetNotCode and DetourNotCode, so a code cannot
	// be turned back into its kind.
	std::int32_t ErrorCode(ErrorKind kind)
	{
		return Info(kind).code;
	}

	std::string Describe(const HookError& error)
	{
		// The longest result is 7 characters of lead, 16 hex digits, the bracket and the
		// terminator: 25 bytes.
		char address[40];
		std::snprintf(address, sizeof(address), " (at 0x%llX)",
		              static_cast<unsigned long long>(error.address));
		// An error without an address still prints one, as " (at 0x0)"; only None leaves it out.
		return std::string(ErrorText(error.kind)) + (error.kind == ErrorKind::None ? "" : address);
	}
} // namespace detours
