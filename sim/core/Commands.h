#pragma once

// The simulator's commands: one per line, from a script or standard input.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "HostDatabase.h"
#include "Loader.h"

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

		// The list of commands with what each does, for `help` and `--help`.
		static void PrintCommands();

	private:
		void Help(std::string_view args);
		void Echo(std::string_view args);
		void Editor(std::string_view args);
		void Withhold(std::string_view args);
		void Iddb(std::string_view args);
		void Debug(std::string_view args);
		void Load(std::string_view args);
		void Log(std::string_view args);
		void Documents(std::string_view args);
		void ListActors(std::string_view args);
		void Select(std::string_view args);
		void Face(std::string_view args);
		void Items(std::string_view args);
		void Dispatch(std::string_view args);
		void Patches(std::string_view args);
		void Trampoline(std::string_view args);
		void NearMemory(std::string_view args);
		void Call(std::string_view args);
		void Frames(std::string_view args);
		void Look(std::string_view args);
		void FaceSet(std::string_view args);
		void Trace(std::string_view args);
		void Plot(std::string_view args);
		void FaceUpdateSwitch(std::string_view args);
		void Listeners(std::string_view args);
		void Ini(std::string_view args);
		void HostSettings(std::string_view args);

		void RequireBeforeLoad() const;

		struct Command
		{
			const char* name;
			const char* usage;
			const char* help;
			void (Session::*run)(std::string_view args);
		};
		static const Command kCommands[];

		std::filesystem::path _startFolder;
		loader::LoaderOptions _loaderOptions;
		DatabaseChoice _database;
		std::unique_ptr<loader::Loader> _loader;
		bool _trace = false;
	};
} // namespace sim
