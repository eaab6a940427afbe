/*
 * Moves the first instructions of a function to another address so that a jump can take their
 * place. ReadPrologue copies and decodes them into a Prologue, AnchorsOf lists the addresses that
 * their new place must have within reach, and Relocate writes them out for that place with a jump
 * back at the end. The latter two rely on a Prologue that ReadPrologue filled without an error,
 * and on the same function address, because targets are worked out from it again each time.
 */
#include "Relocator.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace detours
{
	namespace
	{
		// Where a relative branch or a rip-relative operand of an instruction at `address` aims.
		std::uintptr_t TargetOf(const Instruction& instruction, std::span<const std::uint8_t> bytes,
		                        std::uintptr_t address)
		{
			// A branch keeps its distance in the immediate field, a rip-relative operand in the
			// displacement field.
			const Field field =
			    instruction.branch != Branch::None ? instruction.immediate : instruction.displacement;
			// The distance counts from the end of the instruction: EB 05 at 0x1000 aims at 0x1007.
			// A negative one wraps in unsigned arithmetic and so lands on the lower address.
			return address + instruction.length + static_cast<std::uintptr_t>(ReadSigned(bytes, field));
		}

		bool Relative(const Instruction& instruction)
		{
			return instruction.branch != Branch::None || instruction.ripRelative;
		}

		void Store32(std::uint8_t* at, std::int32_t value)
		{
			// memcpy, because the field may sit at an unaligned address.
			std::memcpy(at, &value, sizeof(value));
		}
	} // namespace

	bool Displacement32(std::uintptr_t target, std::uintptr_t next, std::int32_t& displacement)
	{
		// The unsigned difference wraps and the cast restores its sign: target 0x1000 with next
		// 0x1005 gives -5. `displacement` is left alone when the distance does not fit.
		const auto distance = static_cast<std::int64_t>(target - next);
		if (distance < std::numeric_limits<std::int32_t>::min() ||
		    distance > std::numeric_limits<std::int32_t>::max())
		{
			return false;
		}
		displacement = static_cast<std::int32_t>(distance);
		return true;
	}

	HookError ReadPrologue(std::uintptr_t address, std::span<const std::uint8_t> code, Prologue& prologue)
	{
		prologue = {};
		// Cut to the array's size, or the copy below would run past its end.
		code = code.first(std::min(code.size(), prologue.bytes.size()));
		std::copy(code.begin(), code.end(), prologue.bytes.begin());
		// Instructions of 1, 3 and 4 bytes bring the length to 1, 4 and 8, so 8 bytes are taken
		// for a 5-byte patch.
		while (prologue.length < kPatchSize)
		{
			const std::uintptr_t at = address + prologue.length;
			const Decoded decoded = Decode(code.subspan(prologue.length));
			switch (decoded.status)
			{
				case DecodeStatus::Ok:
					break;
				case DecodeStatus::Truncated:
					return {ErrorKind::CodeCutShort, at};
				case DecodeStatus::TooLong:
					return {ErrorKind::InstructionTooLong, at};
				case DecodeStatus::Invalid:
					return {ErrorKind::UndecodableInstruction, at};
			}
			const Instruction& instruction = decoded.instruction;
			if (instruction.branch == Branch::ShortLoop ||
			    (instruction.ripRelative && instruction.addressSize32))
			{
				return {ErrorKind::UnrelocatableInstruction, at};
			}
			// What follows a ret, jmp or int3 may be another function or padding: not ours to overwrite.
			if (instruction.endsFunction && prologue.length + instruction.length < kPatchSize)
			{
				// A ret at offset 4 still passes, since 4 + 1 covers the patch exactly; at offset
				// 3 it is refused.
				return {ErrorKind::FunctionTooShort, at};
			}
			// Each instruction has at least one byte, so the loop stores at most kPatchSize of
			// them and the array cannot overflow.
			prologue.instructions[prologue.count++] = {static_cast<std::uint8_t>(prologue.length),
			                                           instruction};
			prologue.length += instruction.length;
		}
		// A branch back into the taken bytes would land in the middle of the patch.
		for (std::size_t i = 0; i < prologue.count; ++i)
		{
			const StolenInstruction& stolen = prologue.instructions[i];
			if (stolen.instruction.branch == Branch::None)
			{
				continue;
			}
			const std::uintptr_t at = address + stolen.offset;
			const std::uintptr_t target = TargetOf(stolen.instruction, prologue.BytesOf(stolen), at);
			// This needs the final length, hence the second loop. A target equal to address +
			// length is allowed: that byte is not taken.
			if (target >= address && target < address + prologue.length)
			{
				return {ErrorKind::BranchIntoPatchedBytes, at};
			}
		}
		return {};
	}

	ReachAnchors AnchorsOf(const Prologue& prologue, std::uintptr_t address)
	{
		ReachAnchors anchors;
		anchors.addresses[anchors.count++] = address + prologue.length;
		for (std::size_t i = 0; i < prologue.count; ++i)
		{
			const StolenInstruction& stolen = prologue.instructions[i];
			if (Relative(stolen.instruction))
			{
				anchors.addresses[anchors.count++] =
				    TargetOf(stolen.instruction, prologue.BytesOf(stolen), address + stolen.offset);
			}
		}
		return anchors;
	}

	HookError Relocate(const Prologue& prologue, std::uintptr_t from, std::uintptr_t to,
	                   Trampoline& trampoline)
	{
		trampoline = {};
		std::uint8_t* out = trampoline.bytes.data();
		std::size_t size = 0;
		for (std::size_t i = 0; i < prologue.count; ++i)
		{
			const StolenInstruction& stolen = prologue.instructions[i];
			const Instruction& instruction = stolen.instruction;
			const std::span<const std::uint8_t> bytes = prologue.BytesOf(stolen);
			const std::uintptr_t at = from + stolen.offset;
			// Offsets drift apart once a branch is widened: after a two-byte short jcc, which
			// becomes six bytes, the instruction from offset 2 starts at 6.
			trampoline.movedOffsets[i] = static_cast<std::uint8_t>(size);
			const std::uintptr_t target = Relative(instruction) ? TargetOf(instruction, bytes, at) : 0;
			std::int32_t displacement = 0;

			if (instruction.branch == Branch::ShortJump || instruction.branch == Branch::ShortJcc)
			{
				// The prefixes stay; EB becomes E9 rel32 and 7x becomes 0F 8x rel32.
				std::memcpy(out + size, bytes.data(), instruction.opcodeOffset);
				size += instruction.opcodeOffset;
				if (instruction.branch == Branch::ShortJump)
				{
					out[size++] = 0xE9;
				}
				else
				{
					out[size++] = 0x0F;
					// The low four bits hold the condition and carry over: 74 becomes 0F 84.
					out[size++] = static_cast<std::uint8_t>(0x80 | (instruction.opcode & 0x0F));
				}
				// The opcode is already written, so the instruction ends 4 bytes further on.
				if (!Displacement32(target, to + size + 4, displacement))
				{
					return {ErrorKind::DisplacementOutOfRange, at};
				}
				Store32(out + size, displacement);
				size += 4;
				continue;
			}

			std::memcpy(out + size, bytes.data(), bytes.size());
			if (Relative(instruction))
			{
				const Field field =
				    instruction.branch != Branch::None ? instruction.immediate : instruction.displacement;
				// The whole length counts, not the end of the field, because an immediate may
				// follow a rip-relative displacement.
				if (!Displacement32(target, to + size + instruction.length, displacement))
				{
					return {ErrorKind::DisplacementOutOfRange, at};
				}
				Store32(out + size + field.offset, displacement);
			}
			size += bytes.size();
		}
		// Back to the first byte after the taken ones.
		std::int32_t back = 0;
		// `size` still points at the start of the jump back, so kPatchSize is added to get its
		// end.
		if (!Displacement32(from + prologue.length, to + size + kPatchSize, back))
		{
			return {ErrorKind::DisplacementOutOfRange, from + prologue.length};
		}
		out[size++] = 0xE9;
		Store32(out + size, back);
		size += 4;
		// Set only on success; after an error the size stays 0, though some bytes may have been
		// written.
		trampoline.size = size;
		return {};
	}
} // namespace detours
