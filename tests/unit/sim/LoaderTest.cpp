// The loader, with small plug-ins of the test's own: the order it loads them in, what it reports,
// the records it hands over, how it delivers messages, and when it calls Papyrus registrations.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Loader.h"
#include "LoaderTestSupport.h"
#include "ScriptCall.h"
#include "ScriptVM.h"
#include "TestPluginReport.h"

namespace
{
	using sim::testing::Lines;
	using sim::testing::OwnFolder;

	// One set of loader switches to run the LoaderRun tests under. The name ends up in test names
	// and in file names, so it should hold only letters and digits.
	struct LoaderCase
	{
		const char* name;
		bool editor;
		std::set<std::uint32_t> withheld;
	};

	// GoogleTest finds this overload through the namespace of LoaderCase, so the two must stay
	// together. It makes failure reports show the case's name.
	void PrintTo(const LoaderCase& c, std::ostream* out)
	{
		*out << c.name;
	}

	class LoaderRun : public testing::TestWithParam<LoaderCase>
	{
	protected:
		void SetUp() override
		{
			// An accepted plug-in stays loaded and Windows keeps its file, so every test has its own
			// folder and file name, and a run clears what earlier runs had to leave.
			static int run = 0;
			const std::filesystem::path parent = std::filesystem::temp_directory_path() / "visora-sim-loader";
			// Only the first test of the process clears the shared parent. Later ones would find
			// plug-ins that this process still has loaded, and files that cannot be deleted are
			// left behind without an error.
			if (run == 0)
			{
				std::error_code ignored;
				std::filesystem::remove_all(parent, ignored);
			}
			// The number rises with each test, giving tags such as defaults1, so no two tests in a
			// process share a folder or an accepted file name.
			const std::string tag = std::string(GetParam().name) + std::to_string(++run);
			_folder = parent / (std::to_string(GetCurrentProcessId()) + "-" + tag);
			std::filesystem::create_directories(_folder);
			// Mixed letter case: the loader's name order ignores it (A, b, C, d).
			const std::filesystem::path built = OwnFolder();
			Copy(built / "sim_test_plugin_fails.dll", "A_fails.dll");
			Copy(built / "sim_test_plugin_rejects.dll", "C_rejects.dll");
			_accepting = "d_accepts_" + tag + ".dll";
			Copy(built / "sim_test_plugin_accepts.dll", _accepting);
			// Text in place of a module makes LoadLibrary fail with error 193. The temporary
			// stream closes at once, so the file is complete before the loader sees it.
			std::ofstream(_folder / "b_junk.dll") << "not a module";
			// Must not be counted: the loader reports 4 plug-ins although the folder holds 5
			// files.
			std::ofstream(_folder / "readme.txt") << "not a plug-in";
		}

		void Copy(const std::filesystem::path& from, const std::string& to)
		{
			// FALSE allows an existing file to be overwritten. A failed assertion returns from
			// Copy only, so SetUp goes on to its next step.
			ASSERT_TRUE(CopyFileW(from.wstring().c_str(), (_folder / to).wstring().c_str(), FALSE))
			    << "cannot copy " << from.string() << ": Windows error " << GetLastError();
		}

		// Returns the plug-in's own report, not a copy. The reference follows later changes, such
		// as newly received messages, and is valid only while the plug-in stays loaded.
		const TestPluginReport& AcceptingReport()
		{
			// GetModuleHandleW finds a module that is already loaded and never loads one, so a
			// null result means that the loader did not keep the plug-in.
			HMODULE module = GetModuleHandleW((_folder / _accepting).wstring().c_str());
			EXPECT_NE(module, nullptr) << "the accepted plug-in stays loaded";
			const auto report = reinterpret_cast<TestPluginReportFunction>(
			    reinterpret_cast<void (*)()>(GetProcAddress(module, "TestPlugin_Report")));
			return *report();
		}

		std::filesystem::path _folder;
		std::string _accepting;
	};
} // namespace

TEST_P(LoaderRun, LoadsInNameOrderAndReportsEachStep)
{
	sim::loader::Loader loader({GetParam().editor, GetParam().withheld});
	testing::internal::CaptureStdout();
	loader.LoadPlugins(_folder, "Plugins");
	const std::vector<std::string> printed = Lines(testing::internal::GetCapturedStdout());

	const std::string d = _accepting;
	// Plain byte order would put C_rejects.dll before b_junk.dll; ignoring case gives A, b, C, d.
	// Handles go only to modules that load, so C gets 1 and d gets 2, and the rejected plug-in's
	// number is not used again.
	std::vector<std::string> expected = {
	    "load: 4 plug-ins in Plugins: A_fails.dll, b_junk.dll, C_rejects.dll, " + d,
	    "plugin A_fails.dll: LoadLibrary failed, error 1114 (its initialisation failed)",
	    "plugin b_junk.dll: LoadLibrary failed, error 193 (not a valid 64-bit Windows module)",
	    "plugin C_rejects.dll: LoadLibrary ok, handle 1",
	    "plugin C_rejects.dll: query false: info version 1, name \"Rejecting\", version 7",
	    "plugin C_rejects.dll: FreeLibrary: unmapped",
	    "plugin " + d + ": LoadLibrary ok, handle 2",
	    "plugin " + d + ": query true: info version 1, name \"Accepting\", version 7",
	};
	// The withheld interface is reported between the query and the listener lines, so this has to
	// be added at exactly this point.
	if (GetParam().withheld.contains(3))
	{
		expected.push_back("plugin " + d + ": interface 3 (Serialization) withheld");
	}
	expected.push_back("plugin " + d + ": listener for \"SKSE\" registered");
	expected.push_back("plugin " + d + ": Papyrus registration kept (no script VM yet)");
	expected.push_back("plugin " + d + ": load true");
	expected.push_back("load: 1 of 4 plug-ins loaded");
	// The two loader messages come after the summary line, once all plug-ins have been handled.
	expected.push_back("dispatch: message 0 (PostLoad) from SKSE to " + d);
	expected.push_back("dispatch: message 1 (PostPostLoad) from SKSE to " + d);
	// The whole output is compared, so an extra, missing or misplaced line fails the test.
	EXPECT_EQ(printed, expected);
	EXPECT_EQ(AcceptingReport().messagesReceived, 2u) << "PostLoad, then PostPostLoad";
	EXPECT_EQ(AcceptingReport().lastMessageType, 1u);
	EXPECT_EQ(loader.ListenerCount(), 1u) << "the rejected plug-in's listeners do not count";
	EXPECT_EQ(loader.PapyrusRegistrationCount(), 1u);
}

TEST_P(LoaderRun, HandsOverTheRecordsThePluginReadsByOffset)
{
	sim::loader::Loader loader({GetParam().editor, GetParam().withheld});
	testing::internal::CaptureStdout();
	loader.LoadPlugins(_folder, "Plugins");
	testing::internal::GetCapturedStdout();
	const TestPluginReport& report = AcceptingReport();

	EXPECT_EQ(report.skseVersion, 0x02001170u);
	// The version is packed as 01, 05, then 0x061, which is 97, and a final 0: 1.5.97.0.
	EXPECT_EQ(report.runtimeVersion, 0x01050610u);
	EXPECT_EQ(report.editorVersion, 0u);
	EXPECT_EQ(report.isEditor, GetParam().editor ? 1u : 0u);
	// The handle is 2 in both calls because the rejected plug-in had already taken 1.
	EXPECT_EQ(report.handleInQuery, 2u);
	EXPECT_EQ(report.handleInLoad, 2u);
	EXPECT_TRUE(report.ownInfoFound);
	EXPECT_EQ(report.ownInfoVersion, 7u);
	EXPECT_TRUE(report.listenerRegistered);
	EXPECT_TRUE(report.papyrusRegistered);

	// By interface number: 0 and 7 (trampoline) and unknown 8 give null; the rest their version.
	const std::uint32_t versions[9] = {0, 1, 1, 4, 2, 2, 1, 0, 0};
	for (std::uint32_t id = 0; id < 9; ++id)
	{
		// An interface is handed over when it has a version and is not withheld. Interface 3 gives
		// version 4 in the defaults case, and null with version 0 when withheld.
		const bool given = versions[id] != 0 && !GetParam().withheld.contains(id);
		EXPECT_EQ(report.interfaceGiven[id], given) << "interface " << id;
		EXPECT_EQ(report.interfaceVersion[id], given ? versions[id] : 0u) << "interface " << id;
	}
}

TEST_P(LoaderRun, DeliversLoaderMessagesToListenersForSkse)
{
	sim::loader::Loader loader({GetParam().editor, GetParam().withheld});
	testing::internal::CaptureStdout();
	loader.LoadPlugins(_folder, "Plugins");
	testing::internal::GetCapturedStdout();
	const TestPluginReport& report = AcceptingReport();
	// Copies the number out, because the report itself changes with the next message. The two
	// messages sent during loading are already counted in it.
	const std::uint32_t before = report.messagesReceived;

	testing::internal::CaptureStdout();
	loader.DispatchFromLoader(8, nullptr, 0);
	const std::vector<std::string> printed = Lines(testing::internal::GetCapturedStdout());

	EXPECT_EQ(printed,
	          std::vector<std::string>{"dispatch: message 8 (DataLoaded) from SKSE to " + _accepting});
	EXPECT_EQ(report.messagesReceived, before + 1);
	EXPECT_EQ(report.lastMessageType, 8u);
	EXPECT_STREQ(report.lastMessageSender, "SKSE");
	EXPECT_EQ(report.handleInListener, 2u) << "a listener runs as its own plug-in";
}

// With the switch on, every listener is refused with its reason; the plug-in still loads.
TEST_P(LoaderRun, RefusesEveryListenerWhenToldTo)
{
	// The third option is the switch that refuses listeners.
	sim::loader::Loader loader({GetParam().editor, GetParam().withheld, true});
	testing::internal::CaptureStdout();
	loader.LoadPlugins(_folder, "Plugins");
	loader.DispatchFromLoader(8, nullptr, 0);
	const std::vector<std::string> printed = Lines(testing::internal::GetCapturedStdout());

	const std::string refused =
	    "plugin " + _accepting + ": listener for \"SKSE\" refused (the loader refuses listeners)";
	// Only selected lines matter here, so they are searched for one by one instead of comparing
	// the whole output.
	EXPECT_NE(std::ranges::find(printed, refused), printed.end()) << refused;
	EXPECT_NE(std::ranges::find(printed, "plugin " + _accepting + ": load true"), printed.end());
	// With every listener refused, the dispatch has no receiver but still prints a line, and that
	// line comes last because the dispatch was the last step.
	EXPECT_EQ(printed.back(), "dispatch: message 8 (DataLoaded) from SKSE: no listener");
	EXPECT_EQ(loader.ListenerCount(), 0u);
	EXPECT_FALSE(AcceptingReport().listenerRegistered);
}

// Runs each LoaderRun test twice: once with all switches off, and once as the editor with
// interface 3 withheld. The last argument names the runs after their case instead of numbering
// them.
INSTANTIATE_TEST_SUITE_P(Switches, LoaderRun,
                         testing::Values(LoaderCase{"defaults", false, {}},
                                         LoaderCase{"editorWithoutSerialization", true, {3}}),
                         [](const testing::TestParamInfo<LoaderCase>& param) { return param.param.name; });

namespace
{
	// Two copies of the accepting plug-in, so that the order of their registrations shows.
	class PapyrusRun : public testing::Test
	{
	protected:
		void SetUp() override
		{
			// Works like the counter in LoaderRun, but with its own parent folder, so neither
			// fixture clears the other's files.
			static int run = 0;
			const std::filesystem::path parent =
			    std::filesystem::temp_directory_path() / "visora-sim-papyrus";
			if (run == 0)
			{
				std::error_code ignored;
				std::filesystem::remove_all(parent, ignored);
			}
			const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++run);
			_folder = parent / tag;
			std::filesystem::create_directories(_folder);
			// The prefixes fix the load order, so index 0 in _plugins is the plug-in loaded first
			// and index 1 the second.
			for (const std::string name : {"e_first_", "f_second_"})
			{
				_plugins.push_back(name + tag + ".dll");
				const std::filesystem::path from = OwnFolder() / "sim_test_plugin_accepts.dll";
				ASSERT_TRUE(
				    CopyFileW(from.wstring().c_str(), (_folder / _plugins.back()).wstring().c_str(), FALSE))
				    << "Windows error " << GetLastError();
			}
		}

		// The two copies have different file names, so Windows loads them as separate modules,
		// each with its own report.
		const TestPluginReport& Report(std::size_t plugin)
		{
			HMODULE module = GetModuleHandleW((_folder / _plugins[plugin]).wstring().c_str());
			EXPECT_NE(module, nullptr);
			const auto report = reinterpret_cast<TestPluginReportFunction>(
			    reinterpret_cast<void (*)()>(GetProcAddress(module, "TestPlugin_Report")));
			return *report();
		}

		std::vector<std::string> Load(sim::loader::Loader& loader)
		{
			testing::internal::CaptureStdout();
			loader.LoadPlugins(_folder, "Plugins");
			return Lines(testing::internal::GetCapturedStdout());
		}

		std::string Line(std::size_t plugin, const std::string& text) const
		{
			return "plugin " + _plugins[plugin] + ": " + text;
		}

		std::filesystem::path _folder;
		std::vector<std::string> _plugins;
	};

	// Keeps the order in which the machine lists its bindings, so a test can check the order of
	// registration as well as the names.
	std::vector<std::string> BoundNames(const sim::vm::VirtualMachine& vm)
	{
		std::vector<std::string> names;
		for (const sim::vm::Binding& binding : vm.Bindings())
		{
			names.push_back(binding.className + "." + binding.name);
		}
		return names;
	}

	bool Contains(const std::vector<std::string>& lines, const std::string& line)
	{
		return std::ranges::find(lines, line) != lines.end();
	}
} // namespace

TEST_F(PapyrusRun, KeptRegistrationsRunInRegistrationOrderWhenTheVmComes)
{
	sim::loader::Loader loader({});
	const std::vector<std::string> loaded = Load(loader);
	EXPECT_TRUE(Contains(loaded, Line(0, "Papyrus registration kept (no script VM yet)")));
	EXPECT_TRUE(Contains(loaded, Line(1, "Papyrus registration kept (no script VM yet)")));
	// Both plug-ins are loaded by now, but a registration needs a script VM to be called with, so
	// it may only have been stored.
	EXPECT_EQ(Report(0).papyrusCalls, 0u) << "nothing to call them with yet";

	sim::vm::VirtualMachine vm;
	testing::internal::CaptureStdout();
	// Attaching the machine is what sets off the kept registrations, and they run before this call
	// returns.
	loader.AttachScriptVM(vm.GameObject());
	const std::vector<std::string> printed = Lines(testing::internal::GetCapturedStdout());

	EXPECT_EQ(printed,
	          (std::vector<std::string>{Line(0, "Papyrus registration called with the script VM: true"),
	                                    Line(1, "Papyrus registration called with the script VM: true")}));
	for (std::uint32_t plugin = 0; plugin < 2; ++plugin)
	{
		EXPECT_EQ(Report(plugin).papyrusCalls, 1u) << plugin;
		EXPECT_EQ(Report(plugin).vmInPapyrus, vm.GameObject()) << plugin;
		// Both plug-ins loaded, so index 0 has handle 1 and index 1 has handle 2. The loader has
		// to set the right plug-in again for each delayed call.
		EXPECT_EQ(Report(plugin).handleInPapyrus, plugin + 1) << "a registration runs as its own plug-in";
	}
	// The class names carry the plug-in numbers, so this shows both natives of the first plug-in
	// bound before those of the second.
	EXPECT_EQ(BoundNames(vm), (std::vector<std::string>{"TestPlugin1.Add", "TestPlugin1.Throw",
	                                                    "TestPlugin2.Add", "TestPlugin2.Throw"}));
}

TEST_F(PapyrusRun, ARegistrationIsCalledAtOnceWhenTheVmExists)
{
	sim::vm::VirtualMachine vm;
	sim::loader::Loader loader({});
	// Attached before any plug-in is loaded, the reverse of the test above; nothing is waiting at
	// this point.
	loader.AttachScriptVM(vm.GameObject());
	const std::vector<std::string> printed = Load(loader);

	// In its place among the plug-in's load lines, and never kept for later.
	const auto called =
	    std::ranges::find(printed, Line(0, "Papyrus registration called with the script VM: true"));
	// Asserted because the iterator is dereferenced on the next line.
	ASSERT_NE(called, printed.end());
	EXPECT_EQ(*std::next(called), Line(0, "load true"));
	EXPECT_FALSE(Contains(printed, Line(0, "Papyrus registration kept (no script VM yet)")));
	EXPECT_EQ(Report(0).handleInPapyrus, 1u);
	EXPECT_EQ(Report(1).vmInPapyrus, vm.GameObject());
	// Two plug-ins with two natives each, Add and Throw.
	EXPECT_EQ(vm.Bindings().size(), 4u);
	// Registrations called at once are counted just like those that were kept.
	EXPECT_EQ(loader.PapyrusRegistrationCount(), 2u);
}

TEST_F(PapyrusRun, RefusesEveryRegistrationWhenToldTo)
{
	sim::loader::LoaderOptions options;
	// With 1 here both plug-ins are refused, as the empty list of bindings at the end confirms.
	options.refusePapyrusFrom = 1;
	sim::loader::Loader loader(options);
	const std::vector<std::string> printed = Load(loader);
	sim::vm::VirtualMachine vm;
	testing::internal::CaptureStdout();
	loader.AttachScriptVM(vm.GameObject());
	// Refused registrations must not be stored either, so attaching a machine afterwards prints
	// nothing.
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "nothing kept, nothing called";

	EXPECT_TRUE(Contains(printed,
	                     Line(1, "Papyrus registration refused (the loader refuses Papyrus registrations)")));
	// A refusal is no load error: the plug-in is told through the result of its registration and
	// still loads.
	EXPECT_TRUE(Contains(printed, Line(1, "load true")));
	EXPECT_FALSE(Report(1).papyrusRegistered);
	EXPECT_EQ(Report(1).papyrusCalls, 0u);
	EXPECT_TRUE(vm.Bindings().empty());
}

// A native of another module, called as a script calls it; an exception it lets out is reported.
TEST_F(PapyrusRun, CallsAPluginsNativeAndReportsAnExceptionItLetsOut)
{
	sim::vm::VirtualMachine vm;
	sim::loader::Loader loader({});
	loader.AttachScriptVM(vm.GameObject());
	Load(loader);

	// Gives the line printed for a call that ran, or the reason if the call could not be prepared,
	// so that a refusal shows up in the failed comparison.
	const auto report = [&](const char* name, const char* args)
	{
		const sim::vm::PreparedCall call = sim::vm::PrepareCall(vm, "TestPlugin1", name, args);
		return call.refusal.empty() ? sim::vm::RunCall(vm, call).line : call.refusal;
	};
	// The argument text is split and converted before the call: "2 -5" becomes the integers 2 and
	// -5, and their sum comes back as -3.
	EXPECT_EQ(report("Add", "2 -5"), "script: TestPlugin1.Add(2, -5) = -3 (Int)");
	// The exception is thrown inside another module and has to end up as a line of text instead of
	// leaving RunCall.
	EXPECT_EQ(report("Throw", ""),
	          "script: TestPlugin1.Throw(): the native let an exception out (thrown inside the "
	          "plug-in)");
}
