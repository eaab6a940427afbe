// Hooks through the Detour calls on functions Xbyak writes: the detour runs, the trampoline gives
// the original's result, refused targets keep their bytes and the engine keeps no memory for
// them, and the transaction rules hold.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <xbyak/xbyak_util.h>

#include "Engine.h"
#include "TestSystem.h"
#include "TestTargets.h"
#include "detours.h"

namespace
{
	using detours_test::Code;
	using detours_test::Function;
	using Xbyak::CodeGenerator;
	using Xbyak::Label;

	// DetourAttach takes the target from here, and after the commit it holds the trampoline. A
	// plain function cannot capture, so CountingDetour reads this global: once another test sets
	// it, a function hooked earlier must not be called any more.
	Function g_original = nullptr;
	// Atomic because the last test runs the detour on a second thread. It is not reset between
	// tests, so they compare it with a value read beforehand.
	std::atomic<int> g_detourCalls{0};
	int CountingDetour(int x)
	{
		++g_detourCalls;
		return g_original(x);
	}

	Function g_secondOriginal = nullptr;
	std::atomic<int> g_secondDetourCalls{0};
	// The added 1000 tells this detour's results from those of CountingDetour, which passes the
	// original's result on unchanged.
	int SecondDetour(int x)
	{
		++g_secondDetourCalls;
		return g_secondOriginal(x) + 1000;
	}

	// What the engine holds, to see that refusals and aborts give back what attach took.
	struct Holdings
	{
		std::size_t blocks;
		std::size_t slots;
		bool operator==(const Holdings&) const = default;
	};
	// Reads the engine of the whole process. Hooks from earlier tests may still hold slots in it,
	// so the counts are compared with an earlier reading and not with zero.
	Holdings EngineHoldings()
	{
		return {detours::SystemEngine().CodeBlocks(), detours::SystemEngine().SlotsInUse()};
	}

	// Hooks the target with CountingDetour and returns the commit's result. It goes on after a
	// failed attach, because the commit is what closes the transaction; otherwise the next Begin
	// would be refused.
	LONG HookInOneTransaction(Function target)
	{
		EXPECT_EQ(DetourTransactionBegin(), NO_ERROR);
		EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), NO_ERROR);
		g_original = target;
		const LONG attached = DetourAttach(&g_original, &CountingDetour);
		const LONG committed = DetourTransactionCommit();
		EXPECT_EQ(attached, committed) << "the commit reports the attach's error";
		return committed;
	}

	// One function to hook. The build step sets c.entry where the function starts, which may be
	// behind other code, and the inputs are run before and after hooking so that the results can
	// be compared.
	struct HookCase
	{
		std::string name;
		std::function<void(Code&)> build;
		std::vector<int> inputs;
		bool bothWays = false; // the inputs take a branch one way and the other
		bool needsAvx = false;
	};

	// GoogleTest finds this by argument type and prints the name for a failing parameter instead
	// of the object's bytes.
	void PrintTo(const HookCase& c, std::ostream* out)
	{
		*out << c.name;
	}

	using Jump = void (CodeGenerator::*)(const Label&, CodeGenerator::LabelType);
	struct Condition
	{
		const char* name;
		Jump jump;
	};
	// The sixteen conditions a jcc can test. The Jump type picks the overload that takes a Label
	// out of the generator's several.
	const Condition kConditions[] = {
	    {"jo", &CodeGenerator::jo},   {"jno", &CodeGenerator::jno}, {"jb", &CodeGenerator::jb},
	    {"jae", &CodeGenerator::jae}, {"je", &CodeGenerator::je},   {"jne", &CodeGenerator::jne},
	    {"jbe", &CodeGenerator::jbe}, {"ja", &CodeGenerator::ja},   {"js", &CodeGenerator::js},
	    {"jns", &CodeGenerator::jns}, {"jp", &CodeGenerator::jp},   {"jnp", &CodeGenerator::jnp},
	    {"jl", &CodeGenerator::jl},   {"jge", &CodeGenerator::jge}, {"jle", &CodeGenerator::jle},
	    {"jg", &CodeGenerator::jg},
	};

	// Builds functions whose first instructions are awkward to move: branches, operands relative
	// to rip, and instructions that end past the fifth byte. The trampoline must give the same
	// results from another address.
	std::vector<HookCase> HookCases()
	{
		using namespace Xbyak::util;
		std::vector<HookCase> cases;
		// cmp x, 1 then a jcc: with these inputs every condition is taken for some and not for others.
		const std::vector<int> compared = {INT_MIN, -1, 0, 1, 2, 3, INT_MAX};
		// Sixteen conditions in two encodings make 32 cases.
		for (const Condition& condition : kConditions)
		{
			for (const auto type : {CodeGenerator::T_SHORT, CodeGenerator::T_NEAR})
			{
				const Jump jump = condition.jump;
				cases.push_back(
				    {std::string(condition.name) + (type == CodeGenerator::T_SHORT ? "_short" : "_near"),
				     [jump, type](Code& c)
				     {
					     Label taken;
					     c.L(c.entry);
					     // The cmp takes 3 bytes. A short jcc adds 2 and ends exactly at the fifth
					     // byte; a near one adds 6 and reaches to the ninth. The function returns
					     // 2 if the branch is taken and 1 if not, so je gives 2 for input 1 alone.
					     c.cmp(c.arg32, 1);
					     (c.*jump)(taken, type);
					     c.mov(c.eax, 1);
					     c.ret();
					     c.L(taken);
					     c.mov(c.eax, 2);
					     c.ret();
				     },
				     compared, true});
			}
		}
		cases.push_back({"backward_short_jcc",
		                 [](Code& c)
		                 {
			                 Label back;
			                 c.L(back);
			                 c.mov(c.eax, 100);
			                 c.ret();
			                 // The entry lies behind the branch's destination, so the displacement
			                 // is negative. The test and the jz make only 4 bytes, so the lea
			                 // after them has to move as well. Input 0 gives 100 and input 3 gives
			                 // 8.
			                 c.L(c.entry);
			                 c.test(c.arg32, c.arg32);
			                 c.jz(back, CodeGenerator::T_SHORT);
			                 c.lea(c.eax, c.ptr[c.arg64 + 5]);
			                 c.ret();
		                 },
		                 {0, 3},
		                 true});
		cases.push_back({"backward_short_jmp_ending_the_taken_bytes",
		                 [](Code& c)
		                 {
			                 Label back;
			                 c.L(back);
			                 c.add(c.eax, c.eax);
			                 c.ret();
			                 // The lea and the short jmp fill the 5 bytes exactly, and the
			                 // function does not go on behind them. The code before the entry
			                 // doubles eax, so 1 gives (1 + 5) * 2 = 12.
			                 c.L(c.entry);
			                 c.lea(c.eax, c.ptr[c.arg64 + 5]);
			                 c.jmp(back, CodeGenerator::T_SHORT);
		                 },
		                 {1, 7}});
		cases.push_back({"branch_hinted_short_jcc",
		                 [](Code& c)
		                 {
			                 Label taken;
			                 c.L(c.entry);
			                 c.cmp(c.arg32, 1);
			                 // A prefix that hints the branch, which makes the jcc 3 bytes long
			                 // instead of 2. Its opcode is then not the first byte, and the
			                 // instructions to move come to 6 bytes.
			                 c.db(0x3E);
			                 c.je(taken, CodeGenerator::T_SHORT);
			                 c.mov(c.eax, 1);
			                 c.ret();
			                 c.L(taken);
			                 c.mov(c.eax, 2);
			                 c.ret();
		                 },
		                 {0, 1},
		                 true});
		cases.push_back({"lea_rip",
		                 [](Code& c)
		                 {
			                 Label data;
			                 c.L(c.entry);
			                 // The displacement counts from the end of the instruction, so a copy
			                 // at another address needs a new one to reach the same data. Input 5
			                 // gives 1005.
			                 c.lea(c.rax, c.ptr[c.rip + data]);
			                 c.mov(c.eax, c.ptr[c.rax]);
			                 c.add(c.eax, c.arg32);
			                 c.ret();
			                 c.align(4);
			                 c.L(data);
			                 c.dd(1000);
		                 },
		                 {0, 5}});
		cases.push_back({"mov_rip",
		                 [](Code& c)
		                 {
			                 Label data;
			                 c.L(c.entry);
			                 // Here the value itself is read through rip, so a wrong displacement
			                 // would show as a wrong number or a fault. Input 5 gives 2005.
			                 c.mov(c.eax, c.dword[c.rip + data]);
			                 c.add(c.eax, c.arg32);
			                 c.ret();
			                 c.align(4);
			                 c.L(data);
			                 c.dd(2000);
		                 },
		                 {0, 5}});
		cases.push_back({"cmp_rip_imm8",
		                 [](Code& c)
		                 {
			                 Label data, less;
			                 c.L(c.entry);
			                 // The immediate byte follows the displacement, and rip counts from
			                 // behind both, so the displacement is not the last thing in the
			                 // instruction. The stored 3 is less than 5, so the jl is taken for
			                 // both inputs: 0 gives 50 and 5 gives 55.
			                 c.cmp(c.dword[c.rip + data], 5);
			                 c.jl(less, CodeGenerator::T_SHORT);
			                 c.mov(c.eax, c.arg32);
			                 c.ret();
			                 c.L(less);
			                 c.lea(c.eax, c.ptr[c.arg64 + 50]);
			                 c.ret();
			                 c.align(4);
			                 c.L(data);
			                 c.dd(3);
		                 },
		                 {0, 5}});
		cases.push_back({"call_rel32",
		                 [](Code& c)
		                 {
			                 // The helper works on eax, which the entry loads before the call. The
			                 // mov takes 2 bytes and the call 5, so the patch ends inside the call
			                 // and the whole call has to move. Input 2 gives 2 * 3 + 1 = 7.
			                 Label helper;
			                 c.L(helper);
			                 c.imul(c.eax, c.eax, 3);
			                 c.ret();
			                 c.L(c.entry);
			                 c.mov(c.eax, c.arg32);
			                 c.call(helper);
			                 c.add(c.eax, 1);
			                 c.ret();
		                 },
		                 {2, 10}});
		cases.push_back({"jmp_rel32_to_the_body",
		                 [](Code& c)
		                 {
			                 Label body;
			                 c.L(c.entry);
			                 // The near jmp is 5 bytes long, the same as the patch. The two int3
			                 // behind it would trap if execution fell through instead of reaching
			                 // the body. Input 4 gives 7.
			                 c.jmp(body, CodeGenerator::T_NEAR);
			                 c.int3();
			                 c.int3();
			                 c.L(body);
			                 c.lea(c.eax, c.ptr[c.arg64 + 3]);
			                 c.ret();
		                 },
		                 {4}});
		cases.push_back({"jmp_through_a_rip_slot",
		                 [](Code& c)
		                 {
			                 Label slot, body;
			                 c.L(c.entry);
			                 // Jumps to the address stored in the slot. The instruction is 6 bytes
			                 // long and relative to rip, so the copy must still read the same
			                 // slot. Input 6 gives 10.
			                 c.jmp(c.qword[c.rip + slot]);
			                 c.align(8);
			                 c.L(slot);
			                 c.putL(body);
			                 c.L(body);
			                 c.lea(c.eax, c.ptr[c.arg64 + 4]);
			                 c.ret();
		                 },
		                 {6}});
		cases.push_back({"push_rbx_sub_rsp",
		                 [](Code& c)
		                 {
			                 c.L(c.entry);
			                 // The push takes 1 byte and the sub 4, so the patch covers a whole
			                 // prologue that changes the stack. It must run exactly once, or the
			                 // add and the pop would not match it. Input 7 gives 21.
			                 c.push(c.rbx);
			                 c.sub(c.rsp, 0x20);
			                 c.mov(c.ebx, c.arg32);
			                 c.lea(c.eax, c.ptr[c.rbx + c.rbx * 2]);
			                 c.add(c.rsp, 0x20);
			                 c.pop(c.rbx);
			                 c.ret();
		                 },
		                 {7}});
		cases.push_back({"endbr64_push_rbp",
		                 [](Code& c)
		                 {
			                 c.L(c.entry);
			                 // endbr64 takes 4 bytes, so the one-byte push completes the five.
			                 // Input 8 gives 9.
			                 c.endbr64();
			                 c.push(c.rbp);
			                 c.mov(c.rbp, c.rsp);
			                 c.lea(c.eax, c.ptr[c.arg64 + 1]);
			                 c.pop(c.rbp);
			                 c.ret();
		                 },
		                 {8}});
		cases.push_back({"mov_imm64",
		                 [](Code& c)
		                 {
			                 c.L(c.entry);
			                 // The value does not fit in 32 bits, so the instruction carries all 8
			                 // bytes of it and is 10 bytes long. The patch ends in the middle of
			                 // it, and it must move as a whole. The low half is 7, so 9 gives 16.
			                 c.mov(c.rax, 0x100000007ull);
			                 c.add(c.eax, c.arg32);
			                 c.ret();
		                 },
		                 {9}});
		cases.push_back({"vex_move",
		                 [](Code& c)
		                 {
			                 c.L(c.entry);
			                 // A 4-byte instruction with a VEX prefix, whose length the decoder
			                 // must get right to find the lea behind it. It would fault on a
			                 // processor without AVX, so the case sets needsAvx and the test skips
			                 // it there.
			                 c.vmovaps(c.xmm0, c.xmm1);
			                 c.lea(c.eax, c.ptr[c.arg64 + 9]);
			                 c.ret();
		                 },
		                 {10},
		                 false,
		                 true});
		return cases;
	}

	class Hooks : public testing::TestWithParam<HookCase>
	{
	};
} // namespace

TEST_P(Hooks, TheDetourRunsAndTheTrampolineGivesTheOriginalResult)
{
	const HookCase& hookCase = GetParam();
	if (hookCase.needsAvx && !Xbyak::util::Cpu().has(Xbyak::util::Cpu::tAVX))
	{
		GTEST_SKIP() << "the processor has no AVX";
	}
	const Code code(hookCase.build);
	const Function target = code.function();
	// Taken before the hook is written, since afterwards a call to the target goes through the
	// detour.
	std::vector<int> originals;
	for (const int input : hookCase.inputs)
	{
		originals.push_back(target(input));
	}
	if (hookCase.bothWays)
	{
		// The two ways give different results, so a single distinct value would mean that one side
		// of the branch was never run.
		ASSERT_GT(std::set<int>(originals.begin(), originals.end()).size(), 1u)
		    << "the inputs must take the branch both ways";
	}

	ASSERT_EQ(HookInOneTransaction(target), NO_ERROR) << detours::Describe(detours::LastError());
	ASSERT_NE(g_original, target) << "the pointer holds the trampoline";
	EXPECT_EQ(code.Head()[0], 0xE9) << "the function starts with the jump to the relay";
	for (std::size_t i = 0; i < hookCase.inputs.size(); ++i)
	{
		const int input = hookCase.inputs[i];
		// A call to the target must raise the count by one, and the call through g_original after
		// it must leave it there.
		const int calls = g_detourCalls;
		EXPECT_EQ(target(input), originals[i]) << "through the detour, input " << input;
		EXPECT_EQ(g_detourCalls.load(), calls + 1) << "input " << input;
		EXPECT_EQ(g_original(input), originals[i]) << "the trampoline, input " << input;
		EXPECT_EQ(g_detourCalls.load(), calls + 1) << "the trampoline does not run the detour";
	}
}

// The case names become part of the test names, so they have to be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Detours, Hooks, testing::ValuesIn(HookCases()),
                         [](const testing::TestParamInfo<HookCase>& param) { return param.param.name; });

namespace
{
	// A function that must be refused, with the code the Detour calls return and the kind and
	// place that LastError gives.
	struct RefusalCase
	{
		const char* name;
		std::function<void(Code&)> build;
		LONG code;
		detours::ErrorKind kind;
		std::size_t faultOffset; // of the faulting instruction, from the entry
	};

	void PrintTo(const RefusalCase& c, std::ostream* out)
	{
		*out << c.name;
	}

	// Fills the bytes behind a short function with int3, the usual filler between functions. There
	// is room for the jump in memory, and the engine must still not take these bytes as part of
	// the function.
	void Padding(Code& c)
	{
		for (int i = 0; i < 16; ++i)
		{
			c.int3();
		}
	}

	using K = detours::ErrorKind;
	const RefusalCase kRefusals[] = {
	    {"ret",
	     [](Code& c)
	     {
		     c.L(c.entry);
		     // The function ends after one byte, so the fault is the ret itself, at offset 0.
		     c.ret();
		     Padding(c);
	     },
	     ERROR_INVALID_BLOCK, K::FunctionTooShort, 0},
	    {"lea_then_ret",
	     [](Code& c)
	     {
		     c.L(c.entry);
		     // The lea takes 3 bytes and the ret ends at 4, one short of the jump's five. The
		     // fault is the ret, at offset 3.
		     c.lea(c.eax, c.ptr[c.arg64 + 1]);
		     c.ret();
		     Padding(c);
	     },
	     ERROR_INVALID_BLOCK, K::FunctionTooShort, 3},
	    {"short_jmp_within_5_bytes",
	     [](Code& c)
	     {
		     Label elsewhere;
		     c.L(c.entry);
		     // The mov takes 2 bytes and the short jmp ends at 4. Nothing runs on past the jmp, so
		     // the function counts as ended there, although its ret is further on.
		     c.mov(c.eax, c.arg32);
		     c.jmp(elsewhere, CodeGenerator::T_SHORT);
		     Padding(c);
		     c.L(elsewhere);
		     c.ret();
	     },
	     ERROR_INVALID_BLOCK, K::FunctionTooShort, 2},
	    {"int3_within_5_bytes",
	     [](Code& c)
	     {
		     c.L(c.entry);
		     // The xor covers 2 bytes, and the int3 at offset 2 ends what can be taken.
		     c.xor_(c.eax, c.eax);
		     Padding(c);
	     },
	     ERROR_INVALID_BLOCK, K::FunctionTooShort, 2},
	    {"loop_back_into_the_taken_bytes",
	     [](Code& c)
	     {
		     c.L(c.entry);
		     // The dec takes 2 bytes, so the jnz is at offset 2 and leads back to the entry, where
		     // the jump would now stand.
		     c.dec(c.arg32);
		     c.jnz(c.entry, CodeGenerator::T_SHORT);
		     c.mov(c.eax, 7);
		     c.ret();
	     },
	     ERROR_INVALID_BLOCK, K::BranchIntoPatchedBytes, 2},
	    {"jcc_forward_into_the_taken_bytes",
	     [](Code& c)
	     {
		     Label inside;
		     c.L(c.entry);
		     c.test(c.arg32, c.arg32);
		     // Both instructions take 2 bytes, so the label is at offset 4. That is the last byte
		     // of the patch, and a branch to it would land inside the jump.
		     c.jz(inside, CodeGenerator::T_SHORT);
		     c.L(inside);
		     c.mov(c.eax, 1);
		     c.ret();
	     },
	     ERROR_INVALID_BLOCK, K::BranchIntoPatchedBytes, 2},
	    {"loop_instruction",
	     [](Code& c)
	     {
		     c.L(c.entry);
		     // The loop instruction has a displacement of one byte and no longer form, unlike a
		     // jcc, so it cannot simply be widened to reach back from a trampoline. The 5 lands on
		     // the ret behind the nop.
		     c.db(0xE2); // loop +5
		     c.db(0x05);
		     c.nop(5);
		     c.ret();
	     },
	     ERROR_NOT_SUPPORTED, K::UnrelocatableInstruction, 0},
	    {"jrcxz",
	     [](Code& c)
	     {
		     c.L(c.entry);
		     // Puts the jrcxz at offset 2, to check that the error names the faulting instruction
		     // and not the function's start.
		     c.mov(c.eax, c.arg32);
		     c.db(0xE3); // jrcxz +5
		     c.db(0x05);
		     c.nop(5);
		     c.ret();
	     },
	     ERROR_NOT_SUPPORTED, K::UnrelocatableInstruction, 2},
	    {"eip_relative",
	     [](Code& c)
	     {
		     c.L(c.entry);
		     // The prefix makes the address count from the 32-bit instruction pointer, so the
		     // result is cut to 32 bits and a copy elsewhere could not be relied on to reach the
		     // same data.
		     c.db(0x67); // mov eax, [eip+0]
		     c.db(0x8B);
		     c.db(0x05);
		     c.dd(0);
		     c.ret();
	     },
	     ERROR_NOT_SUPPORTED, K::UnrelocatableInstruction, 0},
	    {"push_es",
	     [](Code& c)
	     {
		     c.L(c.entry);
		     // This opcode pushes es in 32-bit code and is invalid in 64-bit code, so there is no
		     // length to go on with.
		     c.db(0x06);
		     Padding(c);
	     },
	     ERROR_NOT_SUPPORTED, K::UndecodableInstruction, 0},
	};

	class Refusals : public testing::TestWithParam<RefusalCase>
	{
	};
} // namespace

TEST_P(Refusals, WriteNothingAndKeepNothing)
{
	const RefusalCase& refusal = GetParam();
	const Code code(refusal.build);
	const auto head = code.Head();
	const Holdings before = EngineHoldings();

	// The helper returns the commit's result, so this and the next two checks also show that the
	// attach's error lasts to the end of the transaction.
	EXPECT_EQ(HookInOneTransaction(code.function()), refusal.code);
	EXPECT_EQ(detours::LastError().kind, refusal.kind) << detours::Describe(detours::LastError());
	EXPECT_EQ(detours::LastError().address, code.address() + refusal.faultOffset);
	EXPECT_EQ(code.Head(), head) << "not a byte of the function changed";
	EXPECT_EQ(g_original, code.function()) << "the pointer still holds the function";
	EXPECT_EQ(EngineHoldings(), before) << "the transaction keeps no memory";
}

INSTANTIATE_TEST_SUITE_P(Detours, Refusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

namespace
{
	// Returns its argument plus one. The push, lea and pop make exactly 5 bytes, and the first of
	// them is 0x53, which tests check to see that nothing was written.
	void PlusOne(Code& c)
	{
		c.L(c.entry);
		c.push(c.rbx);
		c.lea(c.eax, c.ptr[c.arg64 + 1]);
		c.pop(c.rbx);
		c.ret();
	}

	void TooShort(Code& c)
	{
		c.L(c.entry);
		c.ret();
		Padding(c);
	}
} // namespace

TEST(DetourTransaction, PutsTwoHooksInPlaceInOneCommit)
{
	const Code first(PlusOne);
	const Code second(PlusOne);
	g_original = first.function();
	g_secondOriginal = second.function();
	const int calls = g_detourCalls;
	const int secondCalls = g_secondDetourCalls;

	ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
	ASSERT_EQ(DetourUpdateThread(GetCurrentThread()), NO_ERROR);
	ASSERT_EQ(DetourAttach(&g_original, &CountingDetour), NO_ERROR);
	ASSERT_EQ(DetourAttach(&g_secondOriginal, &SecondDetour), NO_ERROR);
	ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
	EXPECT_EQ(detours::LastError().kind, detours::ErrorKind::None);

	// The first detour passes on 1 + 1 = 2 and the second adds 1000, so swapped trampolines or
	// detours would show in the results or the counts.
	EXPECT_EQ(first.function()(1), 2);
	EXPECT_EQ(second.function()(1), 1002);
	EXPECT_EQ(g_detourCalls.load(), calls + 1);
	EXPECT_EQ(g_secondDetourCalls.load(), secondCalls + 1);
}

TEST(DetourTransaction, AFailingSecondAttachMeansTheFirstIsNotWrittenEither)
{
	const Code good(PlusOne);
	const Code bad(TooShort);
	const auto goodHead = good.Head();
	const Holdings before = EngineHoldings();
	// The good target comes first, so that a valid attach is already waiting when the second one
	// fails.
	g_original = good.function();
	g_secondOriginal = bad.function();

	ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
	ASSERT_EQ(DetourAttach(&g_original, &CountingDetour), NO_ERROR);
	EXPECT_EQ(DetourAttach(&g_secondOriginal, &SecondDetour), ERROR_INVALID_BLOCK);
	// Once one attach failed, the transaction only waits for its end.
	EXPECT_EQ(DetourAttach(&g_secondOriginal, &SecondDetour), ERROR_INVALID_BLOCK);
	// The commit returns the error and still closes the transaction, which is why the hook at the
	// end of the test can go in.
	EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_BLOCK);
	EXPECT_EQ(detours::LastError().kind, detours::ErrorKind::FunctionTooShort);
	EXPECT_EQ(detours::LastError().address, bad.address());

	EXPECT_EQ(good.Head(), goodHead);
	EXPECT_EQ(g_original, good.function());
	EXPECT_EQ(g_secondOriginal, bad.function());
	EXPECT_EQ(EngineHoldings(), before);
	const int calls = g_detourCalls;
	EXPECT_EQ(good.function()(4), 5);
	EXPECT_EQ(g_detourCalls.load(), calls) << "no detour in place";

	// The failed transaction is over: the next one works.
	EXPECT_EQ(HookInOneTransaction(good.function()), NO_ERROR);
}

TEST(DetourTransaction, AbortWritesNothingAndGivesBackWhatAttachTook)
{
	const Code code(PlusOne);
	const auto head = code.Head();
	const Holdings before = EngineHoldings();
	g_original = code.function();

	ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
	ASSERT_EQ(DetourAttach(&g_original, &CountingDetour), NO_ERROR);
	// The slot is taken at attach time, so an abort that only forgot the transaction would leave
	// the counts changed.
	EXPECT_NE(EngineHoldings(), before) << "attach takes a slot for the trampoline";
	ASSERT_EQ(DetourTransactionAbort(), NO_ERROR);

	EXPECT_EQ(code.Head(), head);
	EXPECT_EQ(g_original, code.function());
	EXPECT_EQ(EngineHoldings(), before);
	EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_OPERATION) << "the transaction is over";
}

TEST(DetourTransaction, RefusesCallsOutOfOrder)
{
	const Code code(PlusOne);
	g_original = code.function();
	// No transaction is open yet, so all four calls must be refused, the commit and the abort
	// included.
	EXPECT_EQ(DetourAttach(&g_original, &CountingDetour), ERROR_INVALID_OPERATION);
	EXPECT_EQ(detours::LastError().kind, detours::ErrorKind::NoTransactionOnThisThread);
	EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), ERROR_INVALID_OPERATION);
	EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_OPERATION);
	EXPECT_EQ(DetourTransactionAbort(), ERROR_INVALID_OPERATION);

	ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
	// The refusal must not close or replace the open transaction; the commit at the end of the
	// test still succeeds on it.
	EXPECT_EQ(DetourTransactionBegin(), ERROR_INVALID_OPERATION);
	EXPECT_EQ(detours::LastError().kind, detours::ErrorKind::TransactionAlreadyOpen);
	// Another thread has no part in this thread's transaction.
	LONG fromOtherThread[3] = {};
	// Joined at once, so the results are complete before they are read. The first transaction
	// stays open on this thread all the while.
	std::thread(
	    [&]
	    {
		    fromOtherThread[0] = DetourTransactionBegin();
		    fromOtherThread[1] = DetourAttach(&g_original, &CountingDetour);
		    fromOtherThread[2] = DetourTransactionCommit();
	    })
	    .join();
	EXPECT_EQ(fromOtherThread[0], ERROR_INVALID_OPERATION);
	EXPECT_EQ(fromOtherThread[1], ERROR_INVALID_OPERATION);
	EXPECT_EQ(fromOtherThread[2], ERROR_INVALID_OPERATION);
	EXPECT_EQ(g_original, code.function());
	// The first Begin's transaction is still open, and empty.
	EXPECT_EQ(DetourTransactionCommit(), NO_ERROR);
	EXPECT_EQ(code.Head()[0], 0x53) << "push rbx, untouched";
}

TEST(DetourTransaction, RefusesWhatIsNotAFunctionOrAThread)
{
	const Code code(PlusOne);
	const Holdings before = EngineHoldings();
	void* nothing = nullptr;
	// The bytes would decode as ret instructions, so what has to stop the attach is the kind of
	// memory they lie in. TargetNotCode rather than FunctionTooShort shows that this is checked
	// first.
	static std::uint64_t data = 0xC3C3C3C3C3C3C3C3; // readable, not executable
	void* notCode = &data;
	// A pointer of its own, compared with the function after the loop to see that no refused
	// attach changed it.
	Function function = code.function();
	void* nonThread = detours_test::NonThreadHandle();

	struct Call
	{
		const char* what;
		std::function<LONG()> call;
		LONG code;
		detours::ErrorKind kind;
	};
	std::vector<Call> calls = {
	    {"null pointer", [] { return DetourAttach(nullptr, reinterpret_cast<PVOID>(&CountingDetour)); },
	     ERROR_INVALID_PARAMETER, K::NullArgument},
	    {"pointer to null", [&] { return DetourAttach(&nothing, &CountingDetour); }, ERROR_INVALID_PARAMETER,
	     K::NullArgument},
	    {"null detour", [&] { return DetourAttach(&function, static_cast<Function>(nullptr)); },
	     ERROR_INVALID_PARAMETER, K::NullArgument},
	    {"null thread", [] { return DetourUpdateThread(nullptr); }, ERROR_INVALID_PARAMETER, K::NullArgument},
	    {"target in data", [&] { return DetourAttach(&notCode, &CountingDetour); }, ERROR_INVALID_ADDRESS,
	     K::TargetNotCode},
	    {"detour in data", [&] { return DetourAttach(reinterpret_cast<PVOID*>(&function), &data); },
	     ERROR_INVALID_ADDRESS, K::DetourNotCode},
	};
	if (nonThread != nullptr) // natively a handle cannot be told from a thread's
	{
		calls.push_back({"not a thread's handle", [&] { return DetourUpdateThread(nonThread); },
		                 ERROR_INVALID_HANDLE, K::NotAThread});
	}
	for (const Call& call : calls)
	{
		// Each call gets its own transaction, because after one failure the following calls would
		// report that first error again.
		ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
		EXPECT_EQ(call.call(), call.code) << call.what;
		EXPECT_EQ(detours::LastError().kind, call.kind) << call.what;
		EXPECT_EQ(DetourTransactionCommit(), call.code) << call.what << ": the commit fails with it";
	}
	detours_test::CloseNonThreadHandle(nonThread);
	EXPECT_EQ(function, code.function());
	EXPECT_EQ(code.Head()[0], 0x53);
	EXPECT_EQ(EngineHoldings(), before);
}

TEST(DetourTransaction, RefusesTheSameTargetTwice)
{
	const Code code(PlusOne);
	const auto head = code.Head();
	g_original = code.function();
	// Two pointer variables hold the same address. The engine has to compare the targets, not the
	// places they were read from.
	g_secondOriginal = code.function();
	ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
	ASSERT_EQ(DetourAttach(&g_original, &CountingDetour), NO_ERROR);
	EXPECT_EQ(DetourAttach(&g_secondOriginal, &SecondDetour), ERROR_INVALID_OPERATION);
	EXPECT_EQ(detours::LastError().kind, detours::ErrorKind::TargetAlreadyInTransaction);
	// The failed second attach takes the first one down with it, so the function's bytes stay as
	// they were.
	EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_OPERATION);
	EXPECT_EQ(code.Head(), head);
}

TEST(DetourTransaction, RefusesCodeThatEndsInReadableMemory)
{
	// mov rax, [rip+disp32] with the last three bytes of the displacement past the readable end.
	const detours_test::CodeBeforeAGap memory(4096);
	// The instruction needs 7 bytes, 3 before the displacement and 4 for it, but only 4 are
	// readable. The engine must stop at the edge and not read on to finish decoding.
	std::uint8_t* const target = memory.end() - 4;
	const std::uint8_t cut[] = {0x48, 0x8B, 0x05, 0x00};
	std::memcpy(target, cut, sizeof(cut));
	void* pointer = target;
	ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
	EXPECT_EQ(DetourAttach(&pointer, &CountingDetour), ERROR_INVALID_BLOCK);
	EXPECT_EQ(detours::LastError().kind, detours::ErrorKind::CodeCutShort);
	// The address is the start of the cut instruction, not the first byte that cannot be read.
	EXPECT_EQ(detours::LastError().address, reinterpret_cast<std::uintptr_t>(target));
	// Ending a failed transaction with an abort gives NO_ERROR, where a commit would repeat the
	// attach's error.
	EXPECT_EQ(DetourTransactionAbort(), NO_ERROR);
	EXPECT_EQ(std::memcmp(target, cut, sizeof(cut)), 0);
}

TEST(DetourUpdateThread, TakesTheOwnThreadByEitherHandleWithoutWaiting)
{
	// GetCurrentThread gives a pseudo handle with a fixed value, so this one differs from it
	// though both mean the same thread. The engine must recognise either: a thread that suspended
	// itself could not go on to resume itself.
	void* real = detours_test::OwnRealHandle();
	const Code code(PlusOne);
	g_original = code.function();
	ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
	EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), NO_ERROR);
	EXPECT_EQ(DetourUpdateThread(real), NO_ERROR);
	ASSERT_EQ(DetourAttach(&g_original, &CountingDetour), NO_ERROR);
	EXPECT_EQ(DetourTransactionCommit(), NO_ERROR);
	// Closed only after the commit, since the transaction was given this handle and may use it
	// until then.
	detours_test::CloseOwnHandle(real);
	EXPECT_EQ(code.function()(1), 2);
}

TEST(DetourUpdateThread, AnotherThreadCallingTheTargetMeanwhileGoesOnSafely)
{
	// A thread that calls the target all the time meets the patch at any instruction; held still
	// while it is written (and moved into the trampoline if it stood on a patched instruction), it
	// always gets the right result.
	for (int round = 0; round < 10; ++round)
	{
		// A new function each round, so that every patch is written over code that is not hooked
		// yet. It is declared before the caller and so outlives it.
		const Code code(PlusOne);
		std::atomic<bool> stop{false};
		std::atomic<int> calls{0};
		std::atomic<int> wrong{0};
		const Function target = code.function();
		detours_test::OtherThread caller(
		    [&]
		    {
			    while (!stop.load())
			    {
				    // The count also serves as the argument. This thread alone changes it, so both
				    // loads see the same number, and the target must give one more.
				    wrong += target(calls.load()) != calls.load() + 1 ? 1 : 0;
				    ++calls;
			    }
		    });
		// Makes sure the other thread is well into its loop before the patch is written, so that
		// it can be caught inside the function.
		while (calls.load() < 100)
		{
			std::this_thread::yield();
		}
		g_original = target;
		const int detourCalls = g_detourCalls;
		ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
		ASSERT_EQ(DetourUpdateThread(caller.handle()), NO_ERROR);
		ASSERT_EQ(DetourAttach(&g_original, &CountingDetour), NO_ERROR);
		ASSERT_EQ(DetourTransactionCommit(), NO_ERROR) << detours::Describe(detours::LastError());
		const int afterCommit = calls.load();
		// One call may already have been under way at the commit, but a hundred more have to enter
		// through the patched start and so through the detour.
		while (calls.load() < afterCommit + 100)
		{
			std::this_thread::yield();
		}
		stop = true;
		// Joined before the totals are read and before the function's memory goes away at the end
		// of the round.
		caller.Join();
		EXPECT_EQ(wrong.load(), 0);
		EXPECT_GT(g_detourCalls.load(), detourCalls) << "the other thread's calls go through the detour";
	}
}
