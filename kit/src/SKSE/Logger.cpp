/*
 * Writes formatted log lines to one process-wide file. OpenRelative turns a known folder and a
 * Windows-style path into a full path for OpenFile, which replaces the file currently open. Write
 * forwards to WriteV, which filters by level, formats the message, then takes the lock to print
 * and perhaps flush. With no file open, messages are dropped silently.
 */
#include "SKSE/Logger.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "KnownFolder.h"

namespace SKSE::log
{
	namespace
	{
		struct LogState
		{
			std::mutex lock;
			std::FILE* file = nullptr;
			Level printThreshold = Level::Message;
			Level flushThreshold = Level::Error;
			bool levelTags = false;

			~LogState()
			{
				if (file)
				{
					std::fclose(file);
				}
			}
		};

		LogState& State()
		{
			static LogState state;
			return state;
		}

		// Indexed by the numeric value of Level, so the order here must follow the enumerators.
		constexpr std::array<std::string_view, 8> kLevelTags{"[DEBUG] ",   "[VERBOSE] ",   "[MESSAGE] ",
		                                                     "[WARNING] ", "[ERROR] ",     "[FATAL ERROR] ",
		                                                     "[PAPYRUS] ", "[TRAMPOLINE] "};

		std::filesystem::path FromWindowsRelative(std::string_view relativePath)
		{
			std::string relative(relativePath);
			for (auto& c : relative)
			{
				if (c == '\\')
				{
					c = '/';
				}
			}
			// Leading separators are removed because joining an absolute path with operator/ would
			// discard the base folder. \"\\\\Logs\\\\a.log\" becomes \"Logs/a.log\".
			while (!relative.empty() && relative.front() == '/')
			{
				relative.erase(relative.begin());
			}
			return std::filesystem::path(relative);
		}
	} // namespace

	std::string_view LevelTag(Level level)
	{
		const auto index = static_cast<std::size_t>(level);
		return index < kLevelTags.size() ? kLevelTags[index] : std::string_view{};
	}

	std::filesystem::path KnownFolderPath(KnownFolder folder, std::string_view relativePath)
	{
		auto base = detail::KnownFolderLocation(folder);
		// Without this test an unknown folder would yield a path relative to the working
		// directory.
		if (base.empty())
		{
			return {};
		}
		return base / FromWindowsRelative(relativePath);
	}

	bool OpenRelative(KnownFolder folder, std::string_view relativePath)
	{
		const auto path = KnownFolderPath(folder, relativePath);
		if (path.empty())
		{
			return false;
		}
		return OpenFile(path);
	}

	bool OpenFile(const std::filesystem::path& path)
	{
		std::error_code ignored;
		// An error here is ignored because a missing folder makes the open below fail, and that is
		// what the caller is told.
		std::filesystem::create_directories(path.parent_path(), ignored);

		auto& state = State();
		const std::lock_guard guard(state.lock);
		// The old file is closed even if the new one then fails to open; in that case logging
		// stops.
		if (state.file)
		{
			std::fclose(state.file);
		}
		// Text mode: lines end the way the platform's own text files end them.
		state.file = detail::OpenForWriting(path);
		return state.file != nullptr;
	}

	void Close()
	{
		auto& state = State();
		const std::lock_guard guard(state.lock);
		if (state.file)
		{
			std::fclose(state.file);
			state.file = nullptr;
		}
	}

	void SetPrintThreshold(Level level)
	{
		State().printThreshold = level;
	}
	void SetFlushThreshold(Level level)
	{
		State().flushThreshold = level;
	}
	void SetLevelTags(bool enabled)
	{
		State().levelTags = enabled;
	}

	void WriteV(const char* file, int line, Level level, const char* format, std::va_list args)
	{
		auto& state = State();
		if (level < state.printThreshold)
		{
			return;
		}

		// Measuring consumes a va_list, so it works on a copy and args stays usable for the real
		// formatting.
		std::va_list measure;
		va_copy(measure, args);
		const int length = std::vsnprintf(nullptr, 0, format, measure);
		va_end(measure);
		// One more than the length leaves room for the terminator: a 5-character message gets 6
		// bytes. An empty message or a formatting error leaves an empty string, and the line is
		// still written.
		std::vector<char> text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
		if (length > 0)
		{
			std::vsnprintf(text.data(), text.size(), format, args);
		}

		const std::lock_guard guard(state.lock);
		if (!state.file)
		{
			return;
		}
		const auto tag = state.levelTags ? LevelTag(level) : std::string_view{};
		// The tag is a string_view, so its length is passed explicitly; with tags off the length
		// is 0 and nothing is printed for it.
		std::fprintf(state.file, "%s(%d): %.*s%s\n", file, line, static_cast<int>(tag.size()), tag.data(),
		             text.data());
		if (level >= state.flushThreshold)
		{
			std::fflush(state.file);
		}
	}

	void Write(const char* file, int line, Level level, const char* format, ...)
	{
		std::va_list args;
		va_start(args, format);
		WriteV(file, line, level, format, args);
		va_end(args);
	}
} // namespace SKSE::log
