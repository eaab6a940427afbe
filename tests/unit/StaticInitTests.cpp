/*
 * Tries static initialisation and its exception guard against faked hosts and reads back what they
 * log. The fixture picks a log path and deletes the file there; a host test then installs a module
 * and perhaps an ID database, calls InitializeStatics, and compares its answer and the log text.
 * The installed host is shared state, so TearDown takes it away again. The guard tests need no
 * host: they pass lambdas that throw or answer, and look at the same log.
 */
#include <gtest/gtest.h>

#include "TextFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "FakeHost.h"
#include "IdDatabaseWriter.h"
#include "SKSE/Logger.h"
#include "Visora/EntryGuard.h"
#include "Visora/Plugin.h"
#include "Visora/StaticInit.h"
#include "console/FaceCommand.h"

namespace Visora
{
	namespace
	{
		namespace fs = std::filesystem;

		// Only the address matters: the fake database gives it out for the handler's ID, and the
		// test expects to find it in g_hostFaceCommandHandler.
		void HostFaceCommandHandler() {}

		class StaticInitTest : public ::testing::Test
		{
		protected:
			void SetUp() override
			{
#ifndef _WIN32
				// Natively the Documents folder follows XDG_DOCUMENTS_DIR; keep the log out of $HOME.
				_documents = fs::temp_directory_path() / "visora-static-init-documents";
				::setenv("XDG_DOCUMENTS_DIR", _documents.c_str(), 1);
#endif
				// Asked for after the variable is set, because natively the answer depends on it.
				// The old file has to go: tests count lines and take a missing file as proof that
				// nothing was logged.
				_log = SKSE::log::KnownFolderPath(SKSE::log::KnownFolder::Documents, kLogRelativePath);
				fs::remove(_log);
			}

			void TearDown() override
			{
				// No module and no database, so the host of one test does not reach the next.
				REL::testing::InstallHost(std::nullopt, std::nullopt);
#ifndef _WIN32
				fs::remove_all(_documents);
				::unsetenv("XDG_DOCUMENTS_DIR");
#endif
			}

			std::string Log() const
			{
				// Read anew at each call, so a test can look again after a second refusal. A file
				// that does not exist gives empty text, in which no expected line is found.
				return testing::ReadText(_log);
			}

			// Stays empty on Windows, where SetUp redirects nothing.
			fs::path _documents;
			fs::path _log;
		};

		TEST_F(StaticInitTest, ResolvesTheHostFaceCommandHandlerWhenEveryHostIdIsThere)
		{
			testing::InstallFakeHost(
			    {{HostIds::FaceCommandHandler, testing::AddressOf(&HostFaceCommandHandler)}});
			ASSERT_TRUE(InitializeStatics());
			EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_hostFaceCommandHandler),
			          testing::AddressOf(&HostFaceCommandHandler));
			EXPECT_FALSE(fs::exists(_log)) << "nothing is logged before the query opens the log";
		}

		TEST_F(StaticInitTest, AHostWithoutAProductVersionCannotNameItsDatabase)
		{
			// The headline is the same as for a missing database file, so only the second line,
			// about the product version, shows that this cause was found.
			auto module = testing::FakeModule();
			module.version.reset();
			REL::testing::InstallHost(module, std::nullopt);

			EXPECT_FALSE(InitializeStatics());
			const auto log = Log();
			EXPECT_NE(log.find("[FATAL ERROR] Failed to load ID database!\n"), std::string::npos) << log;
			EXPECT_NE(log.find("cannot read the product version of SkyrimSE.exe"), std::string::npos) << log;
		}

		// One way for InitializeStatics to fail. With a module but no database given, the library
		// looks for the file on disk, as the path in that row's detail shows. missingId counts
		// only with hasDatabase; the 0 in the other rows is not used.
		struct FailureCase
		{
			const char* name;
			bool hasModule;
			bool hasDatabase;
			std::uint64_t missingId;
			const char* headline;
			const char* detail;
		};

		class StaticInitFailure : public StaticInitTest, public ::testing::WithParamInterface<FailureCase>
		{
		};

		// Each failure keeps the library from loading and tells the player in the log.
		TEST_P(StaticInitFailure, RefusesAndWritesTheReasonToTheLog)
		{
			const auto& param = GetParam();
			REL::testing::InstallHost(
			    param.hasModule ? std::optional(testing::FakeModule()) : std::nullopt,
			    param.hasDatabase ? std::optional(testing::FakeDatabase({}, param.missingId)) : std::nullopt);

			EXPECT_FALSE(InitializeStatics());

			const auto log = Log();
			// The line break after the headline makes sure that the line ends there; the detail
			// may stand anywhere in the log.
			EXPECT_NE(log.find(std::string("[FATAL ERROR] ") + param.headline + "\n"), std::string::npos)
			    << log;
			EXPECT_NE(log.find(param.detail), std::string::npos) << log;
		}

		INSTANTIATE_TEST_SUITE_P(
		    Cases, StaticInitFailure,
		    ::testing::Values(FailureCase{"NoHostModule", false, false, 0, "Failed to get handle to module!",
		                                  "SkyrimSE.exe is not loaded"},
		                      FailureCase{"NoDatabaseFile", true, false, 0, "Failed to load ID database!",
		                                  "Data/SKSE/Plugins/version-1-5-97-0.bin"},
		                      FailureCase{"DatabaseLacksAnId", true, true, HostIds::FaceAnimationUpdate,
		                                  "Failed to load ID database!",
		                                  "does not hold ID 25983 (face animation update)"},
		                      FailureCase{"DatabaseLacksTheFirstId", true, true, HostIds::FaceCommandHandler,
		                                  "Failed to load ID database!", "does not hold ID 22542"}),
		    [](const auto& testCase) { return std::string(testCase.param.name); });

		// The module name is the database file's own text: a line break in it stays inside its line.
		TEST_F(StaticInitTest, TheDatabasesModuleNameCannotBreakTheLogLine)
		{
			const fs::path game = fs::temp_directory_path() / "visora-static-init-game";
			fs::remove_all(game);
			fs::create_directories(game / "Data/SKSE/Plugins");
			const fs::path previous = fs::current_path();
			// The database path is relative, so both WriteFile below and the library's search
			// depend on this folder being the current one.
			fs::current_path(game);
			sim::iddb::Header header;
			header.moduleName = "Skyrim\nsrc/Forged.cpp(1): [ERROR] FORGED";
			sim::iddb::WriteFile("Data/SKSE/Plugins/version-1-5-97-0.bin", header, {});
			REL::testing::InstallHost(testing::FakeModule(), std::nullopt);

			const bool initialized = InitializeStatics();
			// Left before it is removed, since Windows does not delete a process's current
			// directory.
			fs::current_path(previous);
			fs::remove_all(game);

			EXPECT_FALSE(initialized);
			const auto log = Log();
			EXPECT_NE(
			    log.find("was made for Skyrim\\x0Asrc/Forged.cpp(1): [ERROR] FORGED, not for SkyrimSE.exe\n"),
			    std::string::npos)
			    << log;
			// One line for the headline and one for the detail; a raw break from the module name
			// would make three.
			EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
		}

		// DllMain's guard: an exception out of static initialisation refuses the library as a missing
		// ID database does, with one line in the log that it opens for it.
		TEST_F(StaticInitTest, AnExceptionRefusesTheLibraryAfterOneLineInTheLog)
		{
			EXPECT_FALSE(GuardStaticInitialisation([]() -> bool { throw std::bad_alloc(); }));
			const auto log = Log();
			EXPECT_NE(log.find("): [FATAL ERROR] Static initialisation failed: std::bad_alloc\n"),
			          std::string::npos)
			    << log;
			EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

			// An int has no what(), so the guard has to log fixed words in its place.
			EXPECT_FALSE(GuardStaticInitialisation([]() -> bool { throw 7; }));
			EXPECT_NE(Log().find("[FATAL ERROR] Static initialisation failed: an exception that is not a "
			                     "std::exception\n"),
			          std::string::npos);

			// An exception's text may quote a file: it stays on the one line.
			EXPECT_FALSE(GuardStaticInitialisation(
			    []() -> bool { throw std::runtime_error("a\nsrc/Forged.cpp(1): [ERROR] FORGED"); }));
			EXPECT_NE(
			    Log().find("[FATAL ERROR] Static initialisation failed: a\\x0Asrc/Forged.cpp(1): [ERROR] "
			               "FORGED\n"),
			    std::string::npos)
			    << Log();
		}

		TEST_F(StaticInitTest, WithoutAnExceptionTheGuardPassesTheAnswerThroughAndLogsNothing)
		{
			EXPECT_TRUE(GuardStaticInitialisation([] { return true; }));
			// A plain false is an answer too, not a failure of the guard: it must not even create
			// the log file.
			EXPECT_FALSE(GuardStaticInitialisation([] { return false; }));
			EXPECT_FALSE(fs::exists(_log));
		}
	} // namespace
} // namespace Visora
