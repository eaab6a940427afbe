// A script's call of a native as the `script` command makes it: each argument typed by its
// parameter, the refusals the VM answers with, the report of what the native gave, and the lookup
// through the loaded scripts.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Actors.h"
#include "ScriptCall.h"
#include "TestNative.h"
#include "TestScripts.h"

using namespace sim::testing;

namespace
{
	enum class Param
	{
		Actor,
		None,
		Int,
		Float,
		Bool,
		String,
	};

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
		return kNoneType;
	}

	std::uint64_t FloatBits(float value)
	{
		return std::bit_cast<std::uint32_t>(value);
	}

	std::uint64_t IntBits(std::int32_t value)
	{
		return static_cast<std::uint32_t>(value);
	}

	struct ArgumentCase
	{
		const char* name;
		Param param;
		const char* typed;
		const char* shown;   // null: the VM refuses the argument
		std::uint64_t value; // the Variable's value bits (not for strings)
		const char* text;    // strings: the interned text, null for a string without text
		const char* refusal; // the reason, when refused
	};

	void PrintTo(const ArgumentCase& c, std::ostream* out)
	{
		*out << c.name;
	}

	class ScriptArguments : public testing::TestWithParam<ArgumentCase>
	{
	};
} // namespace

TEST_P(ScriptArguments, AreTypedByTheirParameter)
{
	const ArgumentCase& c = GetParam();
	sim::vm::VirtualMachine vm;
	const std::uint64_t type = TypeOf(&vm, c.param);
	ASSERT_TRUE(RegisterThroughSlot(&vm, new TestNative("Test", "Take", {type}, kNoneType)));

	const sim::vm::PreparedCall call = sim::vm::PrepareCall(vm, "Test", "Take", c.typed);

	if (c.shown == nullptr)
	{
		EXPECT_EQ(call.refusal, "script: Test.Take refused: argument 1 (" + std::string(c.typed) + ") " +
		                            c.refusal + "; the native is Test.Take(" + vm.TypeName(type) + ")");
		return;
	}
	ASSERT_EQ(call.refusal, "");
	EXPECT_EQ(call.shownArgs, c.shown);
	ASSERT_EQ(call.args.size(), 1u);
	const sim::vm::Variable& arg = call.args[0];
	EXPECT_EQ(arg.type, type);
	if (c.param != Param::String)
	{
		EXPECT_EQ(arg.value.handle, c.value) << "the whole value field, its unused bytes zero";
	}
	else if (c.text == nullptr)
	{
		EXPECT_EQ(arg.value.s, nullptr) << "a string without text";
	}
	else
	{
		ASSERT_NE(arg.value.s, nullptr);
		EXPECT_STREQ(arg.value.s, c.text);
		EXPECT_EQ(arg.value.s, vm.Intern(c.text)) << "strings are interned by the VM";
	}
}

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
        ArgumentCase{"FloatNotANumber", Param::Float, "nan", nullptr, 0, nullptr,
                     "is not a Float (a decimal number)"},
        ArgumentCase{"FloatTooLarge", Param::Float, "1e39", nullptr, 0, nullptr,
                     "is not a Float (a decimal number)"},
        ArgumentCase{"BoolTrueAnyCase", Param::Bool, "TRUE", "true", 1, nullptr, nullptr},
        ArgumentCase{"BoolFalse", Param::Bool, "false", "false", 0, nullptr, nullptr},
        ArgumentCase{"BoolNumber", Param::Bool, "1", nullptr, 0, nullptr, "is not a Bool (true or false)"},
        ArgumentCase{"StringWithSpace", Param::String, "\"a b\"", "\"a b\"", 0, "a b", nullptr},
        ArgumentCase{"StringEmpty", Param::String, "\"\"", "\"\"", 0, "", nullptr},
        ArgumentCase{"StringEscapes", Param::String, R"("say \"hi\"\\\n")", R"("say \"hi\"\\\n")", 0,
                     "say \"hi\"\\\n", nullptr},
        ArgumentCase{"StringWithoutText", Param::String, "NoText", "notext", 0, nullptr, nullptr},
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
		return call.refusal.empty() ? sim::vm::RunCall(vm, call) : call.refusal;
	}

	bool AnswerTrue(void*, const TestVariable*, std::uint32_t, TestVariable* result)
	{
		*result = {kBoolType, 1};
		return true;
	}
} // namespace

TEST(ScriptCall, FindsTheNativeAndCountsItsArgumentsAsTheVmDoes)
{
	sim::vm::VirtualMachine vm;
	const std::uint64_t actor = ActorTypeOf(&vm);
	RegisterThroughSlot(&vm, new TestNative("Ellowyn", "SetPhonemeModifier",
	                                        {actor, kIntType, kIntType, kIntType}, kBoolType, &AnswerTrue));
	RegisterThroughSlot(&vm, new TestNative("Ellowyn", "Member", {kIntType}, kNoneType, &AnswerTrue, false));
	RegisterThroughSlot(&vm, new TestNative("Other", "Get", {}, kBoolType, &AnswerTrue));
	const std::string declared = "; the native is Ellowyn.SetPhonemeModifier(Actor, Int, Int, Int)";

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

TEST(ScriptCall, HandsTheNativeTheVmAndTheTypedArguments)
{
	sim::vm::VirtualMachine vm;
	const std::uint64_t actor = ActorTypeOf(&vm);
	void* seenVm = nullptr;
	std::vector<TestVariable> seen;
	RegisterThroughSlot(
	    &vm,
	    new TestNative("Test", "Mixed", {actor, kIntType, kStringType, kBoolType}, kNoneType,
	                   [&](void* machine, const TestVariable* args, std::uint32_t count, TestVariable* result)
	                   {
		                   seenVm = machine;
		                   seen.assign(args, args + count);
		                   *result = {kNoneType, 0};
		                   return true;
	                   }));

	EXPECT_EQ(Report(vm, "Test", "Mixed", "Ysolda -1 \"x\" true"),
	          "script: Test.Mixed(Ysolda, -1, \"x\", true) = None");
	EXPECT_EQ(seenVm, &vm);
	ASSERT_EQ(seen.size(), 4u);
	EXPECT_EQ(seen[0].type, actor);
	EXPECT_EQ(seen[0].value, 0x0000FFFF0001A694u);
	EXPECT_EQ(seen[1].type, kIntType);
	EXPECT_EQ(seen[1].value, 0xFFFFFFFFu);
	EXPECT_EQ(seen[2].type, kStringType);
	EXPECT_STREQ(reinterpret_cast<const char*>(seen[2].value), "x");
	EXPECT_EQ(seen[3].type, kBoolType);
	EXPECT_EQ(seen[3].value, 1u);
}

TEST(ScriptCall, ReportsWhatTheNativeGaveOrThatItGaveNothing)
{
	sim::vm::VirtualMachine vm;
	const std::uint64_t actor = ActorTypeOf(&vm);
	const std::uint64_t lydia = sim::vm::HandleOf(*sim::FindActor("Lydia"));
	static const char* const kQuoted = "a\"b";

	struct ResultCase
	{
		const char* what;
		std::uint64_t declared;
		CallBehaviour call;
		const char* line;
	};
	const auto giving = [](std::uint64_t type, std::uint64_t value)
	{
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
	    {"a Bool", kBoolType, giving(kBoolType, 1), "= true (Bool)"},
	    {"a Bool byte that is neither", kBoolType, giving(kBoolType, 7), "= not a Bool (byte 7) (Bool)"},
	    {"None", kNoneType, giving(kNoneType, 0), "= None"},
	    {"a String", kStringType, giving(kStringType, reinterpret_cast<std::uint64_t>(kQuoted)),
	     "= \"a\\\"b\" (String)"},
	    {"a String without text", kStringType, giving(kStringType, 0), "= notext (String)"},
	    {"an Actor", actor, giving(actor, lydia), "= Lydia (Actor)"},
	    {"an Actor that is None", actor, giving(actor, 0), "= None (Actor)"},
	    {"another type than declared", kBoolType, giving(kIntType, 1),
	     "= 1 (Int), but the native declares Bool"},
	    {"false", kIntType, [](void*, const TestVariable*, std::uint32_t, TestVariable*) { return false; },
	     ": Call answered false"},
	    {"false after writing", kIntType,
	     [](void*, const TestVariable*, std::uint32_t, TestVariable* result)
	     {
		     *result = {kIntType, 0};
		     return false;
	     },
	     ": Call answered false, and it wrote the result anyway"},
	    {"true without writing", kIntType,
	     [](void*, const TestVariable*, std::uint32_t, TestVariable*) { return true; },
	     ": Call answered true but wrote no result"},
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
		const std::string name = "F" + std::to_string(i);
		RegisterThroughSlot(&vm,
		                    new TestNative("Test", vm.Intern(name), {}, cases[i].declared, cases[i].call));
		const std::string expected =
		    "script: Test." + name + "()" + (cases[i].line[0] == '=' ? " " : "") + cases[i].line;
		EXPECT_EQ(Report(vm, "Test", name.c_str(), ""), expected) << cases[i].what;
	}
}

TEST(ScriptCall, WithScriptsLooksTheFunctionUpInThemAsACompiledScriptWould)
{
	sim::vm::VirtualMachine vm;
	const std::uint64_t actor = ActorTypeOf(&vm);
	const std::vector<pex::Parameter> getParams = {
	    {"akActor", "Actor"}, {"aiMode", "Int"}, {"aiIndex", "Int"}};
	vm.SetScripts({ScriptOf("Ellowyn", {Declare("Int", "GetPhonemeModifier", getParams),
	                                    Declare("Bool", "SetPhonemeModifier", {{"akActor", "Actor"}}),
	                                    Declare("Int", "Shifted", {{"aiValue", "Int"}}),
	                                    Declare("None", "Member", {{"aiValue", "Int"}}, false),
	                                    Declare("Int", "Scripted", {}, true, false)})});
	std::vector<TestVariable> seen;
	const CallBehaviour record =
	    [&](void*, const TestVariable* args, std::uint32_t count, TestVariable* result)
	{
		seen.assign(args, args + count);
		*result = {kIntType, 7};
		return true;
	};
	testing::internal::CaptureStdout(); // the registration lines are another test's
	// Bound in other letter case: calls still name the function as its script writes it.
	RegisterThroughSlot(
	    &vm, new TestNative("ellowyn", "getphonememodifier", {actor, kIntType, kIntType}, kIntType, record));
	RegisterThroughSlot(&vm, new TestNative("Ellowyn", "Shifted", {kStringType}, kIntType, record));
	RegisterThroughSlot(&vm, new TestNative("Ellowyn", "Hidden", {}, kIntType, record));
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
	    {"a function with its own code", "Ellowyn", "Scripted", "",
	     "script: Ellowyn.Scripted refused: it is not Native, and the simulator runs no script code; the "
	     "declaration is Int Ellowyn.Scripted() Global"},
	};
	for (const auto& c : cases)
	{
		seen.clear();
		EXPECT_EQ(Report(vm, c.className, c.name, c.args), c.line) << c.what;
		if (c.line.find(" = ") == std::string::npos)
		{
			EXPECT_TRUE(seen.empty()) << c.what << ": no native ran";
		}
	}

	Report(vm, "Ellowyn", "GetPhonemeModifier", "Ysolda 1 2");
	ASSERT_EQ(seen.size(), 3u);
	EXPECT_EQ(seen[0].type, actor) << "the VM's own type codes reach the native";
	EXPECT_EQ(seen[0].value, 0x0000FFFF0001A694u);
	EXPECT_EQ(seen[2].type, kIntType);
	EXPECT_EQ(seen[2].value, 2u);
}
