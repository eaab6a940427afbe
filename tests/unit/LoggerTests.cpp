/*
 * Exercises the file logger through real files, each test in a temporary folder of its own, and
 * checks what ends up on disk. The logger's open file, thresholds and tag switch are shared by the
 * whole process, so the fixture sets the thresholds and tags before each test and closes the file
 * after it. Tests may therefore change these settings without putting them back.
 */
#include <gtest/gtest.h>

#include "TextFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "SKSE/Logger.h"

namespace
{
	namespace fs = std::filesystem;
	using SKSE::log::Level;

	using Visora::testing::ReadText;

	class LoggerTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			_root = fs::temp_directory_path() /
			        ("visora-logger-" +
			         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
			// Clears what an interrupted earlier run may have left under the same test name.
			fs::remove_all(_root);
			// None of the folders on this path is created here, so opening the log has to make
			// them.
			_path = _root / "My Games" / "SKSE" / "visora.log";
			SKSE::log::SetPrintThreshold(Level::Debug);
			SKSE::log::SetFlushThreshold(Level::Debug);
			SKSE::log::SetLevelTags(true);
		}

		void TearDown() override
		{
			// The log is closed before its folder goes, since Windows may refuse to delete an open
			// file.
			SKSE::log::Close();
			fs::remove_all(_root);
		}

		fs::path _root;
		fs::path _path;
	};

	TEST_F(LoggerTest, CreatesMissingFoldersAndTruncatesAnOldLog)
	{
		fs::create_directories(_path.parent_path());
		std::ofstream(_path) << "an old session's line\n";

		ASSERT_TRUE(SKSE::log::OpenFile(_path));
		SKSE::log::Write("src/a.cpp", 7, Level::Message, "new");
		EXPECT_EQ(ReadText(_path), "src/a.cpp(7): [MESSAGE] new\n");

		// The second half starts with no folders at all, where the first had an old log to empty.
		SKSE::log::Close();
		fs::remove_all(_root);
		ASSERT_TRUE(SKSE::log::OpenFile(_path));
		EXPECT_TRUE(fs::exists(_path));
	}

	TEST_F(LoggerTest, EveryLevelHasItsTagAndEveryLineIsOnDiskAtOnce)
	{
		ASSERT_TRUE(SKSE::log::OpenFile(_path));
		const std::pair<Level, const char*> levels[] = {
		    {Level::Debug, "[DEBUG] "},     {Level::Verbose, "[VERBOSE] "},
		    {Level::Message, "[MESSAGE] "}, {Level::Warning, "[WARNING] "},
		    {Level::Error, "[ERROR] "},     {Level::FatalError, "[FATAL ERROR] "},
		    {Level::Papyrus, "[PAPYRUS] "}, {Level::Trampoline, "[TRAMPOLINE] "},
		};
		// Grows by one line a round, so each comparison also shows that the earlier lines are
		// still there. The first line is "src/x/y.cpp(1): [DEBUG] value 10".
		std::string expected;
		int line = 1;
		for (const auto& [level, tag] : levels)
		{
			SKSE::log::Write("src/x/y.cpp", line, level, "%s %d", "value", line * 10);
			expected += "src/x/y.cpp(" + std::to_string(line) + "): " + tag + "value " +
			            std::to_string(line * 10) + "\n";
			// Read while the log is still open: flushed with each line.
			EXPECT_EQ(ReadText(_path), expected);
			++line;
		}
	}

	TEST_F(LoggerTest, AMessageEndingInALineBreakLeavesAnEmptyLine)
	{
		ASSERT_TRUE(SKSE::log::OpenFile(_path));
		// The logger ends each line itself, so a break in the message makes two in the file.
		SKSE::log::Write("src/main/main.cpp", 3, Level::FatalError,
		                 "Loaded in editor, marking as incompatible!\n");
		EXPECT_EQ(ReadText(_path),
		          "src/main/main.cpp(3): [FATAL ERROR] Loaded in editor, marking as incompatible!\n\n");
	}

	TEST_F(LoggerTest, PrintThresholdDropsLowerLevelsAndTagsCanBeOff)
	{
		ASSERT_TRUE(SKSE::log::OpenFile(_path));
		SKSE::log::SetPrintThreshold(Level::Warning);
		SKSE::log::SetLevelTags(false);
		// Message ranks below the Warning threshold and is dropped; a line exactly at the
		// threshold is kept.
		SKSE::log::Write("f.cpp", 1, Level::Message, "dropped");
		SKSE::log::Write("f.cpp", 2, Level::Warning, "kept");
		SKSE::log::Close();
		EXPECT_EQ(ReadText(_path), "f.cpp(2): kept\n");
	}

	TEST_F(LoggerTest, LinesWithoutAnOpenFileAreDropped)
	{
		SKSE::log::Close();
		SKSE::log::Write("f.cpp", 1, Level::FatalError, "nowhere");
		EXPECT_FALSE(fs::exists(_path));
	}
} // namespace
