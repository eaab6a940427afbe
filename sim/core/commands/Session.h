#pragma once

// The simulator's commands: one per line, from a script or standard input. Each topic's commands
// live in their own file (commands/*Commands.cpp); the session finds a line's command among them.

#include <filesystem>
#include <string>
#include <string_view>

#include "CommandSupport.h"

namespace sim
{
	struct CommandResult
	{
		enum class Kind
		{
			Ok,
			Failed,
			Quit,
		};
		Kind kind = Kind::Ok;
		std::string error; // for Failed: what went wrong
	};

	class Session
	{
	public:
		// Relative paths in commands are taken from `startFolder`, the folder the simulator was
		// started from; everything else from the current folder, which is the game's.
		explicit Session(std::filesystem::path startFolder);
		Session(const Session&) = delete;
		Session& operator=(const Session&) = delete;
		~Session();

		// Runs one line: a command, a comment ("#" first) or nothing.
		CommandResult Execute(std::string_view line);

		// The commands with what each does, grouped by topic, for `help` and `--help`.
		static void PrintCommands();

	private:
		commands::SessionState _state;
	};
} // namespace sim
