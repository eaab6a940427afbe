/*
 * Holds the help text and the two ways it is shown: on standard output when asked for, and on
 * standard error below the problem when the command line is wrong. Run chooses between them.
 */
#include <cstdio>

#include "ExitStatus.h"

namespace Visora::Check
{
	namespace
	{
		// One literal for both uses, so the help can't differ between them. It has to be kept in
		// step with the options Run accepts and the files the checks look at.
		constexpr const char* kUsage =
		    "Usage: visora-check [GAME_FOLDER]\n"
		    "       visora-check --ids FILE [ID...]\n"
		    "       visora-check --help\n"
		    "\n"
		    "Checks the game folder GAME_FOLDER (by default the current folder, where SkyrimSE.exe is):\n"
		    "the script extender's skse64_loader.exe and skse64_1_5_97.dll beside SkyrimSE.exe, Visora's\n"
		    "Data\\SKSE\\Plugins\\visora.dll, whether the plug-in finds an ID database that fits\n"
		    "SkyrimSE.exe, its compiled scripts in Data\\Scripts, its settings menu's Data\\Visora.esp, and\n"
		    "what it reads from Data\\SKSE\\Plugins\\visora.ini, line by line, and whether a script's save\n"
		    "would write it. It prints one line per problem, with what to do, a note where SkyUI, which\n"
		    "shows the menu, is missing (Data\\SkyUI_SE.esp), then a summary.\n"
		    "\n"
		    "--ids reads the ID database FILE, prints its header, then one line per ID: the offset from the\n"
		    "module's base that the database gives for it, or MISSING. Without IDs it looks up every ID the\n"
		    "plug-in uses, each with its name. IDs are decimal numbers.\n"
		    "\n"
		    "Exit status: 0 everything fits, 1 problems found (with --ids: some ID is missing), 2 a file\n"
		    "cannot be read or is broken, there is no such game folder or no SkyrimSE.exe in it, or the\n"
		    "command line is wrong.\n";

	} // namespace

	void PrintUsage()
	{
		std::fputs(kUsage, stdout);
	}

	// Returns the exit status so that Run can pass it straight on. The problem may quote the
	// player's own argument, so it is printed through %s and a percent sign in it stays plain
	// text.
	int BadCommandLine(const std::string& problem)
	{
		std::fprintf(stderr, "visora-check: %s\n\n%s", problem.c_str(), kUsage);
		return kCannotRead;
	}
} // namespace Visora::Check
