// A plug-in whose load answers false: the loader unloads it at once, as the script extender does,
// keeps its listener and Papyrus callback, and sends PostLoad and PostPostLoad after its load loop.
// Whether the game survives that depends on whether the module stays mapped; a call that would
// reach an unmapped one is reported as the game's crash, and the command that made it fails.

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "CrashGuard.h"
#include "HostItems.h"
#include "Loader.h"
#include "LoaderTestSupport.h"
#include "ScriptVM.h"
#include "TestPluginReport.h"
#include "commands/Session.h"

namespace
{
	using sim::testing::Lines;
	using sim::testing::OwnFolder;

	// A game folder of its own per test, holding one copy of a test plug-in under a name of its own
	// (a module that stays mapped keeps its file).
	class UnloadedPlugin : public testing::Test
	{
	protected:
		void UseOnly(const char* variant)
		{
			static int run = 0;
			const std::filesystem::path parent =
			    std::filesystem::temp_directory_path() / "visora-sim-unloaded";
			if (run == 0)
			{
				std::error_code ignored;
				std::filesystem::remove_all(parent, ignored);
			}
			const std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++run);
			_game = parent / tag;
			_plugins = _game / "Data" / "SKSE" / "Plugins";
			std::filesystem::create_directories(_plugins);
			_name = std::string(variant) + "_" + tag + ".dll";
			const std::filesystem::path from =
			    OwnFolder() / ("sim_test_plugin_" + std::string(variant) + ".dll");
			ASSERT_TRUE(CopyFileW(from.wstring().c_str(), (_plugins / _name).wstring().c_str(), FALSE))
			    << "Windows error " << GetLastError();
		}

		std::vector<std::string> Load(sim::loader::Loader& loader)
		{
			testing::internal::CaptureStdout();
			try
			{
				loader.LoadPlugins(_plugins, "Plugins");
			}
			catch (const sim::crash::GameCrash& crash)
			{
				_crash = crash.what();
			}
			return Lines(testing::internal::GetCapturedStdout());
		}

		const TestPluginReport& Report() const
		{
			HMODULE module = GetModuleHandleW((_plugins / _name).wstring().c_str());
			EXPECT_NE(module, nullptr) << "the module is still there";
			const auto report = reinterpret_cast<TestPluginReportFunction>(
			    reinterpret_cast<void (*)()>(GetProcAddress(module, "TestPlugin_Report")));
			return *report();
		}

		std::string Line(const std::string& text) const { return "plugin " + _name + ": " + text; }

		std::filesystem::path _game;
		std::filesystem::path _plugins;
		std::string _name;
		std::string _crash; // what the last Load's crash said
	};
} // namespace

TEST_F(UnloadedPlugin, APinnedModuleStaysMappedAndGetsPostLoadAndPostPostLoad)
{
	UseOnly("loadfalse_pinned");
	sim::loader::Loader loader({});
	const std::vector<std::string> printed = Load(loader);

	const std::vector<std::string> tail(printed.end() - 4, printed.end());
	EXPECT_EQ(tail,
	          (std::vector<std::string>{
	              Line("load false; FreeLibrary: the module stays mapped (pinned, or still referenced)"),
	              "load: 0 of 1 plug-in loaded",
	              "dispatch: message 0 (PostLoad) from SKSE to " + _name,
	              "dispatch: message 1 (PostPostLoad) from SKSE to " + _name,
	          }));
	EXPECT_EQ(_crash, "");
	EXPECT_TRUE(Report().pinned);
	EXPECT_EQ(Report().messagesReceived, 2u);
	EXPECT_EQ(Report().lastMessageType, 1u) << "PostLoad, then PostPostLoad";
	EXPECT_EQ(loader.ListenerCount(), 1u);

	// Its Papyrus callback was kept too, and runs when the VM comes.
	sim::vm::VirtualMachine vm;
	testing::internal::CaptureStdout();
	loader.AttachScriptVM(vm.GameObject());
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(Report().papyrusCalls, 1u);
}

TEST_F(UnloadedPlugin, AListenerOrCallbackInAnUnmappedModuleIsTheGamesCrash)
{
	UseOnly("loadfalse");
	sim::loader::Loader loader({});
	const std::vector<std::string> printed = Load(loader);

	const std::vector<std::string> tail(printed.end() - 3, printed.end());
	EXPECT_EQ(tail, (std::vector<std::string>{Line("load false; FreeLibrary: unmapped"),
	                                          "load: 0 of 1 plug-in loaded",
	                                          "dispatch: message 0 (PostLoad) from SKSE to " + _name}));
	EXPECT_EQ(GetModuleHandleW((_plugins / _name).wstring().c_str()), nullptr);
	EXPECT_EQ(_crash, _name + "'s listener for message 0 (PostLoad) lies in " + _name +
	                      ", which is no longer mapped");
	EXPECT_EQ(loader.ListenerCount(), 1u) << "kept, as the script extender keeps it";
	EXPECT_EQ(loader.PapyrusRegistrationCount(), 1u);

	sim::vm::VirtualMachine vm;
	testing::internal::CaptureStdout();
	try
	{
		loader.AttachScriptVM(vm.GameObject());
		ADD_FAILURE() << "the kept callback lies in the unmapped module";
	}
	catch (const sim::crash::GameCrash& crash)
	{
		EXPECT_EQ(std::string(crash.what()), _name + "'s Papyrus registration callback lies in " + _name +
		                                         ", which is no longer mapped");
	}
	testing::internal::GetCapturedStdout();
	EXPECT_TRUE(vm.Bindings().empty());
}

namespace
{
	// The hooking plug-in changes the entries of 25983 and 22542 and is then unloaded; the fixture
	// puts the host's bytes back for the tests that follow, and the working folder.
	class UnloadedHooks : public UnloadedPlugin
	{
	protected:
		void SetUp() override
		{
			for (std::size_t i = 0; i < kHooked.size(); ++i)
			{
				std::memcpy(_saved[i].data(), Entry(kHooked[i]), _saved[i].size());
			}
			_startFolder = std::filesystem::current_path();
		}

		void TearDown() override
		{
			std::filesystem::current_path(_startFolder);
			for (std::size_t i = 0; i < kHooked.size(); ++i)
			{
				DWORD old = 0;
				VirtualProtect(Entry(kHooked[i]), _saved[i].size(), PAGE_EXECUTE_READWRITE, &old);
				std::memcpy(Entry(kHooked[i]), _saved[i].data(), _saved[i].size());
				VirtualProtect(Entry(kHooked[i]), _saved[i].size(), old, &old);
				FlushInstructionCache(GetCurrentProcess(), Entry(kHooked[i]), _saved[i].size());
			}
		}

		static void* Entry(std::uint64_t id)
		{
			return reinterpret_cast<void*>(sim::host::FindItem(id)->address);
		}

		static constexpr std::array<std::uint64_t, 2> kHooked = {25983, 22542};
		std::array<std::array<std::uint8_t, 32>, 2> _saved{};
		std::filesystem::path _startFolder;
	};
} // namespace

// Through the simulator's commands: a hook into the unmapped module fails the command that would
// reach it, with the crash line, and the simulator goes on.
TEST_F(UnloadedHooks, AHookIntoAnUnmappedModuleFailsTheCommandAndTheSimulatorGoesOn)
{
	UseOnly("loadfalse_hooks");
	std::filesystem::current_path(_game);
	sim::Session session(_game);

	testing::internal::CaptureStdout();
	const sim::CommandResult loaded = session.Execute("load");
	const std::vector<std::string> loadLines = Lines(testing::internal::GetCapturedStdout());
	EXPECT_EQ(loaded.kind, sim::CommandResult::Kind::Ok) << loaded.error;
	const std::vector<std::string> tail(loadLines.end() - 4, loadLines.end());
	EXPECT_EQ(tail, (std::vector<std::string>{Line("load false; FreeLibrary: unmapped"),
	                                          "load: 0 of 1 plug-in loaded",
	                                          "dispatch: message 0 (PostLoad) from SKSE: no listener",
	                                          "dispatch: message 1 (PostPostLoad) from SKSE: no listener"}));

	const struct
	{
		const char* command;
		std::string crash;
	} cases[] = {
	    {"frames 1", "the face update 25983 jumps into " + _name + ", which is no longer mapped"},
	    {"console Lydia.mfg info",
	     "the face console command handler 22542 jumps into " + _name + ", which is no longer mapped"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.command);
		testing::internal::CaptureStdout();
		const sim::CommandResult result = session.Execute(c.command);
		const std::vector<std::string> printed = Lines(testing::internal::GetCapturedStdout());
		EXPECT_EQ(result.kind, sim::CommandResult::Kind::Failed);
		ASSERT_FALSE(printed.empty());
		EXPECT_EQ(printed.back(), "SkyrimSE: the game would crash: " + c.crash);
	}

	testing::internal::CaptureStdout();
	EXPECT_EQ(session.Execute("echo still here").kind, sim::CommandResult::Kind::Ok);
	EXPECT_EQ(Lines(testing::internal::GetCapturedStdout()), std::vector<std::string>{"still here"});
}
