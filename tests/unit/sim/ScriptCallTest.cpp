// A script's call of a native as the `script` command makes it: each argument typed by its
// parameter and read back by the native through the game's 97746, the refusals the VM answers with,
// the report of what the native gave, the check that the call gave back what it took, and the lookup
// through the loaded scripts.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

#include "Actors.h"
#include "HostItems.h"
#include "ScriptCall.h"
#include "StringPool.h"
#include "TestNative.h"
#include "TestScripts.h"

using namespace sim::testing;

namespace
{
	// Drives script calls from their typed text to the values a native receives and the line that
	// is reported. The tests build a VirtualMachine, bind a TestNative whose behaviour records or
	// answers something, then pass class, name and argument text to PrepareCall. That yields
	// either a refusal or a PreparedCall, and RunCall turns the latter into a CallReport with a
	// line and a list of problems. Natives must be bound before the call is prepared, since lookup
	// and argument typing depend on what is bound. One parameterised test covers argument
	// conversion with a Param per row, and the rest cover lookup, the frame, results, loaded
	// scripts and leftovers.
	enum class Param
	{
		Actor,
		None,
		Int,
		Float,
		Bool,
		String,
	};

	// Turns a Param into the type code a native is bound with. Only the Actor code comes from the
	// VM at run time, which is why the table below holds a Param instead of a ready type code.
	std::uint64_t TypeOf(void* vm, Param param)
	{
		switch (param)
		{
			case Param::Actor:
				return ActorTypeOf(vm);
			case Param::None:
				return kNoneType;
			case Param::Int:
				return kIntType;
			case Param::Float:
				return kFloatType;
			case Param::Bool:
				return kBoolType;
			case Param::String:
				return kStringType;
		}
		// Reached only by a value outside the enumerators, because the switch has no default.
		return kNoneType;
	}

	// Gives the 32 bits of the float, zero-extended to the 64-bit value field: 3.0f becomes
	// 0x0000000040400000. Comparing bits keeps -0.0f apart from 0.0f and lets a NaN equal itself,
	// which a float comparison would not.
	std::uint64_t FloatBits(float value)
	{
		return std::bit_cast<std::uint32_t>(value);
	}

	constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
	constexpr float kInfinity = std::numeric_limits<float>::infinity();

	// The step through uint32_t stops the sign from spreading into the upper half: -5 becomes
	// 0x00000000FFFFFFFB, where a direct cast to 64 bits would give 0xFFFFFFFFFFFFFFFB.
	std::uint64_t IntBits(std::int32_t value)
	{
		return static_cast<std::uint32_t>(value);
	}

	// One row of the conversion table. An accepted row has shown set and refusal null; a refused
	// row has shown null and refusal set, and its value and text are not looked at.
	struct ArgumentCase
	{
		const char* name;
		Param param;
		const char* typed;
		const char* shown;   // null: the VM refuses the argument
		// Actor rows hold the object's handle here, not the pointer the Variable carries, as the
		// pointer is known only once the VM exists.
		std::uint64_t value; // the Variable's value bits (not for strings)
		const char* text;    // strings: the interned text, null for a string without text
		const char* refusal; // the reason, when refused
	};

	// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace
	// of ArgumentCase. Without it a failing row would be printed as raw bytes.
	void PrintTo(const ArgumentCase& c, std::ostream* out)
	{
		*out << c.name;
	}

	class ScriptArguments : public testing::TestWithParam<ArgumentCase>
	{
	};
} // namespace

// Binds a native with a single parameter of the row's type, prepares the call from the typed text,
// and then checks either the refusal or what arrived. The native only records; most checks run
// after the call, against the copies it made.
TEST_P(ScriptArguments, AreTypedByTheirParameterAndReachTheNativeAsTheGamesValues)
{
	const ArgumentCase& c = GetParam();
	sim::vm::VirtualMachine vm;
	const std::uint64_t type = TypeOf(vm.GameObject(), c.param);
	std::vector<TestVariable> seen;
	std::string text;
	std::uint64_t handle = 0;
	ASSERT_TRUE(BindThroughSlot(
	    vm.GameObject(), MakeNative("Test", "Take", {type}, kNoneType,
	                                [&](void*, const TestVariable* args, std::uint32_t count, TestVariable*)
	                                {
		                                seen.assign(args, args + count);
		                                const auto* s = reinterpret_cast<const char*>(args[0].value);
		                                // The value is a text pointer only when the type says
		                                // String, so the type is tested before anything is read
		                                // through it. A string without text arrives as null and
		                                // leaves the local text empty.
		                                if (args[0].type == kStringType && s != nullptr)
		                                {
			                                // Copied while the call is running, so the later
			                                // comparison does not depend on the pool still holding
			                                // the string.
			                                text = s;
			                                EXPECT_TRUE(sim::pool::IsPoolText(s));
		                                }
		                                // Types from 16 up are treated as object pointers here. A
		                                // None actor has value 0 and is skipped, which leaves
		                                // handle at 0, the value the ActorNone row expects.
		                                if (args[0].type >= 16 && args[0].value != 0)
		                                {
			                                handle = Host().getHandle(reinterpret_cast<void*>(args[0].value));
		                                }
		                                // The result is left unwritten, which suits a native
		                                // declared to give None: the report then ends in "= None".
		                                return true;
	                                })));

	const sim::vm::PreparedCall call = sim::vm::PrepareCall(vm, "Test", "Take", c.typed);

	if (c.shown == nullptr)
	{
		// Row IntTooLarge, for example, expects "script: Test.Take refused: argument 1
		// (2147483648) is not an Int (a decimal 32-bit integer); the native is Test.Take(Int)".
		// The argument is quoted as it was typed, not in a normalised form.
		EXPECT_EQ(call.refusal, "script: Test.Take refused: argument 1 (" + std::string(c.typed) + ") " +
		                            c.refusal + "; the native is Test.Take(" + vm.TypeName(type) + ")");
		// A refused call has nothing to run, and seen is still empty, so the checks below would
		// not apply.
		return;
	}
	// Fatal on purpose: a call that was refused unexpectedly must not go on to RunCall.
	ASSERT_EQ(call.refusal, "");
	EXPECT_EQ(call.shownArgs, c.shown);
	const sim::vm::CallReport report = sim::vm::RunCall(vm, call);
	EXPECT_EQ(report.line, "script: Test.Take(" + std::string(c.shown) + ") = None");
	// The streamed problems[0] is evaluated only when the expectation fails, and then the list has
	// at least one entry.
	EXPECT_TRUE(report.problems.empty()) << report.problems[0];
	// Fatal, because the lines below index seen[0].
	ASSERT_EQ(seen.size(), 1u);
	EXPECT_EQ(seen[0].type, type);
	if (c.param == Param::String)
	{
		// Both the empty quoted string and a bare notext must arrive as a null pointer, while
		// "notext" in quotes is ordinary text. The comparison demands null exactly when the row
		// has no text.
		EXPECT_EQ(seen[0].value == 0, c.text == nullptr) << "\"\" is null";
		EXPECT_EQ(text, c.text == nullptr ? "" : c.text);
	}
	else if (c.param == Param::Actor)
	{
		EXPECT_EQ(handle, c.value) << "a counted pointer to the actor's script object, None null";
	}
	else
	{
		// Compares all 64 bits, so a Bool true must be exactly 1 and a negative Int must have a
		// zero upper half.
		EXPECT_EQ(seen[0].value, c.value) << "the whole value field, its unused bytes zero";
	}
}

// The last argument names each test after its row, so row names must be unique and made only of
// letters, digits and underscores. Several rows sit right at a limit: 2147483647 is taken and
// 2147483648 refused, 1e-45 rounds to the smallest denormal with bits 1, and -1e-50 prints as
// 0.0000 although its sign bit stays set.
INSTANTIATE_TEST_SUITE_P(
    EveryType, ScriptArguments,
    testing::Values(
        ArgumentCase{"ActorByName", Param::Actor, "lydia", "Lydia", 0x0000FFFF000A2C94, nullptr, nullptr},
        ArgumentCase{"ActorWithoutFace", Param::Actor, "Mudcrab", "Mudcrab", 0x0000FFFF000E4010, nullptr,
                     nullptr},
        ArgumentCase{"ActorNone", Param::Actor, "NONE", "None", 0, nullptr, nullptr},
        ArgumentCase{"ActorUnknown", Param::Actor, "Bob", nullptr, 0, nullptr,
                     "is not an Actor (an actor's name or None)"},
        ArgumentCase{"ActorQuoted", Param::Actor, "\"Lydia\"", nullptr, 0, nullptr,
                     "is not an Actor (an actor's name or None)"},
        ArgumentCase{"NoneParameter", Param::None, "None", "None", 0, nullptr, nullptr},
        ArgumentCase{"NoneParameterTakesNothingElse", Param::None, "0", nullptr, 0, nullptr,
                     "is not None (the parameter's type is None)"},
        ArgumentCase{"IntNegative", Param::Int, "-5", "-5", IntBits(-5), nullptr, nullptr},
        ArgumentCase{"IntSmallest", Param::Int, "-2147483648", "-2147483648", IntBits(INT32_MIN), nullptr,
                     nullptr},
        ArgumentCase{"IntLargest", Param::Int, "2147483647", "2147483647", IntBits(INT32_MAX), nullptr,
                     nullptr},
        ArgumentCase{"IntTooLarge", Param::Int, "2147483648", nullptr, 0, nullptr,
                     "is not an Int (a decimal 32-bit integer)"},
        ArgumentCase{"IntWithFraction", Param::Int, "1.5", nullptr, 0, nullptr,
                     "is not an Int (a decimal 32-bit integer)"},
        ArgumentCase{"IntHexadecimal", Param::Int, "0x10", nullptr, 0, nullptr,
                     "is not an Int (a decimal 32-bit integer)"},
        ArgumentCase{"IntQuoted", Param::Int, "\"5\"", nullptr, 0, nullptr,
                     "is not an Int (a decimal 32-bit integer)"},
        ArgumentCase{"FloatNegative", Param::Float, "-0.25", "-0.2500", FloatBits(-0.25f), nullptr, nullptr},
        ArgumentCase{"FloatFromInt", Param::Float, "3", "3.0000", FloatBits(3.0f), nullptr, nullptr},
        // Every float a script can hold, beyond the float range as strtof rounds it.
        ArgumentCase{"FloatNotANumber", Param::Float, "nan", "nan", FloatBits(kNaN), nullptr, nullptr},
        ArgumentCase{"FloatNotANumberAnyCase", Param::Float, "NaN", "nan", FloatBits(kNaN), nullptr, nullptr},
        ArgumentCase{"FloatInfinity", Param::Float, "inf", "inf", FloatBits(kInfinity), nullptr, nullptr},
        ArgumentCase{"FloatMinusInfinityAnyCase", Param::Float, "-Inf", "-inf", FloatBits(-kInfinity),
                     nullptr, nullptr},
        ArgumentCase{"FloatInfinitySpelledOut", Param::Float, "infinity", "inf", FloatBits(kInfinity),
                     nullptr, nullptr},
        ArgumentCase{"FloatTooLargeIsInfinity", Param::Float, "1e39", "inf", FloatBits(kInfinity), nullptr,
                     nullptr},
        ArgumentCase{"FloatTooSmallIsMinusInfinity", Param::Float, "-1e39", "-inf", FloatBits(-kInfinity),
                     nullptr, nullptr},
        ArgumentCase{"FloatSmallestDenormal", Param::Float, "1e-45", "1.4013e-45", 1, nullptr, nullptr},
        ArgumentCase{"FloatBelowTheDenormalsIsZero", Param::Float, "1e-50", "0.0000", 0, nullptr, nullptr},
        ArgumentCase{"FloatNegativeBelowTheDenormalsIsMinusZero", Param::Float, "-1e-50", "0.0000",
                     FloatBits(-0.0f), nullptr, nullptr},
        ArgumentCase{"FloatWithPlus", Param::Float, "+1", nullptr, 0, nullptr,
                     "is not a Float (a decimal number, nan or inf)"},
        ArgumentCase{"FloatHexadecimal", Param::Float, "0x1p3", nullptr, 0, nullptr,
                     "is not a Float (a decimal number, nan or inf)"},
        ArgumentCase{"FloatPartlyInfinity", Param::Float, "infinit", nullptr, 0, nullptr,
                     "is not a Float (a decimal number, nan or inf)"},
        ArgumentCase{"FloatQuoted", Param::Float, "\"nan\"", nullptr, 0, nullptr,
                     "is not a Float (a decimal number, nan or inf)"},
        ArgumentCase{"BoolTrueAnyCase", Param::Bool, "TRUE", "true", 1, nullptr, nullptr},
        ArgumentCase{"BoolFalse", Param::Bool, "false", "false", 0, nullptr, nullptr},
        ArgumentCase{"BoolNumber", Param::Bool, "1", nullptr, 0, nullptr, "is not a Bool (true or false)"},
        ArgumentCase{"StringWithSpace", Param::String, "\"a b\"", "\"a b\"", 0, "a b", nullptr},
        ArgumentCase{"StringEmpty", Param::String, "\"\"", "\"\"", 0, nullptr, nullptr},
        ArgumentCase{"StringEscapes", Param::String, R"("say \"hi\"\\\n")", R"("say \"hi\"\\\n")", 0,
                     "say \"hi\"\\\n", nullptr},
        ArgumentCase{"StringWithoutText", Param::String, "NoText", "\"\"", 0, nullptr, nullptr},
        ArgumentCase{"StringQuotedNotext", Param::String, "\"notext\"", "\"notext\"", 0, "notext", nullptr},
        ArgumentCase{"StringBare", Param::String, "abc", nullptr, 0, nullptr,
                     "is not a String (a double-quoted text, or notext)"},
        ArgumentCase{"StringUnclosed", Param::String, "\"abc", nullptr, 0, nullptr, "has no closing quote"},
        ArgumentCase{"StringGoingOn", Param::String, "\"a\"b", nullptr, 0, nullptr,
                     "goes on after its closing quote"}),
    [](const testing::TestParamInfo<ArgumentCase>& param) { return param.param.name; });

namespace
{
	// The report line of a call, whether the VM refuses it or the native runs.
	std::string Report(sim::vm::VirtualMachine& vm, const char* className, const char* name, const char* args)
	{
		const sim::vm::PreparedCall call = sim::vm::PrepareCall(vm, className, name, args);
		// Only the line is returned, so references or blocks left behind do not show through this
		// helper; tests that care about them call RunCall themselves and look at problems.
		return call.refusal.empty() ? sim::vm::RunCall(vm, call).line : call.refusal;
	}

	bool AnswerTrue(void*, const TestVariable*, std::uint32_t, TestVariable* result)
	{
		*result = {kBoolType, 1};
		return true;
	}

	// Returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper but not
	// the calling test, which carries on with the failure recorded.
	void Bind(sim::vm::VirtualMachine& vm, TestNative* native)
	{
		ASSERT_TRUE(BindThroughSlot(vm.GameObject(), native));
	}
} // namespace

TEST(ScriptCall, FindsTheNativeAndCountsItsArgumentsAsTheVmDoes)
{
	sim::vm::VirtualMachine vm;
	const std::uint64_t actor = ActorTypeOf(vm.GameObject());
	Bind(vm, MakeNative("Ellowyn", "SetPhonemeModifier", {actor, kIntType, kIntType, kIntType}, kBoolType,
	                    &AnswerTrue));
	// The trailing false makes the native non-static, which the last row of the table needs for
	// its refusal.
	Bind(vm, MakeNative("Ellowyn", "Member", {kIntType}, kNoneType, &AnswerTrue, false));
	Bind(vm, MakeNative("Other", "Get", {}, kBoolType, &AnswerTrue));
	const std::string declared = "; the native is Ellowyn.SetPhonemeModifier(Actor, Int, Int, Int)";

	// Class and function are found in any letter case but reported as they were bound, so
	// "ellowyn" comes back as "Ellowyn". Arguments are split at runs of spaces and tabs, with
	// leading and trailing ones ignored: the second row's text still counts as four.
	const struct
	{
		const char* className;
		const char* name;
		const char* args;
		std::string line;
	} cases[] = {
	    {"ellowyn", "setphonememodifier", "Lydia 0 5 -50",
	     "script: Ellowyn.SetPhonemeModifier(Lydia, 0, 5, -50) = true (Bool)"},
	    {"Ellowyn", "SetPhonemeModifier", "  none\t0  5 50 ",
	     "script: Ellowyn.SetPhonemeModifier(None, 0, 5, 50) = true (Bool)"},
	    {"Other", "Get", "", "script: Other.Get() = true (Bool)"},
	    {"Nobody", "Get", "", "script: Nobody.Get refused: no native of class Nobody is bound (see natives)"},
	    {"Ellowyn", "Nope", "1",
	     "script: Ellowyn.Nope refused: class Ellowyn has no native Nope (see natives)"},
	    {"Ellowyn", "SetPhonemeModifier", "Lydia 0 5",
	     "script: Ellowyn.SetPhonemeModifier refused: 3 arguments given" + declared},
	    {"Ellowyn", "SetPhonemeModifier", "Lydia 0 5 50 1",
	     "script: Ellowyn.SetPhonemeModifier refused: 5 arguments given" + declared},
	    {"Other", "Get", "1", "script: Other.Get refused: 1 argument given; the native is Other.Get()"},
	    {"Ellowyn", "SetPhonemeModifier", "Lydia 0 x 50",
	     "script: Ellowyn.SetPhonemeModifier refused: argument 3 (x) is not an Int (a decimal 32-bit "
	     "integer)" +
	         declared},
	    {"Ellowyn", "Member", "1",
	     "script: Ellowyn.Member refused: it is not static, and a script here calls natives only as global "
	     "functions, without an object; the native is Ellowyn.Member(Int)"},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(Report(vm, c.className, c.name, c.args), c.line)
		    << c.className << "." << c.name << " " << c.args;
	}
}

TEST(ScriptCall, BuildsAFrameTheNativeReadsThroughTheGamesCallsInAPageThatChanges)
{
	sim::vm::VirtualMachine vm;
	const std::uint64_t actor = ActorTypeOf(vm.GameObject());
	void* seenVm = nullptr;
	std::vector<TestVariable> seen;
	TestNative* native =
	    MakeNative("Test", "Mixed", {actor, kIntType, kStringType, kBoolType}, kNoneType,
	               [&](void* machine, const TestVariable* args, std::uint32_t count, TestVariable* result)
	               {
		               seenVm = machine;
		               seen.assign(args, args + count);
		               *result = {kNoneType, 0};
		               return true;
	               });
	Bind(vm, native);

	// Sets keep distinct values only, so their sizes tell how many different pages and stack ids
	// the three calls used.
	std::set<std::uint32_t> pages;
	std::set<std::uint32_t> stacks;
	for (int call = 0; call < 3; ++call)
	{
		EXPECT_EQ(Report(vm, "Test", "Mixed", "Ysolda -1 \"x\" true"),
		          "script: Test.Mixed(Ysolda, -1, \"x\", true) = None");
		pages.insert(native->state->lastPage);
		stacks.insert(native->state->lastStackId);
	}
	EXPECT_EQ(seenVm, vm.GameObject());
	EXPECT_FALSE(pages.contains(0)) << "never the first page";
	// Two different pages are enough, since a page may come round again, whereas the stack ids
	// must all differ.
	EXPECT_GE(pages.size(), 2u) << "the frame's page changes from call to call";
	EXPECT_EQ(stacks.size(), 3u) << "a stack id per call";
	// The counters belong to this one native and it was called three times, so a call that
	// bypassed a slot would leave its count short of 3.
	EXPECT_EQ(native->state->slotCalls[0x0F], 3u) << "each call through slot 0x0F";
	EXPECT_EQ(native->state->slotCalls[0x15], 3u) << "97923 asks HasStub";
	EXPECT_EQ(native->state->slotCalls[0x16], 3u) << "and dispatches";
	ASSERT_EQ(seen.size(), 4u);
	EXPECT_EQ(seen[0].type, actor);
	EXPECT_EQ(reinterpret_cast<void*>(seen[0].value), vm.ObjectOf(*sim::FindActor("Ysolda")));
	EXPECT_EQ(seen[1].type, kIntType);
	// This is -1 as 32 bits in a 64-bit field with the upper half zero.
	EXPECT_EQ(seen[1].value, 0xFFFFFFFFu);
	EXPECT_EQ(seen[2].type, kStringType);
	EXPECT_STREQ(reinterpret_cast<const char*>(seen[2].value), "x");
	EXPECT_EQ(seen[3].type, kBoolType);
	EXPECT_EQ(seen[3].value, 1u);
}

// A plug-in that reads outside its frame is caught: 97746 ends the process naming what was wrong.
TEST(ScriptCallDeathTest, ReadingPastTheFrameOrFromAnotherPageEndsTheProcess)
{
	// In this style the death test runs in a freshly started copy of the program instead of going
	// on from a fork. It has to be set before the first EXPECT_DEATH.
	testing::FLAGS_gtest_death_test_style = "threadsafe";
	// Builds the VM, the native and the call inside the lambda, so all of it happens in the
	// process that is expected to end. The two parameters let each expectation get just one thing
	// wrong, the index or the page.
	const auto readAt = [](std::uint32_t indexPastEnd, std::uint32_t pageShift)
	{
		sim::vm::VirtualMachine vm;
		TestNative* native = MakeNative("Test", "Reach", {kIntType}, kNoneType);
		// Set after MakeNative because the behaviour needs the native's own pointer to reach the
		// frame and page recorded for the running call.
		native->state->behaviour =
		    [native, indexPastEnd, pageShift](void*, const TestVariable*, std::uint32_t, TestVariable*)
		{
			const void* frame = native->state->lastFrame;
			void* stack = nullptr;
			// The frame starts with the pointer to its stack, and memcpy reads it without needing
			// the frame's type.
			std::memcpy(&stack, frame, sizeof(stack));
			Host().frameVariable(stack, frame, indexPastEnd, native->state->lastPage - pageShift);
			return true;
		};
		BindThroughSlot(vm.GameObject(), native);
		Report(vm, "Test", "Reach", "1");
	};
	// The native has one argument, so index 0 is the last valid one and index 1 the first past the
	// end. The page is right here.
	EXPECT_DEATH(readAt(1, 0),
	             "97746 Stack::GetStackFrameVariable: index 1 is past the frame, which holds 1 argument");
	// Index 0 is valid, so only the page, one below the real one, can end the process.
	EXPECT_DEATH(readAt(0, 1),
	             "97746 Stack::GetStackFrameVariable: page \\d is not the frame's; the frame is in page");
}

TEST(ScriptCall, ReportsWhatTheNativeGaveOrThatItGaveNothing)
{
	sim::vm::VirtualMachine vm;
	const std::uint64_t actor = ActorTypeOf(vm.GameObject());
	sim::vm::ScriptObject* const lydia = vm.ObjectOf(*sim::FindActor("Lydia"));

	// Pairs the type a native is declared with and what its behaviour really does, as the two may
	// disagree. An empty call stands for a native without a stub.
	struct ResultCase
	{
		const char* what;
		std::uint64_t declared;
		CallBehaviour call;
		const char* line;
	};
	const auto giving = [](std::uint64_t type, std::uint64_t value)
	{
		// Captures by copy, because type and value are parameters of the outer lambda and are gone
		// by the time the native runs.
		return [=](void*, const TestVariable*, std::uint32_t, TestVariable* result)
		{
			*result = {type, value};
			return true;
		};
	};
	const ResultCase cases[] = {
	    {"an Int", kIntType, giving(kIntType, IntBits(-7)), "= -7 (Int)"},
	    {"a Float with four decimals", kFloatType, giving(kFloatType, FloatBits(0.123456f)),
	     "= 0.1235 (Float)"},
	    {"a negative zero", kFloatType, giving(kFloatType, FloatBits(-0.0f)), "= 0.0000 (Float)"},
	    {"a negative denormal", kFloatType, giving(kFloatType, 0x80000001), "= -1.4013e-45 (Float)"},
	    {"a NaN with its sign bit", kFloatType, giving(kFloatType, 0xFFC00000), "= -nan (Float)"},
	    {"an infinity", kFloatType, giving(kFloatType, FloatBits(-kInfinity)), "= -inf (Float)"},
	    {"a Bool", kBoolType, giving(kBoolType, 1), "= true (Bool)"},
	    {"a Bool byte that is neither", kBoolType, giving(kBoolType, 7), "= not a Bool (byte 7) (Bool)"},
	    {"None", kNoneType, giving(kNoneType, 0), "= None"},
	    // A result holds its own references, which the VM releases after reading it.
	    {"a String", kStringType,
	     [](void*, const TestVariable*, std::uint32_t, TestVariable* result)
	     {
		     *result = {kStringType, reinterpret_cast<std::uint64_t>(MakeString("a\"b"))};
		     return true;
	     },
	     "= \"a\\\"b\" (String)"},
	    {"a String without text", kStringType, giving(kStringType, 0), "= \"\" (String)"},
	    {"an Actor", actor,
	     [lydia, actor](void*, const TestVariable*, std::uint32_t, TestVariable* result)
	     {
		     // The object is only borrowed from the VM, so the reference that will be released
		     // with the result has to be added first.
		     Host().incRef(lydia);
		     *result = {actor, reinterpret_cast<std::uint64_t>(lydia)};
		     return true;
	     },
	     "= Lydia (Actor)"},
	    {"an Actor that is None", actor, giving(actor, 0), "= None (Actor)"},
	    {"another type than declared", kBoolType, giving(kIntType, 1),
	     "= 1 (Int), but the native declares Bool"},
	    {"false", kIntType, [](void*, const TestVariable*, std::uint32_t, TestVariable*) { return false; },
	     ": Call answered false"},
	    {"false after writing", kIntType,
	     [](void*, const TestVariable*, std::uint32_t, TestVariable* result)
	     {
		     *result = {kIntType, 0};
		     // The result is written before answering false, which the report must mention
		     // separately from a plain false.
		     return false;
	     },
	     ": Call answered false, and it wrote the result anyway"},
	    {"true without writing", kIntType,
	     [](void*, const TestVariable*, std::uint32_t, TestVariable*) { return true; },
	     "= None, but the native declares Int"},
	    {"no stub",
	     kIntType,
	     {},
	     ": the native has no stub (slot 0x15 said false), so nothing ran; 97923 answered 4 (failed-abort)"},
	    {"a thrown std::exception", kIntType,
	     [](void*, const TestVariable*, std::uint32_t, TestVariable*) -> bool
	     { throw std::runtime_error("boom"); },
	     ": the native let an exception out (boom)"},
	    {"something else thrown", kIntType,
	     [](void*, const TestVariable*, std::uint32_t, TestVariable*) -> bool { throw 5; },
	     ": the native let an exception out"},
	};
	for (std::size_t i = 0; i < std::size(cases); ++i)
	{
		// A name of its own for each row, F0, F1 and so on, keeps every lookup on the native bound
		// in the same pass.
		const std::string name = "F" + std::to_string(i);
		Bind(vm, MakeNative("Test", name.c_str(), {}, cases[i].declared, cases[i].call));
		// Lines that start with "=" get a space and lines that start with ":" follow directly, as
		// in "script: Test.F0() = -7 (Int)" and "script: Test.F14(): Call answered false".
		const std::string expected =
		    "script: Test." + name + "()" + (cases[i].line[0] == '=' ? " " : "") + cases[i].line;
		EXPECT_EQ(Report(vm, "Test", name.c_str(), ""), expected) << cases[i].what;
	}
}

TEST(ScriptCall, WithScriptsLooksTheFunctionUpInThemAsACompiledScriptWould)
{
	sim::vm::VirtualMachine vm;
	const std::uint64_t actor = ActorTypeOf(vm.GameObject());
	const std::vector<pex::Parameter> getParams = {
	    {"akActor", "Actor"}, {"aiMode", "Int"}, {"aiIndex", "Int"}};
	// With scripts loaded, the declaration decides whether a function exists and how its arguments
	// are typed. The flags after the parameters are Global and Native: Member is declared without
	// Global, and Scripted is Global with code of its own.
	vm.SetScripts({ScriptOf("Ellowyn", {Declare("Int", "GetPhonemeModifier", getParams),
	                                    Declare("Bool", "SetPhonemeModifier", {{"akActor", "Actor"}}),
	                                    Declare("Int", "Shifted", {{"aiValue", "Int"}}),
	                                    Declare("None", "Member", {{"aiValue", "Int"}}, false),
	                                    Declare("Int", "Scripted", {}, true, false)})});
	std::vector<TestVariable> seen;
	// Shared by the three natives below, so a non-empty seen shows that one of them ran.
	const CallBehaviour record =
	    [&](void*, const TestVariable* args, std::uint32_t count, TestVariable* result)
	{
		seen.assign(args, args + count);
		*result = {kIntType, 7};
		return true;
	};
	testing::internal::CaptureStdout(); // the registration lines are another test's
	// Bound in other letter case: calls still name the function as its script writes it.
	Bind(vm, MakeNative("ellowyn", "getphonememodifier", {actor, kIntType, kIntType}, kIntType, record));
	// Bound with a String where the script declares an Int. Text "5" in quotes is therefore
	// refused by the declaration, and a bare 5 passes the typing but finds no native that matches.
	Bind(vm, MakeNative("Ellowyn", "Shifted", {kStringType}, kIntType, record));
	Bind(vm, MakeNative("Ellowyn", "Hidden", {}, kIntType, record));
	// Ends the capture begun above and drops the text; a capture left open would swallow later
	// output too.
	testing::internal::GetCapturedStdout();

	const std::string get =
	    "; the declaration is Int Ellowyn.GetPhonemeModifier(Actor akActor, Int aiMode, Int "
	    "aiIndex) Global Native";
	const struct
	{
		const char* what;
		const char* className;
		const char* name;
		const char* args;
		std::string line;
	} cases[] = {
	    {"declared and bound", "ELLOWYN", "getPhonemeModifier", "lydia 0 2",
	     "script: Ellowyn.GetPhonemeModifier(Lydia, 0, 2) = 7 (Int)"},
	    {"no script of the class", "Nobody", "Get", "",
	     "script: Nobody.Get refused: no script Nobody is loaded"},
	    {"a native that no script declares", "Ellowyn", "Hidden", "",
	     "script: Ellowyn.Hidden refused: the script Ellowyn declares no function Hidden"},
	    {"too few arguments", "Ellowyn", "GetPhonemeModifier", "Lydia 0",
	     "script: Ellowyn.GetPhonemeModifier refused: 2 arguments given" + get},
	    {"an argument of another type", "Ellowyn", "GetPhonemeModifier", "Lydia 0 x",
	     "script: Ellowyn.GetPhonemeModifier refused: argument 3 (x) is not an Int (a decimal 32-bit "
	     "integer)" +
	         get},
	    // The declaration types the arguments, not the native bound under its name.
	    {"typed by the declaration", "Ellowyn", "Shifted", "\"5\"",
	     "script: Ellowyn.Shifted refused: argument 1 (\"5\") is not an Int (a decimal 32-bit integer); the "
	     "declaration is Int Ellowyn.Shifted(Int aiValue) Global Native"},
	    {"bound, but not as declared", "Ellowyn", "Shifted", "5",
	     "script: Ellowyn.Shifted: the VM has no native bound for this declaration (Int Ellowyn.Shifted(Int "
	     "aiValue) Global Native)"},
	    {"declared, but never bound", "Ellowyn", "SetPhonemeModifier", "Lydia",
	     "script: Ellowyn.SetPhonemeModifier: the VM has no native bound for this declaration (Bool "
	     "Ellowyn.SetPhonemeModifier(Actor akActor) Global Native)"},
	    {"never bound, and arguments that would not compile", "Ellowyn", "SetPhonemeModifier", "",
	     "script: Ellowyn.SetPhonemeModifier refused: 0 arguments given; the declaration is Bool "
	     "Ellowyn.SetPhonemeModifier(Actor akActor) Global Native"},
	    {"a member function", "Ellowyn", "Member", "1",
	     "script: Ellowyn.Member refused: it is not Global, and a script here calls functions only as "
	     "globals, "
	     "without an object; the declaration is Ellowyn.Member(Int aiValue) Native"},
	    // Its body is empty: it falls off its end with its type's default.
	    {"a function with its own code runs in the interpreter", "Ellowyn", "Scripted", "",
	     "script: Ellowyn.Scripted() = 0 (Int)"},
	};
	for (const auto& c : cases)
	{
		// Without this, the arguments recorded by an earlier row would look like a native run in
		// this one.
		seen.clear();
		EXPECT_EQ(Report(vm, c.className, c.name, c.args), c.line) << c.what;
		// Expected lines without " = " are refusals or missing natives, and for those nothing may
		// have been recorded.
		if (c.line.find(" = ") == std::string::npos)
		{
			EXPECT_TRUE(seen.empty()) << c.what << ": no native ran";
		}
	}

	// Run apart from the table to look at the recorded arguments: the name "Actor" in the
	// declaration must have become the VM's own Actor type code.
	Report(vm, "Ellowyn", "GetPhonemeModifier", "Ysolda 1 2");
	ASSERT_EQ(seen.size(), 3u);
	EXPECT_EQ(seen[0].type, actor) << "the VM's own type codes reach the native";
	EXPECT_EQ(Host().getHandle(reinterpret_cast<void*>(seen[0].value)), 0x0000FFFF0001A694u);
	EXPECT_EQ(seen[2].type, kIntType);
	EXPECT_EQ(seen[2].value, 2u);
}

// Whatever a call leaves behind on the pool, the script objects or the heap is named, and fails it.
TEST(ScriptCall, TheCheckAfterACallNamesEveryReferenceAndBlockLeftBehind)
{
	sim::vm::VirtualMachine vm;
	const std::uint64_t actor = ActorTypeOf(vm.GameObject());
	Bind(vm, MakeNative("Test", "Leak", {actor, kStringType}, kNoneType,
	                    [](void*, const TestVariable* args, std::uint32_t, TestVariable*)
	                    {
		                    // Takes one reference on the pool string, one on the actor's object
		                    // and one heap block, and gives none of them back. Each of the three
		                    // kinds should then be reported with a count of 1.
		                    CopyString(reinterpret_cast<const char*>(args[1].value));
		                    Host().incRef(reinterpret_cast<void*>(args[0].value));
		                    Host().allocate(Host().heapManager(), 8, 0, false);
		                    return true;
	                    }));
	Bind(vm, MakeNative("Test", "Clean", {actor, kStringType}, kNoneType, &AnswerTrue));

	// Returns the whole CallReport, as the problems matter here and Report would drop them. Both
	// natives get the same arguments, so any difference comes from what the native did.
	const auto run = [&](const char* name)
	{ return sim::vm::RunCall(vm, sim::vm::PrepareCall(vm, "Test", name, "Lydia \"Blinking\"")); };
	EXPECT_TRUE(run("Clean").problems.empty());
	const sim::vm::CallReport report = run("Leak");
	// The call itself succeeded, so its line reads as usual and the leftovers appear only in
	// problems.
	EXPECT_EQ(report.line, "script: Test.Leak(Lydia, \"Blinking\") = None");
	// Comparing the whole vector fixes the order (pool strings, script objects, heap) and rules
	// out extra entries, such as one for a reference that the call's own frame held.
	EXPECT_EQ(report.problems,
	          (std::vector<std::string>{
	              "script: Test.Leak(Lydia, \"Blinking\") left 1 reference on the pool string \"Blinking\"",
	              "script: Test.Leak(Lydia, \"Blinking\") left 1 reference on Lydia's script object",
	              "script: Test.Leak(Lydia, \"Blinking\") left 1 heap block allocated"}));
}
