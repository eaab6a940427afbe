// The game's console: its selected reference, lines typed at it, and its console object.

#include "Actors.h"
#include "CommandSupport.h"
#include "HostConsole.h"
#include "HostItems.h"
#include "Output.h"

namespace sim::commands
{
	namespace
	{
		// Sets or clears the reference that later console lines may act on.
		void Select(SessionState&, std::string_view args)
		{
			// Tested before the actor lookup, so "none" in any letter case clears the selection
			// and is not searched for as a name.
			if (Lower(args) == "none")
			{
				host::SelectReference(nullptr);
				PrintLine("select: none");
				return;
			}
			// Throws for an unknown or empty name before anything is changed, so a failed select
			// keeps the earlier selection.
			Actor& actor = ActorNamed(args);
			host::SelectReference(&actor);
			PrintLine("select: %s", actor.name().c_str());
		}

		// A line the console cannot compile is the player's typing, not a fault of the script: the
		// console says so and the command succeeds.
		void Console(SessionState&, std::string_view args)
		{
			console::RunLine(args);
		}

		void ConsoleObject(SessionState&, std::string_view args)
		{
			// Parsed first, so a word other than on or off throws and leaves the console object as
			// it was.
			const bool on = ParseOnOff(args);
			console::SetConsoleObject(on);
			PrintLine("consoleobject: %s", on ? "on, 515064 points at the console" : "off, 515064 is null");
		}

		// Reports without changing anything: whether the object pointer is set at this moment, and
		// the counters kept by the host's handler.
		void ConsoleState(SessionState&, std::string_view args)
		{
			if (!args.empty())
			{
				throw CommandError("takes nothing");
			}
			const console::HostHandlerChecks& checks = console::Checks();
			PrintLine("consolestate: console object %s; host's own mfg handler: %u runs, %u with a face lock "
			          "held by the calling thread, %u with the cursor not put back",
			          host::g_consoleObject != nullptr ? "set" : "null", checks.runs, checks.lockHeldByCaller,
			          checks.cursorNotPutBack);
		}

		// Each row fills Command in its field order: name, usage, help text, function. A new
		// command needs just a row here and a function with the same signature.
		constexpr Command kCommands[] = {
		    {"select", "select NAME|none",
		     "set the console's selected reference (519394, a reference handle: the actor's form ID, or 0), "
		     "which the console hands the mfg handler as its target unless the line names one; with none "
		     "selected the handler gets null",
		     &Select},
		    {"console", "console LINE",
		     "type LINE at the game's console (mfg info, Lydia.mfg modifier 3 50): prints console> LINE, "
		     "then "
		     "what the console prints; a line it cannot compile gets the console's reply and is no failure",
		     &Console},
		    {"consoleobject", "consoleobject on|off",
		     "the console object (515064) points at the console (default) or is null", &ConsoleObject},
		    {"consolestate", "consolestate",
		     "whether the console object is set, how often the host's own mfg handler ran, and how often it "
		     "was called with a face lock held or the parse cursor not put back",
		     &ConsoleState},
		};
	} // namespace

	CommandGroup ConsoleCommands()
	{
		// The group holds a span over kCommands, not a copy; the table has static storage, so the
		// span stays valid after the return.
		return {"Console", kCommands};
	}
} // namespace sim::commands
