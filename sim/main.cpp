// SkyrimSE.exe, the host simulator: the game and its script extender for the plug-in, driven by
// commands from a script file or standard input.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Output.h"
#include "commands/Session.h"

namespace
{
	void PrintUsage()
	{
		sim::PrintLine("Usage: SkyrimSE.exe [SCRIPT]");
		sim::PrintLine("       SkyrimSE.exe --help");
		sim::PrintLine("%s", "");
		sim::PrintLine(
		    "The Skyrim Special Edition 1.5.97 host simulator: it plays the game and its script extender");
		sim::PrintLine(
		    "for the plug-ins in Data/SKSE/Plugins beside it. It runs the commands of SCRIPT, or else of");
		sim::PrintLine(
		    "standard input (with a prompt on a console). It works in its own folder; relative paths in");
		sim::PrintLine("commands are taken from the folder it was started from.");
		sim::PrintLine("%s", "");
		sim::PrintLine(
		    "The game's console runs the face command mfg on the selected reference, or on the actor named");
		sim::PrintLine("before a dot; the console command types a line there, for example:");
		sim::PrintLine("  select Lydia");
		sim::PrintLine("  console mfg info");
		sim::PrintLine("  console Lydia.mfg modifier 3 50");
		sim::PrintLine("%s", "");
		sim::Session::PrintCommands();
		sim::PrintLine("%s", "");
		sim::PrintLine(
		    "Exit code: 0 when every command ran, 1 at the first unknown or failing command (it says");
		sim::PrintLine("which line), 2 for a wrong command line.");
	}

	// The game runs from its own folder, and the plug-in opens its files relative to it.
	bool EnterOwnFolder()
	{
		std::vector<wchar_t> path(32768);
		const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
		if (length == 0 || length >= path.size())
		{
			return false;
		}
		std::error_code error;
		std::filesystem::current_path(std::filesystem::path(path.data()).parent_path(), error);
		return !error;
	}
} // namespace

int main(int argc, char** argv)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?"))
	{
		PrintUsage();
		return 0;
	}
	if (args.size() > 1 || (args.size() == 1 && args[0].starts_with("-")))
	{
		sim::PrintError("unexpected command line; SkyrimSE.exe --help says how to run it");
		return 2;
	}

	const std::filesystem::path startFolder = std::filesystem::current_path();
	if (!EnterOwnFolder())
	{
		sim::PrintError("cannot change to the simulator's own folder");
		return 1;
	}

	std::ifstream script;
	std::istream* input = &std::cin;
	std::string source = "standard input";
	if (!args.empty())
	{
		// Binary: in text mode a 0x1A byte would end the script where it stands.
		script.open(startFolder / args[0], std::ios::binary);
		if (!script)
		{
			sim::PrintError("cannot open the script %s", args[0].c_str());
			return 1;
		}
		input = &script;
		source = args[0];
	}
	const bool interactive = args.empty() && _isatty(_fileno(stdin));
	if (args.empty() && !interactive)
	{
		_setmode(_fileno(stdin), _O_BINARY);
	}

	sim::Session session(startFolder);
	bool anyFailed = false;
	std::string line;
	for (int lineNumber = 1;; ++lineNumber)
	{
		if (interactive)
		{
			std::fputs("> ", stdout);
			std::fflush(stdout);
		}
		if (!std::getline(*input, line))
		{
			break;
		}
		// A CR LF line end is one line end, as text mode reads it.
		if (!line.empty() && line.back() == '\r')
		{
			line.pop_back();
		}
		const sim::CommandResult result = session.Execute(line);
		if (result.kind == sim::CommandResult::Kind::Quit)
		{
			break;
		}
		if (result.kind == sim::CommandResult::Kind::Failed)
		{
			sim::PrintError("%s line %d: %s", source.c_str(), lineNumber, result.error.c_str());
			anyFailed = true;
			// A person at the console may retype the line; a script stops at its first fault.
			if (!interactive)
			{
				return 1;
			}
		}
	}
	return anyFailed ? 1 : 0;
}
