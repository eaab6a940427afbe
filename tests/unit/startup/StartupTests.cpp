// Start-up over stand-in steps: what it hands the game and when it pins the DLL, on every path of
// its failure table; no host code is written before every step that can fail has succeeded, and
// nothing is undone on a false answer. And SKSEPlugin_Load's guard: a throwing
// step, or a loader that withholds an interface, ends the load before anything is handed over.

#include <gtest/gtest.h>

#include "TextFile.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "SKSE/Logger.h"
#include "Visora/EntryGuard.h"
#include "Visora/ModulePin.h"
#include "Visora/Startup.h"
#include "papyrus/Ellowyn.h"
#include "papyrus/SettingsFunctions.h"

namespace Visora
{
	namespace
	{
		namespace fs = std::filesystem;

		// Two exceptions derived from std::exception and one that is not, so both catch arms of a
		// guard can be reached.
		enum class Throw
		{
			Nothing,
			BadAlloc,
			SystemError,
			NotAStdException,
		};

		// What goes wrong in the game, as bits: a row may combine them.
		enum Fault : unsigned
		{
			kNoFault = 0,
			kListenerRefused = 1u << 0,
			kNoTrampoline = 1u << 1,
			kFaceNodeCodeFails = 1u << 2,
			kAttachFails = 1u << 3,
			kCommitFails = 1u << 4,
			kVmAtLoad = 1u << 5,
			kFirstNativesRefused = 1u << 6,
			kSecondNativesRefused = 1u << 7,
		};

		// What the stand-ins answer, and where one throws.
		struct Game
		{
			unsigned faults = kNoFault;
			// What the pin's system call answers: 0 for success, otherwise a Windows error code.
			std::uint32_t pinError = 0;
			// Compared with the whole event text, so a hand-over has to be named with its suffix,
			// as in "hooks (pinned)".
			std::string throwingStep;
			Throw throws = Throw::Nothing;

			bool Has(Fault fault) const { return (faults & fault) != 0; }
		};

		Game g_game;
		std::vector<std::string> g_events;
		int g_queued = 0;
		// Not owned; the fixture holds the pin and clears this pointer in TearDown.
		ModulePin* g_pin = nullptr;

		void Raise(Throw throws)
		{
			switch (throws)
			{
				case Throw::Nothing:
					return;
				case Throw::BadAlloc:
					throw std::bad_alloc();
				case Throw::SystemError:
					// The library joins this text with the system's own message for the code, so
					// the full words are known only at run time.
					throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
					                        "the kit's lock");
				case Throw::NotAStdException:
					// An int has no what(), so only a catch-all handler can take it.
					throw 42;
			}
		}

		// What the entry points' guard says of the exception: the system's words differ by build.
		std::string WhatOf(Throw throws)
		{
			// Throws and catches the same exception to learn its text, so the expected log line
			// needs no fixed wording for the library's messages.
			try
			{
				Raise(throws);
			}
			catch (const std::exception& error)
			{
				return error.what();
			}
			catch (...)
			{
				// Must match the guard's own wording for such an exception, since there is no
				// what() to compare with.
				return "an exception that is not a std::exception";
			}
			return "nothing thrown";
		}

		// The name is recorded before the throw, so a throwing step is the last event in the list.
		void Step(const std::string& name)
		{
			g_events.push_back(name);
			if (name == g_game.throwingStep)
			{
				Raise(g_game.throws);
			}
		}

		// A hand-over gives the game a pointer into the DLL: it must find the DLL pinned.
		void HandOver(const std::string& name)
		{
			// The pin's state is read at the moment of the call and becomes part of the event. A
			// hand-over that comes too early therefore fails the comparison of the event lists by
			// its text alone.
			Step(g_pin->pinned() ? name + " (pinned)" : name + " (NOT PINNED)");
		}

		// Tells the two registrations apart by function address, which lets the event lists check
		// their order as well.
		std::string NativesName(SKSE::PapyrusRegistration registration)
		{
			return registration == &RegisterSettingsFunctions  ? "Visora_Settings"
			       : registration == &RegisterEllowynFunctions ? "Ellowyn"
			                                                   : "unknown natives";
		}

		RE::BSScript::IVirtualMachine* TheVm()
		{
			static int vm = 0;
			return reinterpret_cast<RE::BSScript::IVirtualMachine*>(&vm);
		}

		constexpr StartupSteps kStandIns{
		    .loadSettings = [] { Step("settings"); },
		    .registerListener =
		        []
		    {
			    HandOver("listener");
			    return !g_game.Has(kListenerRefused);
		    },
		    .createTrampoline =
		        []
		    {
			    Step("trampoline");
			    return !g_game.Has(kNoTrampoline);
		    },
		    .generateFaceNodeCode =
		        []
		    {
			    Step("face node code");
			    return !g_game.Has(kFaceNodeCodeFails);
		    },
		    .prepareHooks =
		        []
		    {
			    Step("hooks attached");
			    return !g_game.Has(kAttachFails);
		    },
		    .writeBytePatches = [] { Step("byte patches"); },
		    .writeFaceNodeBranch = [] { Step("face node branch"); },
		    .commitHooks =
		        []
		    {
			    HandOver("hooks committed");
			    return !g_game.Has(kCommitFails);
		    },
		    .scriptMachine = []() -> RE::BSScript::IVirtualMachine*
		    { return g_game.Has(kVmAtLoad) ? TheVm() : nullptr; },
		    .bindNatives =
		        [](SKSE::PapyrusRegistration registration, RE::BSScript::IVirtualMachine* vm)
		    {
			    EXPECT_EQ(vm, TheVm());
			    HandOver("bind " + NativesName(registration));
		    },
		    .queueNatives =
		        [](SKSE::PapyrusRegistration registration)
		    {
			    HandOver("queue " + NativesName(registration));
			    ++g_queued;
			    return !(g_queued == 1 && g_game.Has(kFirstNativesRefused)) &&
			           !(g_queued == 2 && g_game.Has(kSecondNativesRefused));
		    },
		    .pinModule = [] { g_pin->Pin(); },
		};

		// Stands in for the system call inside ModulePin. It goes through Step, so the order of
		// the pin among the other steps is checked too.
		std::uint32_t PinOfTheSystem()
		{
			Step("pin");
			return g_game.pinError;
		}

		class StartupTest : public ::testing::Test
		{
		protected:
			void SetUp() override
			{
				g_game = {};
				g_events.clear();
				g_queued = 0;
				// A new pin for each test, because a pin that was already taken would hide a
				// missing call.
				_pin = std::make_unique<ModulePin>(&PinOfTheSystem);
				g_pin = _pin.get();
				_log = fs::temp_directory_path() / "visora-startup-tests.log";
				ASSERT_TRUE(SKSE::log::OpenFile(_log));
				// The lowest level the tests need: the log is compared as a whole, so an
				// unexpected debug line also fails a row.
				SKSE::log::SetPrintThreshold(SKSE::log::Level::Debug);
				// LogLines finds the start of the message by its level tag.
				SKSE::log::SetLevelTags(true);
			}

			void TearDown() override
			{
				// Windows does not delete a file that is still open in the usual way, so the log
				// is closed before it is removed.
				SKSE::log::Close();
				fs::remove(_log);
				g_pin = nullptr;
			}

			// The log's lines from their level tag on: the source file and line are not the point.
			std::vector<std::string> LogLines()
			{
				// Closing writes out what is still buffered, and it also ends the logging, so call
				// this only after the code under test has finished.
				SKSE::log::Close();
				std::vector<std::string> lines;
				std::istringstream text(testing::ReadText(_log));
				for (std::string line; std::getline(text, line);)
				{
					const auto tag = line.find("): [");
					// The tag starts three characters into the match: "): [ERROR] text" is cut to
					// "[ERROR] text". A line without the mark is kept whole, so it shows up in the
					// comparison.
					lines.push_back(tag == std::string::npos ? line : line.substr(tag + 3));
				}
				return lines;
			}

			std::unique_ptr<ModulePin> _pin;
			fs::path _log;
		};

		// What start-up does up to the natives. The host's code is written only once every step
		// that can fail before the commit has succeeded.
		const std::vector<std::string> kUpToTheTrampoline{"settings", "pin", "listener (pinned)",
		                                                  "trampoline"};
		const std::vector<std::string> kUpToTheHooks{"settings",
		                                             "pin",
		                                             "listener (pinned)",
		                                             "trampoline",
		                                             "face node code",
		                                             "hooks attached",
		                                             "byte patches",
		                                             "face node branch",
		                                             "hooks committed (pinned)"};

		std::vector<std::string> Then(std::vector<std::string> events,
		                              std::initializer_list<const char*> more)
		{
			events.insert(events.end(), more.begin(), more.end());
			return events;
		}

		const std::vector<std::string> kAllQueued =
		    Then(kUpToTheHooks, {"queue Visora_Settings (pinned)", "queue Ellowyn (pinned)"});

		struct FaultCase
		{
			const char* name;
			unsigned faults;
			bool result;
			std::vector<std::string> events; // everything start-up did, in order
			std::vector<std::string> log;

			// Without this, GoogleTest would print the raw bytes of the row in its messages.
			friend void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }
		};

		class StartupFault : public StartupTest, public ::testing::WithParamInterface<FaultCase>
		{
		};

		// The DLL is pinned once, before the first hand-over, whatever fails after it; a false
		// answer stops at its step and touches nothing that came before.
		TEST_P(StartupFault, PinsBeforeTheFirstHandOverAndUndoesNothing)
		{
			const auto& param = GetParam();
			g_game.faults = param.faults;

			// A row compares the answer, the exact order of the steps and the whole log, so an
			// additional step or line fails it too.
			EXPECT_EQ(Startup(kStandIns), param.result);

			EXPECT_EQ(g_events, param.events);
			EXPECT_TRUE(_pin->pinned());
			EXPECT_EQ(LogLines(), param.log);
		}

		INSTANTIATE_TEST_SUITE_P(
		    Cases, StartupFault,
		    ::testing::Values(
		        FaultCase{"NoFault", kNoFault, true, kAllQueued, {}},
		        FaultCase{"ListenerRefused",
		                  kListenerRefused,
		                  true,
		                  kAllQueued,
		                  {"[ERROR] Failed to register messaging listener for SKSE"}},
		        FaultCase{"NoTrampoline",
		                  kNoTrampoline,
		                  false,
		                  kUpToTheTrampoline,
		                  {"[FATAL ERROR] Couldn't allocate trampoline."}},
		        FaultCase{"ListenerRefusedThenNoTrampoline",
		                  kListenerRefused | kNoTrampoline,
		                  false,
		                  kUpToTheTrampoline,
		                  {"[ERROR] Failed to register messaging listener for SKSE",
		                   "[FATAL ERROR] Couldn't allocate trampoline."}},
		        FaultCase{"FaceNodeCodeFails",
		                  kFaceNodeCodeFails,
		                  false,
		                  Then(kUpToTheTrampoline, {"face node code"}),
		                  {"[FATAL ERROR] Couldn't patch the face node update; its host code is as it was."}},
		        FaultCase{"AttachFails",
		                  kAttachFails,
		                  false,
		                  Then(kUpToTheTrampoline, {"face node code", "hooks attached"}),
		                  {"[FATAL ERROR] Hooks were not attached."}},
		        FaultCase{"CommitFails",
		                  kCommitFails,
		                  false,
		                  kUpToTheHooks,
		                  {"[FATAL ERROR] Hooks were not attached."}},
		        FaultCase{"FirstNativesRefused",
		                  kFirstNativesRefused,
		                  false,
		                  Then(kUpToTheHooks, {"queue Visora_Settings (pinned)"}),
		                  {"[ERROR] Failed to register for papyrus interface",
		                   "[FATAL ERROR] Papyrus functions were not registered."}},
		        FaultCase{"SecondNativesRefused",
		                  kSecondNativesRefused,
		                  false,
		                  kAllQueued,
		                  {"[ERROR] Failed to register for papyrus interface",
		                   "[FATAL ERROR] Papyrus functions were not registered."}},
		        FaultCase{"VmAtLoad",
		                  kVmAtLoad,
		                  true,
		                  Then(kUpToTheHooks, {"bind Visora_Settings (pinned)", "bind Ellowyn (pinned)"}),
		                  {}}),
		    [](const auto& testCase) { return std::string(testCase.param.name); });

		// Nothing better can be done than to say so: start-up goes on, and only a false answer then
		// leaves the game calling into an unloaded DLL.
		TEST_F(StartupTest, ARefusedPinIsLoggedOnceAndStartUpGoesOn)
		{
			// Any value but 0 means the pin was refused.
			g_game.pinError = 5;

			EXPECT_TRUE(Startup(kStandIns));

			EXPECT_FALSE(_pin->pinned());
			EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "pin"), 1) << "the system is asked once";
			const auto log = LogLines();
			ASSERT_EQ(log.size(), 1u);
			// rfind from position 0 tests only the beginning, because the system's words after the
			// bracket depend on its language.
			EXPECT_EQ(log[0].rfind("[ERROR] Couldn't pin visora.dll in memory: Windows error 5 (", 0), 0u)
			    << log[0];
		}

		// --- SKSEPlugin_Load ----------------------------------------------------------------------------

		// A loader whose query interface hands out interfaces 1 to 6, or all but one.
		struct Loader
		{
			// 0 withholds nothing, as Query answers null for that number anyway.
			static inline std::uint32_t withheld = 0;
			// Static, so the addresses that Query gives out stay valid for the whole process, even
			// after the test that asked for them.
			static inline SKSE::VersionedInterface plain{1};
			static inline SKSE::MessagingInterface messaging{2, nullptr, nullptr, nullptr};
			static inline SKSE::PapyrusInterface papyrus{1, nullptr};

			static void* Query(std::uint32_t id)
			{
				// Static data members are enough here: Query is handed over as a plain function
				// pointer and has no object to ask.
				if (id == withheld || id < 1 || id > 6)
				{
					return nullptr;
				}
				// Number 2 is the Papyrus interface and 5 the messaging one. The remaining
				// numbers, 1, 3, 4 and 6, share the plain one.
				return id == 2   ? static_cast<void*>(&papyrus)
				       : id == 5 ? static_cast<void*>(&messaging)
				                 : &plain;
			}
			static SKSE::PluginHandle Handle() { return 3; }

			static SKSE::LoadInterface Interface()
			{
				return SKSE::LoadInterface{0x02001170, 0x01050610, 0, 0, &Query, &Handle, nullptr, nullptr};
			}
		};

		// In this order: the kit takes the loader's interfaces once per process.
		TEST_F(StartupTest, AWithheldInterfaceEndsTheLoadBeforeStartUpWithTheDllUnpinned)
		{
			Loader::withheld = 5;
			const auto loader = Loader::Interface();

			EXPECT_FALSE(Load(&loader, kStandIns));

			// Not even the settings step ran, so the load ended before the first step of start-up.
			EXPECT_EQ(g_events, std::vector<std::string>{}) << "start-up ran";
			EXPECT_FALSE(_pin->pinned());
			// The member is static, so later tests would otherwise meet the same missing
			// interface.
			Loader::withheld = 0;
		}

		struct ThrowCase
		{
			const char* name;
			// The event text as recorded, with the suffix for hand-overs.
			const char* step;
			Throw throws;

			friend void PrintTo(const ThrowCase& row, std::ostream* out) { *out << row.name; }
		};

		class LoadThrows : public StartupTest, public ::testing::WithParamInterface<ThrowCase>
		{
		};

		// The exception stops start-up where it was thrown and becomes the load's false answer.
		TEST_P(LoadThrows, AnswersFalseAfterOneLineNamingTheEntryPointAndTheException)
		{
			const auto& param = GetParam();
			g_game.throwingStep = param.step;
			g_game.throws = param.throws;
			const auto loader = Loader::Interface();

			EXPECT_FALSE(Load(&loader, kStandIns));

			// The events before it may have happened and stay done; what counts is that none
			// follows.
			EXPECT_EQ(g_events.back(), param.step) << "start-up went on past the throwing step";
			// Exactly one line: the guard reports the exception and start-up adds nothing of its
			// own.
			EXPECT_EQ(LogLines(), std::vector<std::string>{"[FATAL ERROR] SKSEPlugin_Load failed: " +
			                                               WhatOf(param.throws)});
		}

		INSTANTIATE_TEST_SUITE_P(
		    Cases, LoadThrows,
		    ::testing::Values(
		        ThrowCase{"AllocationFailureInTheSettings", "settings", Throw::BadAlloc},
		        ThrowCase{"SystemErrorWithTheHooksLive", "hooks committed (pinned)", Throw::SystemError},
		        ThrowCase{"NotAStdExceptionAtTheNatives", "queue Ellowyn (pinned)", Throw::NotAStdException}),
		    [](const auto& testCase) { return std::string(testCase.param.name); });

		// SKSEPlugin_Query's work runs under the same guard; its answer passes through.
		TEST_F(StartupTest, TheQuerysGuardPassesTheAnswerThroughAndNamesTheQueryWhenItThrows)
		{
			EXPECT_TRUE(GuardEntryPoint("SKSEPlugin_Query", [] { return true; }));
			// A false answer is not an exception, so it is passed on without a log line.
			EXPECT_FALSE(GuardEntryPoint("SKSEPlugin_Query", [] { return false; }));
			EXPECT_FALSE(GuardEntryPoint("SKSEPlugin_Query",
			                             []() -> bool
			                             {
				                             Raise(Throw::BadAlloc);
				                             return true;
			                             }));
			// Three guarded calls leave one line, the one for the call that threw.
			EXPECT_EQ(LogLines(),
			          std::vector<std::string>{"[FATAL ERROR] SKSEPlugin_Query failed: std::bad_alloc"});
		}
	} // namespace
} // namespace Visora
