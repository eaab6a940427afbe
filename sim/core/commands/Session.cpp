/*
 * Finds the command that a line names in the topic groups, runs it on the session's one state, and
 * prints the help from the same tables. Game crashes and standard exceptions come back as a Failed
 * result, so the caller decides whether to go on. What a command changed before it threw stays
 * changed.
 */
#include "Session.h"

#include <array>
#include <exception>

#include "CrashGuard.h"
#include "Output.h"

namespace sim
{
	namespace
	{
		std::array<commands::CommandGroup, 7> Groups()
		{
			return {commands::GeneralCommands(),  commands::LoadingCommands(), commands::FaceCommands(),
			        commands::SettingsCommands(), commands::ConsoleCommands(), commands::ScriptCommands(),
			        commands::MenuCommands()};
		}

		void PrintCommand(const commands::Command& command)
		{
			constexpr std::size_t kHelpColumn = 24;
			constexpr std::size_t kWidth = 100;
			std::string line = "  " + std::string(command.usage);
			// A usage of 22 characters or more leaves no gap before the help column, so it gets a
			// line of its own.
			if (line.size() >= kHelpColumn)
			{
				PrintLine("%s", line.c_str());
				line.clear();
			}
			line.resize(kHelpColumn, ' ');
			// The description wraps at word boundaries below its own column.
			std::string_view words = command.help;
			while (!words.empty())
			{
				const auto [word, rest] = commands::FirstWord(words);
				// The 1 is the space before the word: at 94 characters a word of 5 still fits (94
				// + 1 + 5 = 100), one of 6 wraps. The first test keeps an overlong word from
				// leaving an empty line above it.
				if (line.size() > kHelpColumn && line.size() + 1 + word.size() > kWidth)
				{
					PrintLine("%s", line.c_str());
					line.assign(kHelpColumn, ' ');
				}
				line += (line.size() > kHelpColumn ? " " : "") + std::string(word);
				words = rest;
			}
			PrintLine("%s", line.c_str());
		}
	} // namespace

	Session::Session(std::filesystem::path startFolder)
	{
		_state.startFolder = std::move(startFolder);
	}

	Session::~Session() = default;

	void Session::PrintCommands()
	{
		PrintLine("Commands (one per line; a line starting with # is a comment; names ignore letter case):");
		for (const commands::CommandGroup& group : Groups())
		{
			PrintLine("%s", "");
			PrintLine("%s:", group.heading);
			for (const commands::Command& command : group.commands)
			{
				PrintCommand(command);
			}
		}
	}

	CommandResult Session::Execute(std::string_view line)
	{
		const auto [word, args] = commands::FirstWord(line);
		if (word.empty() || word.front() == '#')
		{
			return {};
		}
		const std::string name = commands::Lower(word);
		for (const commands::CommandGroup& group : Groups())
		{
			for (const commands::Command& command : group.commands)
			{
				if (name != command.name)
				{
					continue;
				}
				// A null function marks the command that ends the session; calling it would crash.
				if (command.run == nullptr)
				{
					return {CommandResult::Kind::Quit, {}};
				}
				try
				{
					command.run(_state, args);
					return {};
				}
				catch (const crash::GameCrash& crash)
				{
					PrintLine("%s", crash::CrashLine(crash).c_str());
					return {CommandResult::Kind::Failed,
					        std::string(command.name) + ": the game would have crashed here (see above)"};
				}
				catch (const std::exception& e)
				{
					return {CommandResult::Kind::Failed, std::string(command.name) + ": " + e.what()};
				}
			}
		}
		return {CommandResult::Kind::Failed, "unknown command \"" + std::string(word) + "\" (see help)"};
	}
} // namespace sim
