#pragma once

// What every group of the simulator's commands shares: the session's state, the shape of a command
// table, and the small parsing helpers. Each group lives in its own file (commands/*Commands.cpp)
// with its own table; Session.cpp dispatches to them and prints the help.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "HostDatabase.h"
#include "Loader.h"
#include "ScriptDeclarations.h"

namespace sim
{
	class Actor;
}

namespace sim::commands
{
	inline constexpr const char* kPluginFolder = "Data/SKSE/Plugins";

	// A command that cannot do what it was asked; the message says why.
	class CommandError : public std::runtime_error
	{
	public:
		using std::runtime_error::runtime_error;
	};

	// What the commands of one session change and read.
	struct SessionState
	{
		std::filesystem::path startFolder; // relative paths in commands are taken from here
		loader::LoaderOptions loaderOptions;
		DatabaseChoice database;
		std::unique_ptr<loader::Loader> loader; // set by load
		bool trace = false;
		bool vmAtLoad = false;           // load makes the script VM before the plug-ins load
		bool vmWithoutActorType = false; // the script VM has no object type for actors
		// Where the script VM reads its compiled scripts, and how its lines name the folder; no
		// folder: it reads none.
		std::optional<std::filesystem::path> scriptFolder = std::filesystem::path(vm::kScriptFolder);
		std::string scriptFolderShown = vm::kScriptFolder;

		// Throws when the plug-ins are loaded already.
		void RequireBeforeLoad() const;
	};

	struct Command
	{
		const char* name;
		const char* usage;
		const char* help;
		void (*run)(SessionState& session, std::string_view args); // null: quit
	};

	// The commands of one topic, listed in help under `heading`.
	struct CommandGroup
	{
		const char* heading;
		std::span<const Command> commands;
	};

	// The groups, in the order help lists them.
	CommandGroup GeneralCommands();  // help, echo, quit
	CommandGroup LoadingCommands();  // switches before load, load, messages, host code, faults
	CommandGroup FaceCommands();     // actors, face records, frames, traces
	CommandGroup SettingsCommands(); // the plug-in's INI file and the host's settings block
	CommandGroup ConsoleCommands();  // the game's console
	CommandGroup ScriptCommands();   // the script VM, its natives, handles and the host heap
	CommandGroup MenuCommands();     // SkyUI's Mod Configuration Menu, with the stand-in config base

	// Makes the host's script VM, reports it, gives it the compiled scripts of the session's script
	// folder, and hands it to the loader when there is one, which calls the Papyrus registrations it
	// kept. Throws when the VM exists already.
	void CreateScriptVM(SessionState& session);

	std::string_view Trim(std::string_view text);

	// Splits "word rest" into the word and the trimmed rest.
	std::pair<std::string_view, std::string_view> FirstWord(std::string_view text);

	std::string Lower(std::string_view text);

	// A decimal number; `what` names it in the error.
	std::uint64_t ParseUnsigned(std::string_view text, const char* what);

	bool ParseOnOff(std::string_view text);

	// The actor named `name` (any letter case); throws naming the choice when there is none.
	Actor& ActorNamed(std::string_view name);

	// Prints a text file line by line after "COMMAND| ", its line ends taken off, or says it is
	// not there.
	void PrintTextFile(const char* command, const std::filesystem::path& path, const char* shown);
} // namespace sim::commands
