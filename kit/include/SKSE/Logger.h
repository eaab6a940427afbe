#pragma once

#include <cstdarg>
#include <filesystem>
#include <string_view>

// The kit's log: one text file, one line per message, "file(line): [TAG] message".
namespace SKSE::log
{
	enum class Level : int
	{
		Debug = 0,
		Verbose = 1,
		Message = 2,
		Warning = 3,
		Error = 4,
		FatalError = 5,
		Papyrus = 6,
		Trampoline = 7,
	};

	enum class KnownFolder
	{
		Documents,
	};

	// Opens the log at `relativePath` (starting with a backslash, Windows style) below a known
	// folder, creating the missing folders and truncating an earlier file. Without the folder no
	// file is opened and later lines are dropped. Returns whether a file is open.
	bool OpenRelative(KnownFolder folder, std::string_view relativePath);
	bool OpenFile(const std::filesystem::path& path);
	void Close();

	// The full path of `relativePath` below `folder`, or an empty path when the folder is unknown.
	std::filesystem::path KnownFolderPath(KnownFolder folder, std::string_view relativePath);

	void SetPrintThreshold(Level level);
	void SetFlushThreshold(Level level);
	void SetLevelTags(bool enabled);

	// Writes one line; `file` is the source file as the build names it.
	void Write(const char* file, int line, Level level, const char* format, ...)
	    __attribute__((format(gnu_printf, 4, 5)));
	void WriteV(const char* file, int line, Level level, const char* format, std::va_list args);

	std::string_view LevelTag(Level level);
} // namespace SKSE::log

#define SKSE_LOG(level, ...) ::SKSE::log::Write(__FILE__, __LINE__, ::SKSE::log::Level::level, __VA_ARGS__)
