// The compiled scripts the VM binds natives against: reading a scripts folder, and what the VM
// says at registration about a native that its script does not declare as it is.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScriptDeclarations.h"
#include "ScriptVM.h"
#include "TestNative.h"
#include "TestScripts.h"

using namespace sim::testing;

namespace
{
	// Checks two steps that come before any call: reading compiled scripts from a folder, and
	// holding a native against them when it is bound. The folder tests write scripts built in
	// memory to a temporary folder and compare both what ReadScripts returns and what it prints.
	// The registration tests hand such scripts straight to a VM, bind one native per case, and
	// compare the state kept in Bindings() with the printed line. Output is captured around the
	// step under test and freed of carriage returns, so the expected texts can use plain line
	// ends.
	std::string WithoutCarriageReturns(std::string text)
	{
		std::erase(text, '\r');
		return text;
	}

	// Binary mode matters: in text mode Windows would write each byte 0x0A as two bytes and spoil
	// the script. The stream is a temporary, so the file is closed by the time the function
	// returns.
	void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
	{
		std::ofstream(path, std::ios::binary)
		    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}

	// Gives each test an empty folder of its own and removes it afterwards.
	class ScriptFolder : public testing::Test
	{
	protected:
		void SetUp() override
		{
			// The process id keeps test programs that run at the same time out of each other's
			// folder. Tests within one process run one after another and can share the name.
			_folder = std::filesystem::temp_directory_path() /
			          ("visora-sim-scripts-" + std::to_string(GetCurrentProcessId()));
			// Clears what an earlier run with the same process id may have left. A path that does
			// not exist is no error for remove_all.
			std::filesystem::remove_all(_folder);
			std::filesystem::create_directories(_folder);
		}

		void TearDown() override
		{
			std::error_code ignored;
			// The overload with an error code does not throw, so a file that cannot be deleted
			// does not fail a test whose checks have passed.
			std::filesystem::remove_all(_folder, ignored);
		}

		std::filesystem::path _folder;
	};
} // namespace

// One folder holds two usable scripts, two unusable ones and two entries that are no script files.
// A single comparison of the whole output shows which of them are reported and which are passed
// over in silence.
TEST_F(ScriptFolder, ReadsEveryCompiledScriptInNameOrderAndGoesOnPastFilesItCannotUse)
{
	const pex::Script ellowyn = ScriptOf(
	    "Ellowyn", {Declare("Int", "GetPhonemeModifier", {{"akActor", "Actor"}, {"aiMode", "Int"}})});
	const pex::Script settings = ScriptOf("Visora_Settings", {Declare("None", "SaveSettings", {})});
	std::vector<std::uint8_t> truncated = pex::Write(settings);
	// Half of a valid file stands for a damaged one.
	truncated.resize(truncated.size() / 2);
	// The reader's own message is fetched first and built into the expected line, so this test
	// does not depend on how pex::Read words it.
	std::string readError;
	try
	{
		pex::Read(truncated);
	}
	catch (const pex::ReadError& e)
	{
		readError = e.what();
	}
	// Makes sure that the cut file really fails to read, and with a message; otherwise the
	// expected line below would prove nothing.
	ASSERT_FALSE(readError.empty());

	// Written before ellowyn.PEX although it is expected after it, so the order of writing cannot
	// pass for the order by name.
	WriteFile(_folder / "Visora_Settings.pex", pex::Write(settings));
	// Letter case neither in the order nor in the extension: the game's folders ignore it.
	WriteFile(_folder / "ellowyn.PEX", pex::Write(ellowyn));
	WriteFile(_folder / "Broken.pex", truncated);
	// The game finds a script by its file's name, so a file holding another script is no use.
	WriteFile(_folder / "Renamed.pex", pex::Write(ScriptOf("Other", {})));
	// Neither this file nor the folder below may show up in the output. Folder.pex has the right
	// extension but is a directory, so the name alone must not be enough.
	WriteFile(_folder / "notes.txt", {'h', 'i'});
	std::filesystem::create_directories(_folder / "Folder.pex");

	testing::internal::CaptureStdout();
	// The second argument is the name printed for the folder, which keeps the changing temporary
	// path out of the expected text.
	const std::vector<pex::Script> scripts = sim::vm::ReadScripts(_folder, "Shown");
	const std::string printed = WithoutCarriageReturns(testing::internal::GetCapturedStdout());

	// The unusable files are named first, in name order, and the summary counts only the scripts
	// that were kept. It lists them by the name inside the file, hence Ellowyn for ellowyn.PEX.
	EXPECT_EQ(printed,
	          "vm: Shown/Broken.pex cannot be read (" + readError +
	              "); the VM goes on without it\n"
	              "vm: Shown/Renamed.pex holds the script Other, not Renamed; the VM goes on without "
	              "it\n"
	              "vm: 2 scripts in Shown: Ellowyn, Visora_Settings\n");
	ASSERT_EQ(scripts.size(), 2u);
	// Compares the whole script with the one that was written. The position tests the order too:
	// by plain character codes "V" comes before "e", so ellowyn is first only when letter case is
	// ignored.
	EXPECT_EQ(scripts[0], ellowyn);
	EXPECT_EQ(scripts[1], settings);
}

// A missing folder is treated like an empty one: no exception, no scripts and the same line.
TEST_F(ScriptFolder, SaysSoWhenThereIsNoScript)
{
	const struct
	{
		const char* what;
		// The second row's path is never created.
		std::filesystem::path folder;
		const char* line;
	} cases[] = {
	    {"an empty folder", _folder, "vm: no scripts in Data/Scripts\n"},
	    {"no folder", _folder / "Missing", "vm: no scripts in Data/Scripts\n"},
	};
	for (const auto& c : cases)
	{
		// A new capture for each row, so that its line is compared alone. It ends in the
		// comparison below.
		testing::internal::CaptureStdout();
		EXPECT_TRUE(sim::vm::ReadScripts(c.folder, "Data/Scripts").empty()) << c.what;
		EXPECT_EQ(WithoutCarriageReturns(testing::internal::GetCapturedStdout()), c.line) << c.what;
	}
}

namespace
{
	// Stands for the VM's actor type in the table (1 is never a real type).
	constexpr std::uint64_t kActor = 1;

	// A native as a plug-in would register it, and what the VM must make of it.
	struct RegistrationCase
	{
		const char* name;
		// False leaves the VM without any scripts, which is not the same as scripts that lack the
		// class: the first gives Unchecked and no output, the second Undeclared and a line.
		bool withScripts;
		const char* className;
		const char* function;
		// May contain kActor, which the test replaces before binding, because the real code comes
		// from the VM.
		std::vector<std::uint64_t> params;
		std::uint64_t result;
		bool isStatic;
		// The state kept with the binding. In this table a line is printed for Undeclared and
		// Otherwise, and nothing for AsDeclared and Unchecked.
		sim::vm::Declared declared;
		std::string line; // what registration prints; empty for nothing
	};

	void PrintTo(const RegistrationCase& c, std::ostream* out)
	{
		*out << c.name;
	}

	class NativeAgainstScripts : public testing::TestWithParam<RegistrationCase>
	{
	};

	// The middle of the lines about GetPhonemeModifier. A full line is the native's own signature,
	// "does not match", this declaration, the differences, and then kTail.
	const std::string kGet = "its declaration Int Ellowyn.GetPhonemeModifier(Actor akActor, Int aiMode, Int "
	                         "aiIndex) Global Native: ";
	const std::string kTail = "; scripts cannot call it\n";
	using sim::vm::Declared;
} // namespace

// A mismatch does not stop the binding. The native is taken in every case; what changes is the
// state kept with it and the line that tells why scripts cannot reach it.
TEST_P(NativeAgainstScripts, IsReachableOnlyWhenDeclaredAsItIs)
{
	const RegistrationCase& c = GetParam();
	sim::vm::VirtualMachine vm;
	if (c.withScripts)
	{
		// Each function of Ellowyn is there for its flags: the first is Global and Native, Member
		// is not Global, and Scripted is not Native.
		vm.SetScripts(
		    {ScriptOf("Ellowyn", {Declare("Int", "GetPhonemeModifier",
		                                  {{"akActor", "Actor"}, {"aiMode", "Int"}, {"aiIndex", "Int"}}),
		                          Declare("None", "Member", {{"aiValue", "Int"}}, false),
		                          Declare("Int", "Scripted", {}, true, false)}),
		     ScriptOf("Visora_Settings", {Declare("None", "SaveSettings", {})})});
	}
	// A copy, because the row from GetParam is const and its placeholders have to be replaced.
	std::vector<std::uint64_t> params = c.params;
	for (std::uint64_t& type : params)
	{
		// Other codes pass unchanged, including kNoneType, which the row UntypedActor needs as it
		// is.
		type = type == kActor ? ActorTypeOf(vm.GameObject()) : type;
	}

	// Starts after SetScripts, so the captured text holds only what binding prints.
	testing::internal::CaptureStdout();
	// The empty behaviour is enough, since the native is only registered here and never called.
	const bool taken = BindThroughSlot(vm.GameObject(),
	                                   MakeNative(c.className, c.function, params, c.result, {}, c.isStatic));
	const std::string printed = WithoutCarriageReturns(testing::internal::GetCapturedStdout());

	EXPECT_TRUE(taken) << "the VM owns every native it is given, declared or not";
	// Fatal, because the next check reads the first binding.
	ASSERT_EQ(vm.Bindings().size(), 1u);
	EXPECT_EQ(vm.Bindings()[0].declared, c.declared);
	EXPECT_EQ(printed, c.line);
}

// Most of the mismatch rows change one thing in a matching native, so each line shows a single
// difference. A wrong number of parameters is reported as a count, as in "it has 2 parameters
// (declared 3)", without naming the missing one. Several differences are joined by commas,
// parameters first, then the result, then static against Global. A parameter of type 0 appears as
// None in the signature but as untyped in the difference.
INSTANTIATE_TEST_SUITE_P(
    Declarations, NativeAgainstScripts,
    testing::Values(
        RegistrationCase{"Matching",
                         true,
                         "Ellowyn",
                         "GetPhonemeModifier",
                         {kActor, kIntType, kIntType},
                         kIntType,
                         true,
                         Declared::AsDeclared,
                         ""},
        RegistrationCase{"MatchingIgnoresLetterCase",
                         true,
                         "ELLOWYN",
                         "getphonememodifier",
                         {kActor, kIntType, kIntType},
                         kIntType,
                         true,
                         Declared::AsDeclared,
                         ""},
        RegistrationCase{"MemberMatchingAMemberDeclaration",
                         true,
                         "Ellowyn",
                         "Member",
                         {kIntType},
                         kNoneType,
                         false,
                         Declared::AsDeclared,
                         ""},
        RegistrationCase{"ClassWithoutScript",
                         true,
                         "Nobody",
                         "Get",
                         {},
                         kBoolType,
                         true,
                         Declared::Undeclared,
                         "vm: Nobody.Get: no script Nobody is loaded" + kTail},
        RegistrationCase{"Undeclared",
                         true,
                         "Ellowyn",
                         "Nope",
                         {},
                         kNoneType,
                         true,
                         Declared::Undeclared,
                         "vm: Ellowyn.Nope: the script Ellowyn declares no function Nope" + kTail},
        RegistrationCase{"OtherParameterType",
                         true,
                         "Ellowyn",
                         "GetPhonemeModifier",
                         {kActor, kIntType, kStringType},
                         kIntType,
                         true,
                         Declared::Otherwise,
                         "vm: Ellowyn.GetPhonemeModifier(Actor, Int, String) -> Int does not match " + kGet +
                             "parameter 3 is String (declared Int)" + kTail},
        RegistrationCase{"OtherParameterCount",
                         true,
                         "Ellowyn",
                         "GetPhonemeModifier",
                         {kActor, kIntType},
                         kIntType,
                         true,
                         Declared::Otherwise,
                         "vm: Ellowyn.GetPhonemeModifier(Actor, Int) -> Int does not match " + kGet +
                             "it has 2 parameters (declared 3)" + kTail},
        RegistrationCase{"OtherResult",
                         true,
                         "Ellowyn",
                         "GetPhonemeModifier",
                         {kActor, kIntType, kIntType},
                         kBoolType,
                         true,
                         Declared::Otherwise,
                         "vm: Ellowyn.GetPhonemeModifier(Actor, Int, Int) -> Bool does not match " + kGet +
                             "its result is Bool (declared Int)" + kTail},
        // The plug-in declares a parameter with type 0 when the VM gave it no actor type.
        RegistrationCase{"UntypedActor",
                         true,
                         "Ellowyn",
                         "GetPhonemeModifier",
                         {kNoneType, kIntType, kIntType},
                         kIntType,
                         true,
                         Declared::Otherwise,
                         "vm: Ellowyn.GetPhonemeModifier(None, Int, Int) -> Int does not match " + kGet +
                             "parameter 1 is untyped (declared Actor)" + kTail},
        RegistrationCase{"StaticAgainstAMemberDeclaration",
                         true,
                         "Ellowyn",
                         "Member",
                         {kIntType},
                         kNoneType,
                         true,
                         Declared::Otherwise,
                         "vm: Ellowyn.Member(Int) -> None does not match its declaration Ellowyn.Member(Int "
                         "aiValue) Native: it is static (declared without Global)" +
                             kTail},
        RegistrationCase{"MemberAgainstAGlobalDeclaration",
                         true,
                         "Ellowyn",
                         "GetPhonemeModifier",
                         {kActor, kIntType, kIntType},
                         kIntType,
                         false,
                         Declared::Otherwise,
                         "vm: Ellowyn.GetPhonemeModifier(Actor, Int, Int) -> Int does not match " + kGet +
                             "it is not static (declared Global)" + kTail},
        RegistrationCase{
            "DeclaredWithoutNative",
            true,
            "Ellowyn",
            "Scripted",
            {},
            kIntType,
            true,
            Declared::Otherwise,
            "vm: Ellowyn.Scripted() -> Int does not match its declaration Int Ellowyn.Scripted() "
            "Global: it is declared without Native" +
                kTail},
        RegistrationCase{"EveryDifferenceAtOnce",
                         true,
                         "Visora_Settings",
                         "SaveSettings",
                         {kFloatType},
                         kBoolType,
                         false,
                         Declared::Otherwise,
                         "vm: Visora_Settings.SaveSettings(Float) -> Bool does not match its declaration "
                         "Visora_Settings.SaveSettings() Global Native: it has 1 parameter (declared 0), its "
                         "result is Bool (declared None), it is not static (declared Global)" +
                             kTail},
        // Without scripts there is nothing to hold a native against.
        RegistrationCase{
            "WithoutScripts", false, "Nobody", "Get", {}, kBoolType, true, Declared::Unchecked, ""}),
    [](const testing::TestParamInfo<RegistrationCase>& param) { return param.param.name; });
