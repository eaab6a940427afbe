#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Decoder.h"
#include "detours/HookError.h"

// Which instructions a hook takes from the start of a function, and the trampoline that runs them
// elsewhere and then jumps back: pure computation on bytes and addresses, so that tests can place
// the trampoline anywhere they like.
namespace detours
{
	// The jump written over the function's start: E9 rel32.
	inline constexpr std::size_t kPatchSize = 5;
	// Whole instructions covering kPatchSize bytes: at most 4 bytes and one more instruction.
	inline constexpr std::size_t kMaxStolenBytes = kPatchSize - 1 + kMaxInstructionLength;
	// Widened short branches grow by 4 bytes at most, and the jump back takes 5.
	inline constexpr std::size_t kTrampolineCapacity = 48;

	struct StolenInstruction
	{
		std::uint8_t offset = 0; // from the function's start
		Instruction instruction;
	};

	// The instructions at a function's start that the patch overwrites.
	struct Prologue
	{
		std::array<std::uint8_t, kMaxStolenBytes> bytes{};
		std::array<StolenInstruction, kPatchSize> instructions{};
		std::size_t count = 0;
		std::size_t length = 0; // bytes taken: at least kPatchSize

		std::span<const std::uint8_t> BytesOf(const StolenInstruction& stolen) const
		{
			return std::span(bytes).subspan(stolen.offset, stolen.instruction.length);
		}
	};

	// Reads the whole instructions of the function at `address` that cover kPatchSize bytes; `code`
	// is what can be read there. Refuses (kind and faulting address) an instruction it cannot
	// decode, code that ends too soon, an instruction that cannot be moved (LOOP, JRCXZ, a 32-bit
	// rip-relative address) and a branch that jumps back into the taken bytes.
	HookError ReadPrologue(std::uintptr_t address, std::span<const std::uint8_t> code, Prologue& prologue);

	// The addresses a trampoline for this prologue must reach with 32-bit displacements: the first
	// byte after the taken ones, and every branch target and rip-relative address among them.
	struct ReachAnchors
	{
		std::array<std::uintptr_t, kPatchSize + 1> addresses{};
		std::size_t count = 0;
	};
	ReachAnchors AnchorsOf(const Prologue& prologue, std::uintptr_t address);

	struct Trampoline
	{
		std::array<std::uint8_t, kTrampolineCapacity> bytes{};
		std::size_t size = 0;
		// Where each taken instruction starts in the trampoline, for moving a thread that stands on it.
		std::array<std::uint8_t, kPatchSize> movedOffsets{};
	};

	// The taken instructions of the function at `from`, moved to run at `to`, then a jump back:
	// rip-relative displacements and rel32 branches re-aimed, short jumps and short jcc widened to
	// rel32. DisplacementOutOfRange when a target no longer lies within 32 bits of its instruction.
	HookError Relocate(const Prologue& prologue, std::uintptr_t from, std::uintptr_t to,
	                   Trampoline& trampoline);

	// The 32-bit displacement from the end of an instruction at `next` to `target`, if it fits.
	bool Displacement32(std::uintptr_t target, std::uintptr_t next, std::int32_t& displacement);
} // namespace detours
