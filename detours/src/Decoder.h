#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// An x86-64 instruction-length decoder for the instructions that start functions. It finds where
// an instruction ends, where its displacement and immediates lie, and whether it is rip-relative
// or a relative branch: what moving the instruction into a trampoline needs. What it does not
// know it rejects, since a wrong length would make the hook cut an instruction in two.
namespace detours
{
	// The processor faults on longer instructions.
	inline constexpr std::size_t kMaxInstructionLength = 15;

	enum class OpcodeMap : std::uint8_t
	{
		OneByte,
		TwoByte,     // 0F xx
		ThreeByte38, // 0F 38 xx
		ThreeByte3A, // 0F 3A xx
	};

	enum class Branch : std::uint8_t
	{
		None,
		ShortJump, // EB rel8
		ShortJcc,  // 70-7F rel8
		ShortLoop, // E0-E3 rel8: LOOPNE, LOOPE, LOOP, JRCXZ, which have no rel32 form
		NearJump,  // E9 rel32
		NearCall,  // E8 rel32
		NearJcc,   // 0F 80-8F rel32
	};

	// Where a field lies inside the instruction; size 0 when there is none.
	struct Field
	{
		std::uint8_t offset = 0;
		std::uint8_t size = 0;
	};

	struct Instruction
	{
		std::uint8_t length = 0;
		std::uint8_t opcodeOffset = 0; // legacy prefixes and REX (or the VEX prefix) come first
		OpcodeMap map = OpcodeMap::OneByte;
		std::uint8_t opcode = 0;
		bool vex = false;
		bool addressSize32 = false; // a 67 prefix: addresses are 32-bit
		Field displacement;         // a moffs address counts as a displacement
		Field immediate;            // for a relative branch, its offset
		Field immediate2;           // ENTER's second immediate
		bool ripRelative = false;
		Branch branch = Branch::None;
		// ret, jmp, int3, ud2, hlt: the bytes after it need not belong to the function.
		bool endsFunction = false;
	};

	enum class DecodeStatus : std::uint8_t
	{
		Ok,
		Truncated, // the bytes end inside the instruction
		TooLong,   // more than 15 bytes
		Invalid,   // not an instruction, or one this decoder does not know
	};

	struct Decoded
	{
		DecodeStatus status = DecodeStatus::Invalid;
		Instruction instruction; // when status is Ok
	};

	// Decodes the instruction at the start of `code`.
	Decoded Decode(std::span<const std::uint8_t> code);

	// The signed value of a field of `code` (a displacement or a branch offset), little-endian.
	std::int64_t ReadSigned(std::span<const std::uint8_t> code, Field field);
} // namespace detours
