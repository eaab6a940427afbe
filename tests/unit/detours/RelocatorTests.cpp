// Which bytes a hook takes and the trampoline that runs them elsewhere, on bytes and addresses
// alone: each row holds the function's first bytes and the trampoline expected at 64 KiB below.

#include <gtest/gtest.h>

#include <vector>

#include "Relocator.h"

namespace
{
	using Bytes = std::vector<std::uint8_t>;
	using detours::ErrorKind;

	// Plain numbers stand in for addresses here. Nothing is mapped or run at either one, so every
	// check is arithmetic on kFrom, kTo and the bytes.
	constexpr std::uintptr_t kFrom = 0x10000000;
	constexpr std::uintptr_t kTo = 0x0FFF0000; // 64 KiB below: every rel32 grows by 0x10000

	struct RelocationCase
	{
		const char* what;
		Bytes code;
		// Whole instructions are taken until at least 5 bytes, the size of an E9 jump, are
		// covered. The prefixed je of 3 bytes and the mov of 3 give 6, because the je alone is too
		// short.
		std::size_t taken;
		Bytes trampoline;
	};

	// GoogleTest finds this through the type's namespace and prints the row's title in its
	// messages instead of raw bytes.
	void PrintTo(const RelocationCase& c, std::ostream* out)
	{
		*out << c.what;
	}

	// A widened branch keeps its target, so its own growth goes into the displacement. The jmp
	// short at +3 aims at kFrom + 5 + 10h = kFrom + 15h; its copy ends at kTo + 8, which gives
	// 0x10000 + 15h - 8 = 0x1000D.
	const RelocationCase kRelocations[] = {
	    {"mov rax, [rip+10h]: the displacement re-aimed",
	     {0x48, 0x8B, 0x05, 0x10, 0x00, 0x00, 0x00},
	     7,
	     {0x48, 0x8B, 0x05, 0x10, 0x00, 0x01, 0x00, /**/ 0xE9, 0xFB, 0xFF, 0x00, 0x00}},
	    {"cmp dword [rip+10h], 5: the immediate after the displacement stays",
	     {0x83, 0x3D, 0x10, 0x00, 0x00, 0x00, 0x05},
	     7,
	     {0x83, 0x3D, 0x10, 0x00, 0x01, 0x00, 0x05, /**/ 0xE9, 0xFB, 0xFF, 0x00, 0x00}},
	    {"nop x3, jmp short +10h: widened to E9",
	     {0x90, 0x90, 0x90, 0xEB, 0x10},
	     5,
	     {0x90, 0x90, 0x90, 0xE9, 0x0D, 0x00, 0x01, 0x00, /**/ 0xE9, 0xF8, 0xFF, 0x00, 0x00}},
	    {"je short -10h, mov rax, rcx: widened to 0F 84",
	     {0x74, 0xF0, 0x48, 0x89, 0xC8},
	     5,
	     {0x0F, 0x84, 0xEC, 0xFF, 0x00, 0x00, 0x48, 0x89, 0xC8, /**/ 0xE9, 0xF7, 0xFF, 0x00, 0x00}},
	    {"ds-prefixed je short, mov rax, rcx: the prefix stays",
	     {0x3E, 0x74, 0x03, 0x48, 0x89, 0xC8},
	     6,
	     {0x3E, 0x0F, 0x84, 0xFF, 0xFF, 0x00, 0x00, 0x48, 0x89, 0xC8, /**/ 0xE9, 0xF7, 0xFF, 0x00, 0x00}},
	    {"call rel32",
	     {0xE8, 0x00, 0x01, 0x00, 0x00},
	     5,
	     {0xE8, 0x00, 0x01, 0x01, 0x00, /**/ 0xE9, 0xFB, 0xFF, 0x00, 0x00}},
	    {"jmp rel32",
	     {0xE9, 0x00, 0x00, 0x00, 0x00},
	     5,
	     {0xE9, 0x00, 0x00, 0x01, 0x00, /**/ 0xE9, 0xFB, 0xFF, 0x00, 0x00}},
	    {"jne rel32 of -2 GiB: still fits from below",
	     {0x0F, 0x85, 0x00, 0x00, 0x00, 0x80},
	     6,
	     {0x0F, 0x85, 0x00, 0x00, 0x01, 0x80, /**/ 0xE9, 0xFB, 0xFF, 0x00, 0x00}},
	    {"jmp [rip+0]: an import thunk",
	     {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00},
	     6,
	     {0xFF, 0x25, 0x00, 0x00, 0x01, 0x00, /**/ 0xE9, 0xFB, 0xFF, 0x00, 0x00}},
	    {"push rbx, sub rsp, 20h: nothing relative",
	     {0x40, 0x53, 0x48, 0x83, 0xEC, 0x20},
	     6,
	     {0x40, 0x53, 0x48, 0x83, 0xEC, 0x20, /**/ 0xE9, 0xFB, 0xFF, 0x00, 0x00}},
	};

	class Relocations : public testing::TestWithParam<RelocationCase>
	{
	};
} // namespace

TEST_P(Relocations, ReAimEveryDisplacementAndJumpBack)
{
	const RelocationCase& c = GetParam();
	Bytes code = c.code;
	// With bytes left over, ReadPrologue has to stop by itself once enough is covered; taking more
	// would show in prologue.length.
	code.resize(code.size() + 16, 0xCC); // whatever follows in the function
	detours::Prologue prologue;
	// The returned error converts to true on failure, so false is success. The test stops here on
	// a refusal because Relocate works from the prologue filled in by this call.
	ASSERT_FALSE(detours::ReadPrologue(kFrom, code, prologue));
	EXPECT_EQ(prologue.length, c.taken);
	detours::Trampoline trampoline;
	ASSERT_FALSE(detours::Relocate(prologue, kFrom, kTo, trampoline));
	// Only the first `size` bytes count as the trampoline; whatever the buffer holds behind them
	// is not compared.
	EXPECT_EQ(Bytes(trampoline.bytes.begin(), trampoline.bytes.begin() + trampoline.size), c.trampoline);
}

INSTANTIATE_TEST_SUITE_P(Relocator, Relocations, testing::ValuesIn(kRelocations));

// Moving up makes the first distance -0x80000000 - 0x10000, below the lowest rel32. Moving down
// makes the second 0x7FFFFFFF + 0x10000, above the highest.
TEST(Relocator, RefusesATargetThatNoLongerFitsIn32Bits)
{
	// jne rel32 of -2 GiB moved 64 KiB up, and lea rax, [rip + 2 GiB - 1] moved 64 KiB down.
	const struct
	{
		Bytes code;
		std::uintptr_t to;
	} cases[] = {
	    {{0x0F, 0x85, 0x00, 0x00, 0x00, 0x80}, kFrom + 0x10000},
	    {{0x48, 0x8D, 0x05, 0xFF, 0xFF, 0xFF, 0x7F}, kTo},
	};
	for (const auto& c : cases)
	{
		detours::Prologue prologue;
		ASSERT_FALSE(detours::ReadPrologue(kFrom, c.code, prologue));
		detours::Trampoline trampoline;
		const detours::HookError error = detours::Relocate(prologue, kFrom, c.to, trampoline);
		EXPECT_EQ(error.kind, ErrorKind::DisplacementOutOfRange);
		// The error names the instruction at its original place, not in the trampoline; both stand
		// at offset 0, hence kFrom itself.
		EXPECT_EQ(error.address, kFrom);
	}
}

TEST(Relocator, KeepsWhereEachTakenInstructionMovedTo)
{
	// je short, mov rax, rcx: the jcc grows from 2 to 6 bytes, so the mov moves from +2 to +6.
	const Bytes code = {0x74, 0x10, 0x48, 0x89, 0xC8, 0xC3};
	detours::Prologue prologue;
	ASSERT_FALSE(detours::ReadPrologue(kFrom, code, prologue));
	detours::Trampoline trampoline;
	ASSERT_FALSE(detours::Relocate(prologue, kFrom, kTo, trampoline));
	// The je's 2 bytes and the mov's 3 make exactly 5, so the C3 behind them is not taken. The
	// count is asserted before the offsets are read by index.
	ASSERT_EQ(prologue.count, 2u);
	EXPECT_EQ(trampoline.movedOffsets[0], 0);
	EXPECT_EQ(trampoline.movedOffsets[1], 6);
}

TEST(Relocator, NamesTheAddressesATrampolineMustReach)
{
	// lea rax, [rip+100h]; call rel32 +200h: their targets and the first byte after them.
	const Bytes code = {0x48, 0x8D, 0x05, 0x00, 0x01, 0x00, 0x00, 0xE8, 0x00, 0x02, 0x00, 0x00};
	detours::Prologue prologue;
	ASSERT_FALSE(detours::ReadPrologue(kFrom, code, prologue));
	EXPECT_EQ(prologue.length, 7u) << "the lea covers the 5 bytes alone";
	const detours::ReachAnchors anchors = detours::AnchorsOf(prologue, kFrom);
	// The call lies behind the 7 bytes taken, so its target is not an anchor. What remains is the
	// address the jump back needs, kFrom + 7, and the lea's target, 100h past the lea's end.
	ASSERT_EQ(anchors.count, 2u);
	EXPECT_EQ(anchors.addresses[0], kFrom + 7);
	EXPECT_EQ(anchors.addresses[1], kFrom + 7 + 0x100);
}

namespace
{
	struct RefusalCase
	{
		const char* what;
		Bytes code;
		ErrorKind kind;
		// Counted from kFrom to the start of the instruction that causes the refusal. When the
		// code ends cleanly between instructions, it is the offset of that end, as in the row of
		// three nops.
		std::size_t faultOffset;
	};

	void PrintTo(const RefusalCase& c, std::ostream* out)
	{
		*out << c.what;
	}

	// A nop, then an instruction of 15 prefixes and a nop: 16 bytes.
	Bytes NopThenSixteenBytes()
	{
		// Parentheses ask for 16 copies of 0x66; braces would make a vector of the two bytes 16
		// and 0x66.
		Bytes bytes(16, 0x66);
		// This leaves 15 prefixes after the nop. With the 0x90 added next, the second instruction
		// is 16 bytes long, one over the processor's limit of 15.
		bytes.front() = 0x90;
		bytes.push_back(0x90);
		return bytes;
	}

	// A branch is refused when its target lies in the bytes to be overwritten. The jnz at +2 ends
	// at +4 and goes back 4, to +0; the je ends at +2 and goes on to +3; the call ends at +5 and
	// goes back 5.
	const RefusalCase kRefusals[] = {
	    {"ret", {0xC3, 0xCC, 0xCC, 0xCC, 0xCC}, ErrorKind::FunctionTooShort, 0},
	    {"ret at +3", {0x89, 0xC8, 0x90, 0xC3, 0xCC, 0xCC}, ErrorKind::FunctionTooShort, 3},
	    {"jmp short at +2", {0x89, 0xC8, 0xEB, 0x10, 0xCC, 0xCC}, ErrorKind::FunctionTooShort, 2},
	    {"int3 at +3", {0x48, 0x89, 0xC8, 0xCC, 0xCC, 0xCC}, ErrorKind::FunctionTooShort, 3},
	    {"jmp rax at +1", {0x90, 0xFF, 0xE0, 0xCC, 0xCC, 0xCC}, ErrorKind::FunctionTooShort, 1},
	    {"ud2 at +0", {0x0F, 0x0B, 0xCC, 0xCC, 0xCC}, ErrorKind::FunctionTooShort, 0},
	    {"loop", {0xE2, 0x10, 0x90, 0x90, 0x90}, ErrorKind::UnrelocatableInstruction, 0},
	    {"jrcxz at +1", {0x90, 0xE3, 0x10, 0x90, 0x90}, ErrorKind::UnrelocatableInstruction, 1},
	    {"mov eax, [eip+0]", {0x67, 0x8B, 0x05, 0, 0, 0, 0}, ErrorKind::UnrelocatableInstruction, 0},
	    {"dec ecx; jnz back to the start",
	     {0xFF, 0xC9, 0x75, 0xFC, 0x90, 0x90},
	     ErrorKind::BranchIntoPatchedBytes,
	     2},
	    {"je into the middle", {0x74, 0x01, 0x90, 0x90, 0x90, 0x90}, ErrorKind::BranchIntoPatchedBytes, 0},
	    {"call into the patched bytes", {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, ErrorKind::BranchIntoPatchedBytes, 0},
	    {"06 at +2", {0x90, 0x90, 0x06, 0x90, 0x90}, ErrorKind::UndecodableInstruction, 2},
	    {"16 bytes at +1", NopThenSixteenBytes(), ErrorKind::InstructionTooLong, 1},
	    {"code ends inside mov rax, [rip+x]", {0x90, 0x48, 0x8B, 0x05, 0x00}, ErrorKind::CodeCutShort, 1},
	    {"code ends after 3 bytes", {0x90, 0x90, 0x90}, ErrorKind::CodeCutShort, 3},
	};

	class PrologueRefusals : public testing::TestWithParam<RefusalCase>
	{
	};
} // namespace

TEST_P(PrologueRefusals, NameTheKindAndTheFaultingInstruction)
{
	const RefusalCase& c = GetParam();
	detours::Prologue prologue;
	// No padding is added here, unlike in the relocation test: the rows about code that ends too
	// early depend on the span ending where their bytes do.
	const detours::HookError error = detours::ReadPrologue(kFrom, c.code, prologue);
	EXPECT_EQ(error.kind, c.kind) << detours::Describe(error);
	EXPECT_EQ(error.address, kFrom + c.faultOffset);
}

INSTANTIATE_TEST_SUITE_P(Relocator, PrologueRefusals, testing::ValuesIn(kRefusals));
