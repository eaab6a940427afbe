// The instruction-length decoder and the relocator against Zydis. Wherever ours accepts an
// instruction, Zydis decodes it too, with the same length, the same displacement and immediate
// fields and the same idea of what is relative; the corpus is the hard forms, random bytes and what
// Xbyak encodes. And every instruction a trampoline holds aims, as Zydis reads it, where the
// original aimed.

#include <gtest/gtest.h>

#include <Zydis/Zydis.h>
#include <xbyak/xbyak.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Decoder.h"
#include "Relocator.h"

namespace
{
	using Bytes = std::vector<std::uint8_t>;

	// Two digits and a space for each byte, with the last space dropped; an empty span gives an
	// empty text.
	std::string Hex(std::span<const std::uint8_t> bytes)
	{
		std::string text;
		for (const std::uint8_t byte : bytes)
		{
			// Two digits, the space and the terminating null fill the four characters exactly.
			char part[4];
			std::snprintf(part, sizeof(part), "%02X ", byte);
			text += part;
		}
		// pop_back on an empty string is undefined, and the table of hard forms has a row without
		// bytes.
		if (!text.empty())
		{
			text.pop_back();
		}
		return text;
	}

	class Zydis
	{
	public:
		Zydis() { ZydisDecoderInit(&_decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64); }

		// The null context means that no operands are decoded. Length, attributes and the raw
		// field positions are filled in without them, and Disagreement reads nothing else.
		bool Decode(std::span<const std::uint8_t> bytes, ZydisDecodedInstruction& instruction) const
		{
			return ZYAN_SUCCESS(
			    ZydisDecoderDecodeInstruction(&_decoder, nullptr, bytes.data(), bytes.size(), &instruction));
		}

	private:
		ZydisDecoder _decoder{};
	};

	// Our sizes are in bytes and Zydis counts bits, so a 4-byte field must match 32. With size 0
	// on both sides there is no field, and the offsets are not compared.
	bool SameField(detours::Field ours, std::uint8_t offset, std::uint8_t bits)
	{
		return ours.size * 8 == bits && (bits == 0 || ours.offset == offset);
	}

	// Empty when ours rejects the bytes or agrees with Zydis; else what differs.
	std::string Disagreement(const Zydis& zydis, std::span<const std::uint8_t> bytes)
	{
		// The comparison goes one way only: our decoder may refuse what Zydis reads, as it does
		// with EVEX, but whatever it accepts must agree in every respect checked below.
		const detours::Decoded ours = detours::Decode(bytes);
		if (ours.status != detours::DecodeStatus::Ok)
		{
			return {};
		}
		const detours::Instruction& mine = ours.instruction;
		// Messages show 16 bytes at most. The minimum is needed because asking a span for more
		// bytes than it has is undefined.
		const std::string where = Hex(bytes.first(std::min<std::size_t>(bytes.size(), 16)));
		ZydisDecodedInstruction theirs;
		if (!zydis.Decode(bytes, theirs))
		{
			return where + ": ours decodes " + std::to_string(mine.length) + " bytes, Zydis rejects it";
		}
		if (theirs.length != mine.length)
		{
			return where + ": length " + std::to_string(mine.length) + ", Zydis " +
			       std::to_string(theirs.length);
		}
		if (!SameField(mine.displacement, theirs.raw.disp.offset, theirs.raw.disp.size))
		{
			return where + ": displacement differs";
		}
		if (!SameField(mine.immediate, theirs.raw.imm[0].offset, theirs.raw.imm[0].size) ||
		    !SameField(mine.immediate2, theirs.raw.imm[1].offset, theirs.raw.imm[1].size))
		{
			return where + ": immediates differ";
		}
		// Zydis has one attribute for both kinds of relative operand, so our two marks are joined
		// before they are compared.
		const bool relative = mine.ripRelative || mine.branch != detours::Branch::None;
		if (relative != ((theirs.attributes & ZYDIS_ATTRIB_IS_RELATIVE) != 0))
		{
			return where + ": relative differs";
		}
		// The check above cannot tell the two kinds apart. A branch holds its distance in the
		// first immediate, while jmp [rip+x] is relative with no relative immediate, so mistaking
		// one for the other shows here.
		if ((mine.branch != detours::Branch::None) != (theirs.raw.imm[0].is_relative != 0))
		{
			return where + ": branch differs";
		}
		// Fewer bytes than the instruction needs are always refused as cut short.
		for (std::size_t size = 0; size < mine.length; ++size)
		{
			// The sizes begin at 0, so the empty span is asked too: a 7-byte instruction is
			// decoded again at sizes 0 to 6. Any other status would mean that the decoder judged
			// an instruction before it had seen all of it.
			if (detours::Decode(bytes.first(size)).status != detours::DecodeStatus::Truncated)
			{
				return where + ": the first " + std::to_string(size) + " bytes are not reported as cut short";
			}
		}
		return {};
	}

	struct CorpusResult
	{
		// Disagreement returns the same empty text for a refusal as for a match, so this count is
		// what tells a corpus that was compared from one that was merely refused.
		std::size_t accepted = 0;
		std::vector<std::string> disagreements;
	};

	CorpusResult Compare(const std::vector<Bytes>& corpus)
	{
		const Zydis zydis;
		CorpusResult result;
		for (const Bytes& bytes : corpus)
		{
			result.accepted += detours::Decode(bytes).status == detours::DecodeStatus::Ok ? 1 : 0;
			if (std::string difference = Disagreement(zydis, bytes); !difference.empty())
			{
				result.disagreements.push_back(std::move(difference));
			}
		}
		return result;
	}

	// Prints the size and the accepted count even on success, because a decoder that refused
	// everything would pass this check.
	void ExpectAgreement(const std::vector<Bytes>& corpus, const char* name)
	{
		const CorpusResult result = Compare(corpus);
		std::printf("%s: %zu samples, ours accepts %zu\n", name, corpus.size(), result.accepted);
		// One misread opcode can spoil thousands of samples, so 40 are listed at most; the check
		// after the loop reports the full number.
		for (std::size_t i = 0; i < std::min<std::size_t>(result.disagreements.size(), 40); ++i)
		{
			ADD_FAILURE() << result.disagreements[i];
		}
		EXPECT_TRUE(result.disagreements.empty()) << result.disagreements.size() << " disagreements";
	}

	struct HardForm
	{
		const char* what;
		Bytes bytes;
		// Rows that expect a refusal end here, and their remaining members keep the zero defaults,
		// which the test does not read.
		detours::DecodeStatus status;
		std::uint8_t length = 0;
		// Offset from the start of the instruction, prefixes included, then size, both in bytes.
		// Left empty, it says that the instruction has no such field.
		detours::Field displacement{};
		detours::Field immediate{};
		detours::Field immediate2{};
	};

	void PrintTo(const HardForm& form, std::ostream* out)
	{
		*out << form.what;
	}

	// Builds the rows about the 15-byte limit: nine 0x66 before 48 05 and four immediate bytes
	// make 9 + 2 + 4 = 15, and a tenth makes it too long.
	Bytes Repeat(std::uint8_t byte, std::size_t count, Bytes rest)
	{
		// Parentheses again, for `count` copies; braces would make two bytes out of the two
		// arguments.
		Bytes bytes(count, byte);
		bytes.insert(bytes.end(), rest.begin(), rest.end());
		return bytes;
	}

	using S = detours::DecodeStatus;
	// The bytes 1, 2, 3 and so on are filler: only their place and number matter. In 66 81 3D the
	// prefix, opcode and ModRM fill offsets 0 to 2, so the displacement is {3, 4}, the immediate
	// shortened by the prefix is {7, 2}, and the length is 9.
	const HardForm kHardForms[] = {
	    {"67 A0: moffs32", {0x67, 0xA0, 1, 2, 3, 4}, S::Ok, 6, {2, 4}},
	    {"A0: moffs64", {0xA0, 1, 2, 3, 4, 5, 6, 7, 8}, S::Ok, 9, {1, 8}},
	    {"48 A1: moffs64 into rax", {0x48, 0xA1, 1, 2, 3, 4, 5, 6, 7, 8}, S::Ok, 10, {2, 8}},
	    {"48 B8: imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, S::Ok, 10, {}, {2, 8}},
	    {"66 B8: imm16", {0x66, 0xB8, 1, 2}, S::Ok, 4, {}, {2, 2}},
	    {"66 48 B8: REX.W wins over 66", {0x66, 0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, S::Ok, 11, {}, {3, 8}},
	    {"66 48 05: iz stays 32-bit under REX.W", {0x66, 0x48, 0x05, 1, 2, 3, 4}, S::Ok, 7, {}, {3, 4}},
	    {"66 05: iz is 16-bit under 66", {0x66, 0x05, 1, 2}, S::Ok, 4, {}, {2, 2}},
	    {"48 66 B8: a REX before 66 does not count", {0x48, 0x66, 0xB8, 1, 2}, S::Ok, 5, {}, {3, 2}},
	    {"83 3D: rip disp32 then imm8", {0x83, 0x3D, 1, 2, 3, 4, 5}, S::Ok, 7, {2, 4}, {6, 1}},
	    {"66 81 3D: rip disp32 then imm16", {0x66, 0x81, 0x3D, 1, 2, 3, 4, 5, 6}, S::Ok, 9, {3, 4}, {7, 2}},
	    {"C7 05: rip disp32 then imm32", {0xC7, 0x05, 1, 2, 3, 4, 5, 6, 7, 8}, S::Ok, 10, {2, 4}, {6, 4}},
	    {"F7 05: test rip, imm32", {0xF7, 0x05, 1, 2, 3, 4, 5, 6, 7, 8}, S::Ok, 10, {2, 4}, {6, 4}},
	    {"F7 15: not rip, no immediate", {0xF7, 0x15, 1, 2, 3, 4}, S::Ok, 6, {2, 4}},
	    {"8B 04 25: SIB without base", {0x8B, 0x04, 0x25, 1, 2, 3, 4}, S::Ok, 7, {3, 4}},
	    {"48 89 5C 24 08: mov [rsp+8], rbx", {0x48, 0x89, 0x5C, 0x24, 0x08}, S::Ok, 5, {4, 1}},
	    {"C8: enter imm16, imm8", {0xC8, 1, 2, 3}, S::Ok, 4, {}, {1, 2}, {3, 1}},
	    {"C2: ret imm16", {0xC2, 8, 0}, S::Ok, 3, {}, {1, 2}},
	    {"66 0F 3A 0F: palignr", {0x66, 0x0F, 0x3A, 0x0F, 0xC1, 8}, S::Ok, 6, {}, {5, 1}},
	    {"66 0F 38 00: pshufb", {0x66, 0x0F, 0x38, 0x00, 0xC1}, S::Ok, 5},
	    {"F3 0F 1E FA: endbr64", {0xF3, 0x0F, 0x1E, 0xFA}, S::Ok, 4},
	    {"66 2E 0F 1F 84: ten-byte nop", {0x66, 0x2E, 0x0F, 0x1F, 0x84, 0, 0, 0, 0, 0}, S::Ok, 10, {6, 4}},
	    {"C5 F8 29 74 24 20: vmovaps [rsp+20h], xmm6",
	     {0xC5, 0xF8, 0x29, 0x74, 0x24, 0x20},
	     S::Ok,
	     6,
	     {5, 1}},
	    {"C4 E1 78 28 C1: three-byte VEX", {0xC4, 0xE1, 0x78, 0x28, 0xC1}, S::Ok, 5},
	    {"66 C5: VEX after 66 faults", {0x66, 0xC5, 0xF8, 0x28, 0xC1}, S::Invalid},
	    {"F0 01 05: lock add [rip], eax", {0xF0, 0x01, 0x05, 1, 2, 3, 4}, S::Ok, 7, {3, 4}},
	    {"F0 01 C0: lock on a register faults", {0xF0, 0x01, 0xC0}, S::Invalid},
	    {"8D C0: lea of a register faults", {0x8D, 0xC0}, S::Invalid},
	    {"66 E8: makers differ on 66 near branches", {0x66, 0xE8, 1, 2, 3, 4}, S::Invalid},
	    {"06: push es is gone in 64-bit code", {0x06}, S::Invalid},
	    {"62: EVEX is not read", {0x62, 0xF1, 0x7C, 0x48, 0x28, 0xC1}, S::Invalid},
	    {"9 prefixes, REX.W, 05 imm32: 15 bytes",
	     Repeat(0x66, 9, {0x48, 0x05, 1, 2, 3, 4}),
	     S::Ok,
	     15,
	     {},
	     {11, 4}},
	    {"14 prefixes, 90: 15 bytes", Repeat(0x2E, 14, {0x90}), S::Ok, 15},
	    {"10 prefixes, REX.W, 05 imm32: 16 bytes", Repeat(0x66, 10, {0x48, 0x05, 1, 2, 3, 4}), S::TooLong},
	    {"15 prefixes, 90: 16 bytes", Repeat(0x66, 15, {0x90}), S::TooLong},
	    {"48 8B 05 and 3 of 4 displacement bytes", {0x48, 0x8B, 0x05, 1, 2, 3}, S::Truncated},
	    {"0F alone", {0x0F}, S::Truncated},
	    {"prefixes alone", {0x66, 0xF3}, S::Truncated},
	    {"C4 E1 78 without opcode", {0xC4, 0xE1, 0x78}, S::Truncated},
	    {"nothing", {}, S::Truncated},
	};

	class HardForms : public testing::TestWithParam<HardForm>
	{
	};
} // namespace

TEST_P(HardForms, DecodeAsTheProcessorReadsThem)
{
	const HardForm& form = GetParam();
	const detours::Decoded decoded = detours::Decode(form.bytes);
	// Fatal on a mismatch, since the fields below mean something only when the decode went as the
	// row expects.
	ASSERT_EQ(decoded.status, form.status) << Hex(form.bytes);
	if (form.status != S::Ok)
	{
		return;
	}
	const detours::Instruction& instruction = decoded.instruction;
	EXPECT_EQ(instruction.length, form.length);
	// Stricter than SameField: for a field that is absent the offset must be 0 as well, because
	// the row's default is compared as it stands.
	EXPECT_EQ(instruction.displacement.offset, form.displacement.offset);
	EXPECT_EQ(instruction.displacement.size, form.displacement.size);
	EXPECT_EQ(instruction.immediate.offset, form.immediate.offset);
	EXPECT_EQ(instruction.immediate.size, form.immediate.size);
	EXPECT_EQ(instruction.immediate2.offset, form.immediate2.offset);
	EXPECT_EQ(instruction.immediate2.size, form.immediate2.size);
	// The row's numbers were written by hand, so the same bytes also go to Zydis; a mistake shared
	// by table and decoder would show here. This also runs the check on shortened input.
	EXPECT_EQ(Disagreement(Zydis(), form.bytes), "");
}

INSTANTIATE_TEST_SUITE_P(Decoder, HardForms, testing::ValuesIn(kHardForms));

TEST(Decoder, KnowsWhatIsRelativeAndWhatEndsAFunction)
{
	struct Case
	{
		Bytes bytes;
		detours::Branch branch;
		bool ripRelative;
		// True where execution cannot fall through to the next byte: jumps, ret, int3 and ud2.
		// Calls come back and conditional branches may not be taken, so both are false.
		bool endsFunction;
	};
	using B = detours::Branch;
	// FF 25 and FF 15 are rip-relative but no Branch, since their displacement locates a pointer
	// and not the place they go to. 41 8B 45 differs from 41 8B 05 only in the ModRM mod bits,
	// which turn the rip form into r13 plus a byte.
	const Case cases[] = {
	    {{0xEB, 0xFE}, B::ShortJump, false, true},
	    {{0x74, 0x10}, B::ShortJcc, false, false},
	    {{0x7F, 0x80}, B::ShortJcc, false, false},
	    {{0xE2, 0xFE}, B::ShortLoop, false, false},
	    {{0xE3, 0x00}, B::ShortLoop, false, false},
	    {{0xE8, 0, 0, 0, 0}, B::NearCall, false, false},
	    {{0xE9, 0, 0, 0, 0}, B::NearJump, false, true},
	    {{0x0F, 0x8C, 0, 0, 0, 0}, B::NearJcc, false, false},
	    {{0xFF, 0x25, 0, 0, 0, 0}, B::None, true, true},
	    {{0xFF, 0x15, 0, 0, 0, 0}, B::None, true, false},
	    {{0x48, 0x8D, 0x05, 0, 0, 0, 0}, B::None, true, false},
	    {{0x41, 0x8B, 0x05, 0, 0, 0, 0}, B::None, true, false}, // REX.B does not make rm 101 r13
	    {{0x41, 0x8B, 0x45, 0}, B::None, false, false},
	    {{0xC3}, B::None, false, true},
	    {{0xCC}, B::None, false, true},
	    {{0x0F, 0x0B}, B::None, false, true},
	    {{0xFF, 0xE0}, B::None, false, true},
	    {{0xFF, 0xD0}, B::None, false, false},
	};
	for (const Case& c : cases)
	{
		const detours::Decoded decoded = detours::Decode(c.bytes);
		ASSERT_EQ(decoded.status, S::Ok) << Hex(c.bytes);
		EXPECT_EQ(decoded.instruction.branch, c.branch) << Hex(c.bytes);
		EXPECT_EQ(decoded.instruction.ripRelative, c.ripRelative) << Hex(c.bytes);
		EXPECT_EQ(decoded.instruction.endsFunction, c.endsFunction) << Hex(c.bytes);
	}
}

TEST(DecoderAgreesWithZydis, OnRandomBytes)
{
	// The seed is fixed and the standard defines this generator's sequence, so a failure comes
	// back with the same bytes on the next run. The code takes remainders rather than using the
	// library's distributions, whose results may differ between implementations.
	std::mt19937_64 random(0x5EED'0DEC);
	const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
	const std::uint8_t prefixes[] = {0x66, 0x67, 0xF2, 0xF3, 0xF0, 0x2E, 0x3E, 0x26, 0x36, 0x64, 0x65};
	std::vector<Bytes> corpus;
	for (int i = 0; i < 400000; ++i)
	{
		Bytes bytes;
		// Half are plain random; the rest lean towards prefixes, REX and the escapes.
		if (i % 2 == 1)
		{
			// p starts at 0 to 7 and the loop runs while it is below 3: starts of 0, 1 and 2 give
			// three, two and one prefixes, and the other five give none.
			for (std::size_t p = random() % 8; p < 3; ++p)
			{
				bytes.push_back(prefixes[random() % std::size(prefixes)]);
			}
			if (random() % 3 == 0)
			{
				// A value from 40h to 4Fh, put after the prefixes because a REX counts only
				// directly before the opcode.
				bytes.push_back(static_cast<std::uint8_t>(0x40 | (random() % 16)));
			}
			// Of the eight draws, 0 to 3 add nothing, 4 and 5 add the 0F escape, 6 a three-byte
			// opcode map and 7 the start of a VEX prefix.
			switch (random() % 8)
			{
				case 4:
				case 5:
					bytes.push_back(0x0F);
					break;
				case 6:
					// The explicit uint8_t keeps the chosen value from becoming an int, which a
					// braced list of bytes would reject as narrowing.
					bytes.insert(bytes.end(),
					             {0x0F, random() % 2 == 0 ? std::uint8_t{0x38} : std::uint8_t{0x3A}});
					break;
				case 7:
					bytes.push_back(random() % 2 == 0 ? 0xC4 : 0xC5);
					break;
				default:
					break;
			}
		}
		// Twenty bytes are more than the 15 an instruction may have, so a sample cannot run out
		// before the length limit decides.
		while (bytes.size() < 20)
		{
			bytes.push_back(byte());
		}
		corpus.push_back(std::move(bytes));
	}
	ExpectAgreement(corpus, "random bytes");
}

namespace
{
	// Instructions Xbyak encodes, each on its own: the forms compilers put at the start of functions
	// and many more.
	class XbyakCorpus : public Xbyak::CodeGenerator
	{
	public:
		// The code is only read back and never run, so the buffer is not made executable. One
		// mebibyte is plenty, because Add takes the position back after each instruction.
		XbyakCorpus() : Xbyak::CodeGenerator(1 << 20, Xbyak::DontSetProtectRWE) { Generate(); }

		std::vector<Bytes> instructions;

	private:
		// Runs `emit` at the current end of the buffer, copies what it wrote into a sample of its
		// own, and then winds the buffer back. One call makes one sample, so a prefix and its
		// instruction have to be emitted by the same function.
		void Add(const std::function<void()>& emit)
		{
			const std::size_t start = getSize();
			try
			{
				emit();
			}
			catch (const Xbyak::Error&)
			{
				// A combination Xbyak does not encode: nothing was added.
				setSize(start);
				// The position was put back first, so a partly written instruction cannot end up
				// in the next sample.
				return;
			}
			const std::uint8_t* code = getCode();
			Bytes bytes(code + start, code + getSize());
			if (!bytes.empty())
			{
				// The next bytes are part of the input the decoder sees, as in a real function.
				bytes.insert(bytes.end(), {0xCC, 0xCC, 0xCC, 0xCC});
				instructions.push_back(std::move(bytes));
			}
			// The bytes have been copied by now, so the next form can overwrite them. Without this
			// the buffer would grow with every sample.
			setSize(start);
		}

		// Crosses lists of registers, memory operands, sizes and immediates and passes each
		// combination to Add. Combinations that Xbyak refuses drop out there, so the loops do not
		// have to filter them.
		void Generate()
		{
			using namespace Xbyak::util;
			const Xbyak::Reg64 r64[] = {rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi,
			                            r8,  r9,  r10, r11, r12, r13, r14, r15};
			const Xbyak::Reg32 r32[] = {eax, ecx, edx, ebx, esp, ebp, esi, edi, r8d, r11d, r12d, r13d, r15d};
			const Xbyak::Reg16 r16[] = {ax, cx, sp, si, r9w, r13w};
			// ah and bh cannot be encoded together with a REX prefix, while spl and sil need one,
			// so the list has both kinds.
			const Xbyak::Reg8 r8s[] = {al, cl, ah, bh, spl, sil, r8b, r12b};
			// Each memory operand as a function of its size, so that every size can be asked for.
			using Memory = std::function<Xbyak::Address(const Xbyak::AddressFrame&)>;
			std::vector<Memory> memories;
			// The bases are the ones with special encodings: rsp and r12 need a SIB byte, and rbp
			// and r13 need a displacement even when it is zero. Of the offsets, -80h and 7Fh are
			// the limits of a one-byte displacement, and 100h needs four bytes.
			for (const Xbyak::RegExp& address :
			     {Xbyak::RegExp(rax), Xbyak::RegExp(rsp), Xbyak::RegExp(rbp), Xbyak::RegExp(r12),
			      Xbyak::RegExp(r13), rsp + 8, rbp - 0x80, rsp + 0x100, rax + rcx * 4 + 0x12345678,
			      r13 + r14 * 8 - 8, rcx + rdx, rbx + rsi * 2 + 0x7F})
			{
				// The address is captured by copy, because the list it comes from is gone after
				// the loop while the functions are used to the end of Generate.
				memories.push_back([address](const Xbyak::AddressFrame& frame) { return frame[address]; });
			}
			// The two rip forms, one forward and one backward, are followed by an absolute address
			// without any register, so relative and plain 32-bit displacements are both in the
			// corpus.
			memories.push_back([this](const Xbyak::AddressFrame& frame) { return frame[rip + 0x100]; });
			memories.push_back([this](const Xbyak::AddressFrame& frame) { return frame[rip - 0x12345678]; });
			memories.push_back([](const Xbyak::AddressFrame& frame)
			                   { return frame[reinterpret_cast<void*>(0x12345678)]; });
			// Where no register gives the operand size, the frame has to: Xbyak refuses a bare ptr
			// in such an instruction. Any number other than 64, 32 or 16 means a byte.
			const auto sized = [&](const Memory& m, int bits) {
				return m(bits == 64 ? qword : bits == 32 ? dword : bits == 16 ? word : byte);
			};

			using Binary = void (Xbyak::CodeGenerator::*)(const Xbyak::Operand&, const Xbyak::Operand&);
			using WithImm = void (Xbyak::CodeGenerator::*)(const Xbyak::Operand&, uint32_t);
			// These names are overloaded in Xbyak; the array's element type picks the overload
			// that takes two operands, and in the next array the one with an immediate.
			const Binary alu[] = {&CodeGenerator::add,  &CodeGenerator::or_,  &CodeGenerator::adc,
			                      &CodeGenerator::sbb,  &CodeGenerator::and_, &CodeGenerator::sub,
			                      &CodeGenerator::xor_, &CodeGenerator::cmp,  &CodeGenerator::mov,
			                      &CodeGenerator::xchg};
			const WithImm aluImm[] = {&CodeGenerator::add,  &CodeGenerator::or_,  &CodeGenerator::adc,
			                          &CodeGenerator::sbb,  &CodeGenerator::and_, &CodeGenerator::sub,
			                          &CodeGenerator::xor_, &CodeGenerator::cmp,  &CodeGenerator::test};
			// Chosen around the one-byte immediate that is sign-extended: 7Fh is the largest that
			// fits, 80h the first that does not, and FFFFFFFFh fits again as -1. 12345678h needs
			// all four bytes.
			const std::uint32_t immediates[] = {1, 0x7F, 0x80, 0xFFFFFFFF, 0x12345678};
			// Hands each of the 43 registers, 16 + 13 + 6 + 8, to `use` through the common base
			// type, so one lambda serves every width.
			const auto eachRegister = [&](const std::function<void(const Xbyak::Reg&)>& use)
			{
				for (const auto& r : r64)
				{
					use(r);
				}
				for (const auto& r : r32)
				{
					use(r);
				}
				for (const auto& r : r16)
				{
					use(r);
				}
				for (const auto& r : r8s)
				{
					use(r);
				}
			};
			for (const Binary op : alu)
			{
				eachRegister(
				    [&](const Xbyak::Reg& r)
				    {
					    // A register is paired with itself, except the byte registers, which get
					    // cl: cl needs no REX and forbids none, so it goes with ah as well as with
					    // spl.
					    Add([&] { (this->*op)(r, r.isBit(8) ? Xbyak::Reg(cl) : r); });
					    for (const auto& m : memories)
					    {
						    // Both directions are asked for, memory as source and as destination,
						    // since they are different opcodes. The register gives the size, so
						    // ptr is enough.
						    Add([&] { (this->*op)(r, m(ptr)); });
						    Add([&] { (this->*op)(m(ptr), r); });
					    }
				    });
			}
			for (const WithImm op : aluImm)
			{
				for (const std::uint32_t imm : immediates)
				{
					eachRegister([&](const Xbyak::Reg& r) { Add([&] { (this->*op)(r, imm); }); });
					for (const auto& m : memories)
					{
						for (const int bits : {8, 16, 32, 64})
						{
							Add([&] { (this->*op)(sized(m, bits), imm); });
						}
					}
				}
			}
			for (const auto& r : r64)
			{
				// This value needs the full 8-byte immediate, the longest there is, while the next
				// one fits in four bytes.
				Add([&] { mov(r, 0x123456789ABCDEF0ull); });
				Add([&] { mov(r, 0x12345678); });
				Add([&] { push(r); });
				Add([&] { pop(r); });
				Add([&] { bswap(r); });
				Add([&] { call(r); });
				Add([&] { jmp(r); });
				for (const auto& m : memories)
				{
					Add([&] { lea(r, m(ptr)); });
					Add([&] { movsxd(r, m(dword)); });
					Add([&] { movzx(r, m(byte)); });
					Add([&] { movsx(r, m(word)); });
					Add([&] { imul(r, m(ptr)); });
					// Here an immediate follows the memory operand: 12h takes one byte and 1234h
					// takes four. With the rip forms that puts bytes behind the displacement, the
					// case in which a relocator must not count from the displacement's end.
					Add([&] { imul(r, m(ptr), 0x12); });
					Add([&] { imul(r, m(ptr), 0x1234); });
					Add([&] { cmovle(r, m(ptr)); });
					Add([&] { bsf(r, m(ptr)); });
					Add([&] { tzcnt(r, m(ptr)); });
					Add([&] { lzcnt(r, m(ptr)); });
					Add([&] { popcnt(r, m(ptr)); });
					Add([&] { cmpxchg(m(ptr), r); });
					Add([&] { xadd(m(ptr), r); });
					Add([&] { bts(m(ptr), r); });
					Add([&] { movbe(r, m(ptr)); });
					Add([&] { crc32(r, m(byte)); });
				}
			}
			for (const auto& m : memories)
			{
				Add([&] { push(m(qword)); });
				Add([&] { pop(m(qword)); });
				Add([&] { call(m(qword)); });
				Add([&] { jmp(m(qword)); });
				for (const int bits : {8, 16, 32, 64})
				{
					Add([&] { inc(sized(m, bits)); });
					Add([&] { dec(sized(m, bits)); });
					Add([&] { neg(sized(m, bits)); });
					Add([&] { not_(sized(m, bits)); });
					// A shift by 1 has an opcode of its own without an immediate, a shift by 5
					// carries one byte, and a shift by cl again has none.
					Add([&] { shl(sized(m, bits), 1); });
					Add([&] { sar(sized(m, bits), 5); });
					Add([&] { rol(sized(m, bits), cl); });
					Add([&] { mov(sized(m, bits), 0x55); });
					Add(
					    [&]
					    {
						    // lock writes only the prefix byte. Both calls stand in one function
						    // so that Add stores prefix and instruction as a single sample; with
						    // memory as the destination, the combination is legal.
						    lock();
						    add(sized(m, bits), 3);
					    });
					Add(
					    [&]
					    {
						    lock();
						    inc(sized(m, bits));
					    });
					Add([&] { bt(sized(m, bits), 3); });
				}
				Add(
				    [&]
				    {
					    lock();
					    xadd(m(ptr), eax);
				    });
				Add(
				    [&]
				    {
					    lock();
					    cmpxchg(m(ptr), rcx);
				    });
				Add([&] { sete(m(byte)); });
				Add([&] { fld(m(dword)); });
				Add([&] { fld(m(qword)); });
				Add([&] { fstp(m(qword)); });
				Add([&] { fnstcw(m(word)); });
				Add([&] { fldcw(m(word)); });
				Add([&] { fistp(m(qword)); });
				Add([&] { prefetchnta(m(ptr)); });
				Add([&] { movnti(m(ptr), eax); });
			}
			for (const auto& r : r32)
			{
				Add([&] { shl(r, 1); });
				Add([&] { shr(r, cl); });
				Add([&] { sar(r, 31); });
				Add([&] { neg(r); });
				Add([&] { not_(r); });
				Add([&] { inc(r); });
				Add([&] { imul(r, r, 100); });
				Add([&] { imul(r, r, 1000000); });
				// Byte register numbers 4 to 7 mean ah, ch, dh and bh unless a REX is present. The
				// second argument asks for spl to dil instead, so esp leads to spl and not to ah.
				Add([&] { setg(Xbyak::Reg8(r.getIdx(), r.getIdx() >= 4)); });
				Add([&] { cmovz(r, eax); });
				Add([&] { movzx(r, Xbyak::Reg16(r.getIdx())); });
			}
			for (const auto& r : r16)
			{
				Add([&] { mov(r, 0x1234); });
				Add([&] { push(Xbyak::Reg16(r.getIdx())); });
			}
			// Branches, each to a label right after it or far away.
			for (int condition = 0; condition < 16; ++condition)
			{
				for (const auto type : {T_SHORT, T_NEAR})
				{
					Add(
					    [&]
					    {
						    Xbyak::Label next;
						    // The condition is the low half of the opcode in both sizes: 4 gives
						    // 74 10 in the short form and 0F 84 78 56 34 12 in the near one.
						    // Sixteen conditions in two sizes make 32 samples.
						    const std::uint8_t opcode = static_cast<std::uint8_t>(condition);
						    if (type == T_SHORT)
						    {
							    db(0x70 | opcode);
							    db(0x10);
						    }
						    else
						    {
							    db(0x0F);
							    db(0x80 | opcode);
							    dd(0x12345678);
						    }
					    });
				}
			}
			Add(
			    [&]
			    {
				    db(0xEB);
				    // FEh is -2, the length of the instruction, so this jump aims at itself.
				    db(0xFE);
			    });
			Add(
			    [&]
			    {
				    db(0xE9);
				    // The lowest rel32, -2 GiB; the call after it has the highest, 2 GiB - 1.
				    dd(0x80000000);
			    });
			Add(
			    [&]
			    {
				    db(0xE8);
				    dd(0x7FFFFFFF);
			    });
			Add(
			    [&]
			    {
				    // loop, and jrcxz in the next sample, exist only with a one-byte distance, so
				    // there is no near form to add.
				    db(0xE2);
				    db(0xFE);
			    });
			Add(
			    [&]
			    {
				    db(0xE3);
				    db(0x10);
			    });
			// Whole-instruction mnemonics.
			const std::function<void()> plain[] = {
			    [&] { ret(); },
			    [&] { ret(8); },
			    [&] { leave(); },
			    [&] { int3(); },
			    [&] { ud2(); },
			    [&] { cdq(); },
			    [&] { cqo(); },
			    [&] { cdqe(); },
			    [&] { cwde(); },
			    [&] { cpuid(); },
			    [&] { rdtsc(); },
			    [&] { syscall(); },
			    [&] { endbr64(); },
			    [&] { pause(); },
			    [&] { enter(0x20, 0); },
			    [&]
			    {
				    // rep is a prefix written by a call of its own, so it has to share a function
				    // with the stosq it belongs to.
				    rep();
				    stosq();
			    },
			    [&] { movsb(); },
			    [&] { lahf(); },
			    [&] { pushf(); },
			    [&] { popf(); },
			    [&] { cld(); },
			    [&] { std(); },
			    [&] { hlt(); },
			};
			for (const auto& emit : plain)
			{
				Add(emit);
			}
			// Up to nine bytes, each size is a single instruction. A longer nop would be several
			// in a row, and the comparison looks only at the first instruction of a sample.
			for (std::size_t size = 1; size <= 9; ++size)
			{
				Add([&] { nop(size); });
			}
			// SSE, SSSE3, SSE4.
			const Xbyak::Xmm xmms[] = {xmm0, xmm1, xmm6, xmm7, xmm8, xmm15};
			using XmmBinary = void (Xbyak::CodeGenerator::*)(const Xbyak::Xmm&, const Xbyak::Operand&);
			using MmxBinary = void (Xbyak::CodeGenerator::*)(const Xbyak::Mmx&, const Xbyak::Operand&);
			// Loads and arithmetic with an xmm destination and an xmm or memory source. The
			// element type again picks the overload; operations that also exist for mm registers
			// are in the next array.
			const XmmBinary sse[] = {
			    &CodeGenerator::movaps,   &CodeGenerator::movups,     &CodeGenerator::movss,
			    &CodeGenerator::movapd,   &CodeGenerator::movupd,     &CodeGenerator::movdqa,
			    &CodeGenerator::movdqu,   &CodeGenerator::xorps,      &CodeGenerator::xorpd,
			    &CodeGenerator::andps,    &CodeGenerator::orps,       &CodeGenerator::andnps,
			    &CodeGenerator::addss,    &CodeGenerator::addsd,      &CodeGenerator::mulss,
			    &CodeGenerator::mulsd,    &CodeGenerator::subsd,      &CodeGenerator::divsd,
			    &CodeGenerator::sqrtsd,   &CodeGenerator::minsd,      &CodeGenerator::maxss,
			    &CodeGenerator::cvtss2sd, &CodeGenerator::cvtsd2ss,   &CodeGenerator::ucomiss,
			    &CodeGenerator::ucomisd,  &CodeGenerator::comiss,     &CodeGenerator::comisd,
			    &CodeGenerator::unpcklps, &CodeGenerator::punpcklqdq, &CodeGenerator::ptest,
			    &CodeGenerator::pmovzxbw, &CodeGenerator::pmovsxdq,   &CodeGenerator::pmulld,
			    &CodeGenerator::pminsd,   &CodeGenerator::cvtdq2ps,   &CodeGenerator::cvttps2dq,
			    &CodeGenerator::cvtdq2pd, &CodeGenerator::rcpss,      &CodeGenerator::haddps,
			    &CodeGenerator::movddup,  &CodeGenerator::movshdup,
			};
			const MmxBinary mmx[] = {
			    &CodeGenerator::pxor,      &CodeGenerator::punpckldq, &CodeGenerator::paddd,
			    &CodeGenerator::psubq,     &CodeGenerator::pcmpeqb,   &CodeGenerator::pshufb,
			    &CodeGenerator::punpckhbw,
			};
			for (const MmxBinary op : mmx)
			{
				for (const auto& x : xmms)
				{
					// Xbyak's Xmm derives from Mmx, so one member pointer serves both register
					// kinds. The xmm form differs by a 66 prefix, which here selects the
					// instruction and does not shorten an operand.
					Add([&] { (this->*op)(x, xmm1); });
					Add([&] { (this->*op)(mm1, mm2); });
					for (const auto& m : memories)
					{
						Add([&] { (this->*op)(x, m(ptr)); });
						Add([&] { (this->*op)(mm3, m(ptr)); });
					}
				}
			}
			for (const XmmBinary op : sse)
			{
				for (const auto& x : xmms)
				{
					Add([&] { (this->*op)(x, xmm1); });
					for (const auto& m : memories)
					{
						Add([&] { (this->*op)(x, m(ptr)); });
					}
				}
			}
			for (const auto& x : xmms)
			{
				// Forms that do not fit the two pointer types above: a general register on one
				// side, or a control byte as the last operand, which the decoder has to count as a
				// one-byte immediate.
				Add([&] { movsd(x, xmm2); });
				Add([&] { movq(x, rax); });
				Add([&] { movd(x, ecx); });
				Add([&] { movq(rdx, x); });
				Add([&] { cvtsi2sd(x, rax); });
				Add([&] { cvtsi2ss(x, ecx); });
				Add([&] { cvttsd2si(eax, x); });
				Add([&] { cvttss2si(rax, x); });
				Add([&] { pshufd(x, xmm3, 0x1B); });
				Add([&] { shufps(x, xmm3, 0x44); });
				Add([&] { palignr(x, xmm3, 4); });
				Add([&] { roundss(x, xmm3, 1); });
				Add([&] { pextrd(eax, x, 1); });
				Add([&] { pinsrd(x, eax, 1); });
				Add([&] { pextrw(eax, x, 1); });
				Add([&] { pinsrw(x, eax, 1); });
				Add([&] { psrldq(x, 4); });
				Add([&] { pslld(x, 3); });
				Add([&] { psrad(x, 3); });
				Add([&] { pmovmskb(eax, x); });
				Add([&] { movmskps(eax, x); });
				Add([&] { cmpss(x, xmm2, 1); });
				for (const auto& m : memories)
				{
					// Mostly stores, with memory as the destination; the arrays above have it only
					// as a source.
					Add([&] { movaps(m(ptr), x); });
					Add([&] { movups(m(ptr), x); });
					Add([&] { movsd(m(ptr), x); });
					Add([&] { movss(m(ptr), x); });
					Add([&] { movdqa(m(ptr), x); });
					Add([&] { movq(m(ptr), x); });
					Add([&] { movlps(x, m(ptr)); });
					Add([&] { movhps(m(ptr), x); });
					Add([&] { movntps(m(ptr), x); });
					Add([&] { pshufd(x, m(ptr), 0x1B); });
					Add([&] { cvtsi2sd(x, m(qword)); });
					Add([&] { lddqu(x, m(ptr)); });
				}
			}
			// The VEX moves.
			const Xbyak::Ymm ymms[] = {ymm0, ymm6, ymm9, ymm15};
			for (const auto& x : xmms)
			{
				Add([&] { vmovaps(x, xmm1); });
				// A high register as the last operand, such as xmm9 here or xmm14 below, needs a
				// bit that only the three-byte C4 prefix has. Low ones such as xmm1 fit the
				// two-byte C5, so both prefixes occur.
				Add([&] { vmovups(x, xmm9); });
				Add([&] { vmovdqa(x, xmm2); });
				Add([&] { vmovdqu(xmm12, x); });
				Add([&] { vmovss(x, xmm2, xmm3); });
				Add([&] { vmovsd(x, xmm2, xmm3); });
				Add([&] { vxorps(x, x, xmm14); });
				Add([&] { vxorpd(x, xmm1, xmm1); });
				for (const auto& m : memories)
				{
					Add([&] { vmovaps(m(ptr), x); });
					Add([&] { vmovups(x, m(ptr)); });
					Add([&] { vmovdqu(m(ptr), x); });
					Add([&] { vmovss(x, m(dword)); });
					Add([&] { vmovsd(m(qword), x); });
				}
			}
			for (const auto& y : ymms)
			{
				Add([&] { vmovaps(y, ymm1); });
				Add([&] { vmovdqu(y, ptr[rsp + 0x40]); });
				Add([&] { vxorps(y, y, y); });
			}
			// This one and vzeroall have no ModRM byte and differ from each other only in the VEX
			// length bit.
			Add([&] { vzeroupper(); });
			Add([&] { vzeroall(); });
		}
	};
} // namespace

TEST(DecoderAgreesWithZydis, OnWhatXbyakEncodes)
{
	// Constructing the object encodes everything, so the list is complete before it is compared.
	XbyakCorpus corpus;
	ExpectAgreement(corpus.instructions, "Xbyak encodings");
}

TEST(Decoder, AcceptsTheProloguesCompilersEmit)
{
	// Every instruction in these is one the decoder must know, or such functions cannot be hooked.
	const Bytes prologues[] = {
	    {0x48, 0x89, 0x5C, 0x24, 0x08},                // mov [rsp+8], rbx
	    {0x48, 0x89, 0x74, 0x24, 0x10},                // mov [rsp+10h], rsi
	    {0x4C, 0x89, 0x44, 0x24, 0x18},                // mov [rsp+18h], r8
	    {0x40, 0x53},                                  // push rbx (with REX, as MSVC writes it)
	    {0x41, 0x56},                                  // push r14
	    {0x55},                                        // push rbp
	    {0x48, 0x8B, 0xEC},                            // mov rbp, rsp
	    {0x48, 0x83, 0xEC, 0x28},                      // sub rsp, 28h
	    {0x48, 0x81, 0xEC, 0x00, 0x01, 0x00, 0x00},    // sub rsp, 100h
	    {0x48, 0x8D, 0x6C, 0x24, 0xD9},                // lea rbp, [rsp-27h]
	    {0x48, 0x8B, 0x05, 0x11, 0x22, 0x33, 0x44},    // mov rax, [rip+x]
	    {0x48, 0x33, 0xC4},                            // xor rax, rsp (the security cookie)
	    {0x48, 0x89, 0x45, 0xF8},                      // mov [rbp-8], rax
	    {0x0F, 0x29, 0x74, 0x24, 0x20},                // movaps [rsp+20h], xmm6
	    {0x44, 0x0F, 0x29, 0x44, 0x24, 0x30},          // movaps [rsp+30h], xmm8
	    {0xC5, 0xF8, 0x29, 0x74, 0x24, 0x20},          // vmovaps [rsp+20h], xmm6
	    {0xF3, 0x0F, 0x1E, 0xFA},                      // endbr64
	    {0x48, 0x8B, 0xC4},                            // mov rax, rsp
	    {0x41, 0x57},                                  // push r15
	    {0x4C, 0x8B, 0xF9},                            // mov r15, rcx
	    {0x0F, 0xB6, 0xC1},                            // movzx eax, cl
	    {0x83, 0x3D, 0x11, 0x22, 0x33, 0x44, 0x00},    // cmp dword [rip+x], 0
	    {0x80, 0x3D, 0x11, 0x22, 0x33, 0x44, 0x00},    // cmp byte [rip+x], 0
	    {0xE9, 0x11, 0x22, 0x33, 0x44},                // jmp rel32 (an incremental-link thunk)
	    {0xFF, 0x25, 0x11, 0x22, 0x33, 0x44},          // jmp [rip+x] (an import thunk)
	    {0x65, 0x48, 0x8B, 0x04, 0x25, 0x58, 0, 0, 0}, // mov rax, gs:[58h]
	    {0xCC},                                        // int3
	    {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00},          // nop word [rax+rax]
	};
	for (const Bytes& bytes : prologues)
	{
		const detours::Decoded decoded = detours::Decode(bytes);
		EXPECT_EQ(decoded.status, S::Ok) << Hex(bytes);
		// Each entry is exactly one instruction with nothing behind it, so the decoded length must
		// use up all of its bytes.
		EXPECT_EQ(decoded.instruction.length, bytes.size()) << Hex(bytes);
	}
	// The loop checks only that each one is accepted and how long it is; the fields and the
	// relative marks are compared with Zydis here.
	std::vector<Bytes> corpus(std::begin(prologues), std::end(prologues));
	ExpectAgreement(corpus, "prologues");
}

namespace
{
	// The absolute address each relative operand of the instruction at `address` aims at, as Zydis
	// computes it.
	std::vector<std::uint64_t> AbsoluteTargets(const ZydisDecoder& decoder,
	                                           std::span<const std::uint8_t> bytes, std::uint64_t address,
	                                           std::size_t& length)
	{
		ZydisDecodedInstruction instruction;
		ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
		std::vector<std::uint64_t> targets;
		// Stays 0 when Zydis cannot decode the bytes. If it could read neither original nor copy,
		// both target lists would be empty and equal, but the caller's check that the copies
		// follow each other would fail on the zero length.
		length = 0;
		// Unlike the wrapper class above, this needs the operands, because the target address is
		// calculated from one of them.
		if (!ZYAN_SUCCESS(
		        ZydisDecoderDecodeFull(&decoder, bytes.data(), bytes.size(), &instruction, operands)))
		{
			return targets;
		}
		length = instruction.length;
		// Hidden operands, such as the stack that a call writes to, are not part of what the
		// instruction names and are left out.
		for (std::uint8_t i = 0; i < instruction.operand_count_visible; ++i)
		{
			const ZydisDecodedOperand& operand = operands[i];
			// A branch holds its target as a relative immediate, and a data access as memory based
			// on rip. These are the two kinds of operand that change their meaning when the bytes
			// move.
			const bool relative =
			    (operand.type == ZYDIS_OPERAND_TYPE_IMMEDIATE && operand.imm.is_relative) ||
			    (operand.type == ZYDIS_OPERAND_TYPE_MEMORY && operand.mem.base == ZYDIS_REGISTER_RIP);
			std::uint64_t target = 0;
			if (relative && ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&instruction, &operand, address, &target)))
			{
				targets.push_back(target);
			}
		}
		return targets;
	}
} // namespace

TEST(RelocatedProloguesAgreeWithZydis, EveryMovedInstructionAimsWhereTheOriginalDid)
{
	ZydisDecoder decoder;
	ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
	constexpr std::uintptr_t kFrom = 0x7FF612340000;
	// Near, and as far as a rel32 reaches either way.
	const std::uintptr_t destinations[] = {kFrom - 0x10000, kFrom + 0x7FFF0000, kFrom - 0x7FFF0000};
	std::mt19937_64 random(0x7EA);
	// Random prologues, leaning towards the relative forms.
	const Bytes relativeStarts[] = {{0xE8},
	                                {0xE9},
	                                {0xEB},
	                                {0x74},
	                                {0x7F},
	                                {0x0F, 0x84},
	                                {0x48, 0x8B, 0x05},
	                                {0x83, 0x3D},
	                                {0xFF, 0x25},
	                                {0x48, 0x8D, 0x0D},
	                                {0x3E, 0x75}};
	std::size_t moved = 0;
	std::size_t relative = 0;
	for (int i = 0; i < 200000; ++i)
	{
		Bytes code;
		// At most 4 bytes are covered when the last instruction taken begins, and it has at most
		// 15, so 19 bytes suffice and 24 do not cut a prologue short.
		while (code.size() < 24)
		{
			// One round in three puts in the start of a relative instruction; the random bytes
			// that follow become its displacement. Purely random code would seldom have one among
			// its first instructions.
			if (random() % 3 == 0)
			{
				const Bytes& start = relativeStarts[random() % std::size(relativeStarts)];
				code.insert(code.end(), start.begin(), start.end());
			}
			code.push_back(static_cast<std::uint8_t>(random()));
		}
		detours::Prologue prologue;
		// True means refused, which is common with random bytes: an early ret, a loop or an opcode
		// the decoder does not read. Only accepted prologues have anything to compare.
		if (detours::ReadPrologue(kFrom, code, prologue))
		{
			continue;
		}
		for (const std::uintptr_t to : destinations)
		{
			detours::Trampoline trampoline;
			if (detours::Relocate(prologue, kFrom, to, trampoline))
			{
				continue; // a target out of reach from there
			}
			// Counted once for each destination that works, so a single prologue can add up to
			// three.
			++moved;
			for (std::size_t k = 0; k < prologue.count; ++k)
			{
				const detours::StolenInstruction& stolen = prologue.instructions[k];
				std::size_t originalLength = 0;
				std::size_t movedLength = 0;
				// Decoded as if at its original address: a target counts from the end of the
				// instruction, so the same bytes mean another address elsewhere.
				const auto original =
				    AbsoluteTargets(decoder, prologue.BytesOf(stolen), kFrom + stolen.offset, originalLength);
				const std::size_t at = trampoline.movedOffsets[k];
				// The copy is given everything up to the trampoline's end, since its length is not
				// known beforehand: a short je of 2 bytes becomes 6.
				const auto copy =
				    AbsoluteTargets(decoder, std::span(trampoline.bytes).subspan(at, trampoline.size - at),
				                    to + at, movedLength);
				// Absolute addresses are compared, not displacements, which are meant to differ.
				// For an instruction with nothing relative, both lists are empty.
				ASSERT_EQ(original, copy)
				    << Hex(prologue.BytesOf(stolen)) << " moved to 0x" << std::hex << to;
				// Each copy must end where the next begins, and the last where the 5-byte jump
				// back begins. For three nops and a short jmp the last copy starts at 3 and is 5
				// long, and 3 + 5 = 13 - 5.
				ASSERT_EQ(at + movedLength,
				          k + 1 < prologue.count ? trampoline.movedOffsets[k + 1] : trampoline.size - 5)
				    << Hex(prologue.BytesOf(stolen)) << ": the copies follow each other";
				// Counts copies with at least one target, so that the final check can tell whether
				// the comparison had any real work.
				relative += original.empty() ? 0 : 1;
			}
			std::size_t jumpLength = 0;
			// The jump back is the last 5 bytes, and its own address is needed to turn its rel32
			// into a target.
			const auto back =
			    AbsoluteTargets(decoder, std::span(trampoline.bytes).subspan(trampoline.size - 5, 5),
			                    to + trampoline.size - 5, jumpLength);
			// Exactly one target, the first byte that was not taken. An earlier one would land in
			// the bytes the hook overwrites.
			ASSERT_EQ(back, std::vector<std::uint64_t>{kFrom + prologue.length}) << "the jump back";
		}
	}
	std::printf("%zu prologues moved, %zu relative instructions among them\n", moved, relative);
	// Without a lower bound the test would also pass if ReadPrologue or Relocate refused
	// everything, because then nothing would be compared.
	EXPECT_GT(relative, 10000u);
}
