// help, echo, quit.

#include "CommandSupport.h"
#include "Output.h"
#include "Session.h"

namespace sim::commands
{
	namespace
	{
		void Help(SessionState&, std::string_view)
		{
			Session::PrintCommands();
		}

		// The view carries no terminating null, so its length goes along as the precision and
		// bounds what is read.
		void Echo(SessionState&, std::string_view args)
		{
			PrintLine("%.*s", static_cast<int>(args.size()), args.data());
		}

		// quit has no handler: its function pointer is null, so a caller must test for that before
		// calling through the table.
		constexpr Command kCommands[] = {
		    {"help", "help", "list the commands", &Help},
		    {"echo", "echo TEXT", "print TEXT", &Echo},
		    {"quit", "quit", "stop reading commands (end of input does too)", nullptr},
		};
	} // namespace

	CommandGroup GeneralCommands()
	{
		return {"General", kCommands};
	}
} // namespace sim::commands
