// Compiled code in the script VM: small scripts, one per feature of the compiled subset, compiled
// with the compiler visora-pexc uses, loaded in a VM and run through the `script` and `script-event`
// commands' own path, each against the lines it must print.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "Output.h"
#include "ScriptCall.h"
#include "ScriptInterpreter.h"
#include "TestNative.h"

using namespace sim::testing;

namespace
{
	struct Source
	{
		const char* name;
		const char* text;
	};

	// Compiles the sources in list order and returns them in that order, or returns an empty list
	// at the first compile error, dropping what was already compiled. An empty result therefore
	// means failure, which the parameterized test checks before it runs a command.
	std::vector<pex::Script> CompileAll(const std::vector<Source>& sources)
	{
		// The compiler's way to the other scripts a source mentions. It searches the whole list,
		// not just the part compiled so far, so Caller can use Helper although Helper comes after
		// it. It captures by reference and is valid only during this call.
		const auto find = [&](std::string_view name) -> std::optional<std::string>
		{
			for (const Source& source : sources)
			{
				// Compares names by the VM's own rule instead of ==, so that a reference resolves
				// here as it would between loaded scripts.
				if (sim::vm::SameScriptName(source.name, name))
				{
					return source.text;
				}
			}
			return std::nullopt;
		};
		std::vector<pex::Script> scripts;
		for (const Source& source : sources)
		{
			auto compiled = pex::Compile(source.text, std::string(source.name) + ".psc", find);
			if (const auto* error = std::get_if<pex::CompileError>(&compiled))
			{
				// A fatal ASSERT cannot be used in a function that returns a value. ADD_FAILURE
				// only records the error with its text, and the return below does the stopping.
				ADD_FAILURE() << error->ToString();
				return {};
			}
			// Through the file form, as the VM reads scripts.
			scripts.push_back(pex::Read(pex::Write(std::get<pex::Script>(compiled))));
		}
		return scripts;
	}

	// "Class.Function ARGS" as `script` takes it, or "event OBJECT EVENT ARGS" as `script-event`: what
	// the command prints, script errors and all, then whether the command failed.
	std::string Command(sim::vm::VirtualMachine& vm, const std::string& command)
	{
		// googletest allows one stdout capture at a time, so the caller must have none open here.
		// Preparing and running the call are captured separately, each capture closed before the
		// next one starts.
		testing::internal::CaptureStdout();
		sim::vm::PreparedCall call;
		if (command.starts_with("event "))
		{
			// The 6 is the length of "event ". In "event Counter OnAdd -1" the object ends at the
			// space at 13 and the event at the space at 19, which gives "Counter", "OnAdd" and the
			// arguments "-1". The command must name both an object and an event.
			const auto object = command.find(' ', 6);
			// With no arguments there is no second space and this is npos. The length computed
			// from it below is then huge, which substr cuts to the end of the text, so the event
			// name still comes out whole.
			const auto event = command.find(' ', object + 1);
			call = sim::vm::PrepareEvent(vm, command.substr(6, object - 6),
			                             command.substr(object + 1, event - object - 1),
			                             event == std::string::npos ? "" : command.substr(event + 1));
		}
		else
		{
			// The first dot ends the class name, so a dot in an argument does no harm:
			// "Branches.Sign -2.5" splits at 8 and 13 into "Branches", "Sign" and "-2.5". Without
			// a space, the same cut by substr as above takes the rest as the function name.
			const auto dot = command.find('.');
			const auto space = command.find(' ');
			call = sim::vm::PrepareCall(vm, command.substr(0, dot), command.substr(dot + 1, space - dot - 1),
			                            space == std::string::npos ? "" : command.substr(space + 1));
		}
		// Closed before the refusal check, so that the early return leaves no capture open for the
		// next command.
		std::string out = testing::internal::GetCapturedStdout();
		if (!call.refusal.empty())
		{
			// A refused call is never run, and its refusal is the last line of the command's
			// output.
			return out + call.refusal + "\n";
		}
		testing::internal::CaptureStdout();
		const sim::vm::CallReport report = sim::vm::RunCall(vm, call);
		// The order is part of what the cases check: first what was printed during the run, such
		// as "note: 12 test", then the report's own line, then its problems, then the failure.
		out += testing::internal::GetCapturedStdout() + report.line + "\n";
		for (const std::string& problem : report.problems)
		{
			out += problem + "\n";
		}
		if (!report.failure.empty())
		{
			// The brackets and "fails:" are added here, to make the command's failure visible in
			// the compared text. The Runaway case expects them after both of its commands.
			out += "(fails: " + report.failure + ")\n";
		}
		return out;
	}

	// Natives of the tests' own, reached through the game's call: Test.Shout gives its String in
	// capitals as a new pool string, Test.Twice doubles an Int, Test.Note prints "note: TEXT".
	void BindTestNatives(sim::vm::VirtualMachine& vm)
	{
		// A failed ASSERT_TRUE leaves only this function: the natives after it stay unbound while
		// the calling test goes on.
		ASSERT_TRUE(BindThroughSlot(
		    vm.GameObject(), MakeNative("Test", "Note", {kStringType}, kNoneType,
		                                [](void*, const TestVariable* args, std::uint32_t, TestVariable*)
		                                {
			                                // A String argument carries the address of its
			                                // characters in value, and 0 stands for no string. It
			                                // is checked for null because printing a null pointer
			                                // with %s is undefined.
			                                const auto* text = reinterpret_cast<const char*>(args[0].value);
			                                sim::PrintLine("note: %s", text == nullptr ? "" : text);
			                                return true;
		                                })));
		ASSERT_TRUE(BindThroughSlot(
		    vm.GameObject(),
		    MakeNative("Test", "Shout", {kStringType}, kStringType,
		               [](void*, const TestVariable* args, std::uint32_t, TestVariable* result)
		               {
			               // Works on a copy, so the characters the argument points to stay as
			               // they are.
			               std::string text =
			                   args[0].value == 0 ? "" : reinterpret_cast<const char*>(args[0].value);
			               for (char& c : text)
			               {
				               // toupper is undefined for negative values other than EOF, which a
				               // plain char can hold for non-ASCII text; hence the cast to
				               // unsigned char first.
				               c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
			               }
			               *result = {kStringType, reinterpret_cast<std::uint64_t>(MakeString(text.c_str()))};
			               return true;
		               })));
		// An Int lies in the low 32 bits of value. It is read as signed, doubled, and stored
		// through an unsigned 32-bit type so that the upper half stays zero: -21 becomes -42,
		// stored as 0xFFFFFFD6 without sign extension.
		ASSERT_TRUE(BindThroughSlot(
		    vm.GameObject(),
		    MakeNative("Test", "Twice", {kIntType}, kIntType,
		               [](void*, const TestVariable* args, std::uint32_t, TestVariable* result)
		               {
			               *result = {kIntType, static_cast<std::uint32_t>(
			                                        static_cast<std::int32_t>(args[0].value) * 2)};
			               return true;
		               })));
	}

	// The script side of the natives bound above. Names, parameter types and return types repeat
	// those given to MakeNative, so change both together. A case that calls them lists this text
	// under the name "Test", which is also what makes the test bind them.
	constexpr const char* kTestNatives = R"(Scriptname Test Hidden
String Function Shout(String s) Global Native
Int Function Twice(Int i) Global Native
Function Note(String s) Global Native
)";

	// One row of the table: the scripts to load, the commands to run on them, and the exact text
	// expected back.
	struct Case
	{
		// Shown in failure messages through PrintTo. The test's name is made from the row's index
		// instead.
		const char* feature;
		std::vector<Source> sources;
		// Run in order on one VM, so script variables carry over. MyMenu's OnConfigInit runs
		// twice, which takes Version from 0 to 6, Pages from 2 to 200 and hits to 2 before the
		// second OnCheck prints them.
		std::vector<std::string> commands;
		std::string printed; // every command's lines, in order
	};

	// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
	// Case. Without it a failure would show the row as raw bytes.
	void PrintTo(const Case& c, std::ostream* out)
	{
		*out << c.feature;
	}

	// Carries only the parameter. The last test uses the same suite name through plain TEST,
	// without this fixture; the "Features/" prefix of the instantiated suite keeps the two apart.
	class CompiledCode : public testing::TestWithParam<Case>
	{
	};

	// Some results worth tracing. Short.Run(true) reads both bad indexes, and each read gives 0,
	// so both comparisons hold and the result is true. Ints.Run wraps 2147483647 * 2 = 4294967294
	// to -2. Ints.Divide 7 0 logs twice, once for / and once for %, and adds 0 + 0. In the Child
	// case, Base's OnShow calls Name() on self and so gets the override, "child of base".
	const Case kCases[] = {
	    {"a While loop",
	     {{"Loops", R"(Scriptname Loops
Int Function Sum(Int n) Global
	Int i = 0
	Int s = 0
	While i < n
		i += 1
		If i % 2 == 0
			s += i
		EndIf
	EndWhile
	Return s
EndFunction
)"}},
	     {"Loops.Sum 10", "Loops.Sum 0"},
	     "script: Loops.Sum(10) = 30 (Int)\nscript: Loops.Sum(0) = 0 (Int)\n"},
	    {"arrays: new, set, get, Length, Find and RFind, shared by reference",
	     {{"Arrays", R"(Scriptname Arrays
String Function Run() Global
	Int[] a = new Int[4]
	Int[] b = a
	b[1] = 7
	b[3] = 7
	String[] s = new String[2]
	s[0] = "Eyes"
	Return a[1] + " " + a.Length + " " + a.Find(7) + " " + a.RFind(7) + " " + a.Find(7, 2) + " " + a.Find(8) + " " + s.Find("EYES") + " [" + s[1] + "]"
EndFunction
)"}},
	     {"Arrays.Run"},
	     "script: Arrays.Run() = \"7 4 1 3 3 -1 0 []\" (String)\n"},
	    {"If, ElseIf and Else",
	     {{"Branches", R"(Scriptname Branches
String Function Sign(Float x) Global
	If x < 0
		Return "negative"
	ElseIf x == 0
		Return "zero"
	Else
		Return "positive"
	EndIf
EndFunction
)"}},
	     {"Branches.Sign -2.5", "Branches.Sign 0", "Branches.Sign 3"},
	     "script: Branches.Sign(-2.5000) = \"negative\" (String)\nscript: Branches.Sign(0.0000) = \"zero\" "
	     "(String)\nscript: Branches.Sign(3.0000) = \"positive\" (String)\n"},
	    // The right side would read past the array and log an error, had it run.
	    {"&& and || skip their right side",
	     {{"Short", R"(Scriptname Short
Bool Function Run(Bool left) Global
	Int[] a = new Int[1]
	Bool x = left && a[5] == 0
	Bool y = !left || a[6] == 0
	Return x || y
EndFunction
)"}},
	     {"Short.Run false", "Short.Run true"},
	     "script: Short.Run(false) = true (Bool)\n"
	     "script error: array index 5 is out of range (the array has 1 elements), in Short.Run (Short.psc, "
	     "line 4)\n"
	     "script error: array index 6 is out of range (the array has 1 elements), in Short.Run (Short.psc, "
	     "line 5)\n"
	     "script: Short.Run(true) = true (Bool)\n"},
	    {"+ joins Strings, with Ints, Floats, Bools and None as their text",
	     {{"Words", R"(Scriptname Words
String Function Run(String name) Global
	Words nobody = None
	Return "Hi " + name + ": " + 3 + ", " + 2.5 + ", " + True + ", " + nobody
EndFunction
)"}},
	     {"Words.Run \"Lydia\""},
	     "script: Words.Run(\"Lydia\") = \"Hi Lydia: 3, 2.500000, True, None\" (String)\n"},
	    {"casts between Int, Float, Bool and String",
	     {{"Casts", R"(Scriptname Casts
String Function Run() Global
	Int a = "12abc" as Int
	Int b = "x" as Int
	Int c = -1.9 as Int
	Float d = " 2.5e1" as Float
	Bool e = "" as Bool
	Bool f = 0.5 as Bool
	Int g = True as Int
	Bool h = "False" as Bool
	Return a + " " + b + " " + c + " " + d + " " + e + " " + f + " " + g + " " + h
EndFunction
)"}},
	     {"Casts.Run"},
	     "script: Casts.Run() = \"12 0 -1 25.000000 False True 1 True\" (String)\n"},
	    {"Int arithmetic wraps at 32 bits; division truncates; by zero it logs and gives 0",
	     {{"Ints", R"(Scriptname Ints
String Function Run(Int zero) Global
	Int big = 2147483647
	Int low = -2147483648
	Return (big + 1) + " " + (big * 2) + " " + (low / -1) + " " + (low % -1) + " " + (-7 / 2) + " " + (-7 % 2) + " " + (-low)
EndFunction
Int Function Divide(Int a, Int b) Global
	Return a / b + a % b
EndFunction
Float Function FDivide(Float a, Float b) Global
	Return a / b
EndFunction
)"}},
	     {"Ints.Run 0", "Ints.Divide 7 0", "Ints.FDivide 1 0"},
	     "script: Ints.Run(0) = \"-2147483648 -2 -2147483648 0 -3 -1 -2147483648\" (String)\n"
	     "script error: division by zero, in Ints.Divide (Ints.psc, line 8)\n"
	     "script error: division by zero, in Ints.Divide (Ints.psc, line 8)\n"
	     "script: Ints.Divide(7, 0) = 0 (Int)\n"
	     "script error: division by zero, in Ints.FDivide (Ints.psc, line 11)\n"
	     "script: Ints.FDivide(1.0000, 0.0000) = 0.0000 (Float)\n"},
	    {"Strings compare without letter case",
	     {{"Compare", R"(Scriptname Compare
String Function Run() Global
	Return ("Hello" == "hELLO") + " " + ("abc" < "ABD") + " " + ("b" > "A") + " " + ("a" != "A")
EndFunction
)"}},
	     {"Compare.Run"},
	     "script: Compare.Run() = \"True True True False\" (String)\n"},
	    {"calls between scripts: globals of another script and of its own",
	     {{"Caller", R"(Scriptname Caller
Int Function Run(Int x) Global
	Return Helper.Square(x) + Plus(1)
EndFunction
Int Function Plus(Int x) Global
	Return x + 100
EndFunction
)"},
	      {"Helper", R"(Scriptname Helper
Int Function Square(Int x) Global
	Return x * x
EndFunction
)"}},
	     {"Caller.Run 5"},
	     "script: Caller.Run(5) = 126 (Int)\n"},
	    {"methods on self, an override, and Parent. reaching the parent's version",
	     {{"Test", kTestNatives},
	      {"Base", R"(Scriptname Base
String Function Name()
	Return "base"
EndFunction
Event OnShow()
	Test.Note("Base sees " + Name())
EndEvent
)"},
	      {"Child", R"(Scriptname Child extends Base
String Function Name()
	Return "child of " + Parent.Name()
EndFunction
Event OnShow()
	Parent.OnShow()
	Test.Note("Child sees " + self.Name())
EndEvent
)"}},
	     {"event Child OnShow", "event Base OnShow"},
	     "note: Base sees child of base\nnote: Child sees child of base\nscript-event: Child.OnShow() done\n"
	     "note: Base sees base\nscript-event: Base.OnShow() done\n"},
	    {"auto properties: the own one's variable, the parent's through propset and propget on self",
	     {{"Test", kTestNatives},
	      {"Menu", R"(Scriptname Menu
String Property ModName = "none" Auto
Int Property Version Auto
)"},
	      {"MyMenu", R"(Scriptname MyMenu extends Menu
Int Property Pages = 2 Auto
Int hits = 0
Event OnConfigInit()
	ModName = "Visora"
	Version += 3
	Pages = Pages * 10
	hits += 1
EndEvent
String Function Show()
	Return ModName + " " + Version + " " + Pages + " " + hits
EndFunction
Event OnCheck()
	Test.Note(Show())
EndEvent
)"}},
	     {"event MyMenu OnCheck", "event MyMenu OnConfigInit", "event MyMenu OnConfigInit",
	      "event MyMenu OnCheck", "event Menu OnCheck"},
	     "note: none 0 2 0\nscript-event: MyMenu.OnCheck() done\n"
	     "script-event: MyMenu.OnConfigInit() done\nscript-event: MyMenu.OnConfigInit() done\n"
	     "note: Visora 6 200 2\nscript-event: MyMenu.OnCheck() done\n"
	     "script-event: Menu has no event OnCheck; ignored, as the game ignores an event that an object "
	     "lacks\n"},
	    {"events: by name in any letter case, with arguments; a missing one is ignored",
	     {{"Test", kTestNatives}, {"Counter", R"(Scriptname Counter
Int count = 5
Event OnAdd(Int n, String why)
	count += n
	Test.Note(count + " " + why)
EndEvent
)"}},
	     {"event counter onadd 7 \"test\"", "event Counter OnAdd -1 \"again\"", "event Counter OnRemove",
	      "event Counter OnAdd 1", "event Nobody OnAdd"},
	     "note: 12 test\nscript-event: Counter.OnAdd(7, \"test\") done\n"
	     "note: 11 again\nscript-event: Counter.OnAdd(-1, \"again\") done\n"
	     "script-event: Counter has no event OnRemove; ignored, as the game ignores an event that an object "
	     "lacks\n"
	     "script-event: Counter.OnAdd refused: 1 argument given; the event is Counter.OnAdd(Int n, String "
	     "why)\n"
	     "script-event: Nobody.OnAdd refused: no script object Nobody (the objects: Counter)\n"},
	    {"an index out of range logs with the source line and gives the type's default",
	     {{"Range", R"(Scriptname Range
Float Function Run(Int i) Global
	Float[] a = new Float[2]
	a[0] = 1.5
	a[i] = 9.0
	Return a[i] + a[0]
EndFunction
)"}},
	     {"Range.Run -1"},
	     "script error: array index -1 is out of range (the array has 2 elements), in Range.Run (Range.psc, "
	     "line 5)\n"
	     "script error: array index -1 is out of range (the array has 2 elements), in Range.Run (Range.psc, "
	     "line 6)\n"
	     "script: Range.Run(-1) = 1.5000 (Float)\n"},
	    {"a runaway loop or recursion is stopped and fails the command",
	     {{"Runaway", R"(Scriptname Runaway
Int Function Loop() Global
	Int i = 0
	While True
		i += 1
	EndWhile
	Return i
EndFunction
Int Function Deep(Int n) Global
	Return Deep(n + 1)
EndFunction
)"}},
	     {"Runaway.Loop", "Runaway.Deep 0"},
	     "script: Runaway.Loop(): stopped: the instruction budget of 1000000 ran out in Runaway.Loop (line "
	     "4; a runaway loop?)\n(fails: the script's code was stopped)\n"
	     "script: Runaway.Deep(0): stopped: calls nested more than 64 deep, at Runaway.Deep (runaway "
	     "recursion?)\n(fails: the script's code was stopped)\n"},
	    // Shout's capitals come back in the spelling of its argument: the pool ignores letter case and
	    // gives the spelling interned first, and the argument was interned for the frame.
	    {"natives through the game's call: pool strings in and out, every reference given back",
	     {{"Test", kTestNatives}, {"User", R"(Scriptname User
String Function Run(String s) Global
	String out = ""
	Int i = 0
	While i < 3
		out += Test.Shout(s + i)
		i += 1
	EndWhile
	Return out + Test.Twice(-21)
EndFunction
)"}},
	     {"User.Run \"ab\""},
	     "script: User.Run(\"ab\") = \"ab0ab1ab2-42\" (String)\n"},
	};

	// Test names may hold only letters, digits and underscores and must be unique, which rules out
	// the feature texts. The index gives case0, case1 and so on, so a row inserted in the middle
	// renumbers those after it.
	INSTANTIATE_TEST_SUITE_P(Features, CompiledCode, testing::ValuesIn(kCases),
	                         [](const auto& info) { return "case" + std::to_string(info.index); });
} // namespace

TEST_P(CompiledCode, RunsToTheLinesTheGameWouldGive)
{
	const Case& c = GetParam();
	// Keeps the lines printed while loading out of the test's output; the captured text is thrown
	// away, as the case checks only its commands.
	testing::internal::CaptureStdout();
	sim::vm::VirtualMachine vm;
	vm.SetScripts(CompileAll(c.sources));
	testing::internal::GetCapturedStdout();
	// Stops here when compiling failed, since every command would then only add misleading
	// differences. It comes after the capture is closed, so that leaving the test does not leave
	// stdout redirected.
	ASSERT_FALSE(vm.Scripts().empty());
	// Only cases that list the Test script get the natives bound.
	if (vm.FindScript("Test") != nullptr)
	{
		testing::internal::CaptureStdout();
		BindTestNatives(vm);
		// Reached even when a binding fails, because the ASSERT inside returns just from
		// BindTestNatives, so the capture is still closed.
		testing::internal::GetCapturedStdout();
	}
	std::string printed;
	for (const std::string& command : c.commands)
	{
		// No capture is open at this point, as Command needs to start its own.
		printed += Command(vm, command);
	}
	// Compares the whole text at once, so a missing, extra or reordered line fails the case too.
	EXPECT_EQ(printed, c.printed);
}

// A Global native that is declared but has no native bound logs the VM's error, and the code goes on.
TEST(CompiledCode, AnUnboundNativeLogsTheVmsErrorAndGivesTheDefault)
{
	testing::internal::CaptureStdout();
	sim::vm::VirtualMachine vm;
	// Loads the same declarations as the cases do but leaves out BindTestNatives, so Test.Twice is
	// known to the compiler and has nothing behind it in the VM.
	vm.SetScripts(CompileAll({{"Test", kTestNatives}, {"User", R"(Scriptname User
Int Function Run() Global
	Return Test.Twice(4) + 1
EndFunction
)"}}));
	const std::string loaded = testing::internal::GetCapturedStdout();
	// Two scripts are loaded, yet only User is counted as a script object; Test is not.
	EXPECT_EQ(loaded, "vm: 1 script object: User\n");
	EXPECT_EQ(Command(vm, "User.Run"),
	          "script error: the VM has no native bound for Int Test.Twice(Int i) Global Native, in User.Run "
	          "(User.psc, line 3)\nscript: User.Run() = 1 (Int)\n");
}
