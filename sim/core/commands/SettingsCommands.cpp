// The plug-in's INI file and the host's settings block that the plug-in copies its values into.

#include <fstream>

#include "CommandSupport.h"
#include "HostSettings.h"
#include "Output.h"

namespace sim::commands
{
	namespace
	{
		// Relative, so it is found from the process's current folder; the second form is only for
		// messages.
		constexpr const char* kIniPath = "Data/SKSE/Plugins/visora.ini";
		constexpr const char* kIniShown = "Data\\SKSE\\Plugins\\visora.ini";

		// The first word is the action in any letter case, and the rest stays as typed. Input that
		// fits no form, such as remove with extra text or line without any, reaches the throw at
		// the end.
		void Ini(SessionState&, std::string_view args)
		{
			const auto [word, text] = FirstWord(args);
			const std::string action = Lower(word);
			if (action.empty())
			{
				PrintTextFile("ini", kIniPath, kIniShown);
				return;
			}
			if (action == "remove" && text.empty())
			{
				// A missing file leaves the error code clear and only makes remove return false,
				// so removing twice succeeds.
				std::error_code error;
				const bool removed = std::filesystem::remove(kIniPath, error);
				if (error)
				{
					throw CommandError(std::string("cannot remove ") + kIniShown + ": " + error.message());
				}
				PrintLine("ini: %s %s", kIniShown, removed ? "removed" : "did not exist");
				return;
			}
			if ((action == "empty" && text.empty()) || (action == "line" && !text.empty()))
			{
				// Opening the stream can create the file but not its folder.
				std::filesystem::create_directories(kPluginFolder);
				// A person's editor ends lines with CR LF here.
				std::ofstream file(kIniPath,
				                   std::ios::binary | (action == "empty" ? std::ios::trunc : std::ios::app));
				// For empty there is nothing to write, since opening with trunc has already
				// cleared the file.
				file << text << (text.empty() ? "" : "\r\n");
				// Closing flushes the buffer, so the test after it catches a failed open, write or
				// flush alike.
				file.close();
				if (!file)
				{
					throw CommandError(std::string("cannot write ") + kIniShown);
				}
				if (action == "empty")
				{
					PrintLine("ini: %s emptied", kIniShown);
				}
				else
				{
					// A string_view need not end in a null, so its length is passed along.
					PrintLine("ini: %s += %.*s", kIniShown, static_cast<int>(text.size()), text.data());
				}
				return;
			}
			throw CommandError("takes nothing, remove, empty or line TEXT, not \"" + std::string(args) +
			                   "\"");
		}

		void HostSettings(SessionState&, std::string_view args)
		{
			if (!args.empty())
			{
				throw CommandError("takes nothing");
			}
			host::PrintHostSettings();
		}

		constexpr Command kCommands[] = {
		    {"ini", "ini | ini remove|empty|line TEXT",
		     "print the plug-in's INI file (Data\\SKSE\\Plugins\\visora.ini), remove it, empty it, or add "
		     "the line TEXT at its end",
		     &Ini},
		    {"hostsettings", "hostsettings",
		     "print the host's settings block (507488): each record's value, and the host's own if changed",
		     &HostSettings},
		};
	} // namespace

	CommandGroup SettingsCommands()
	{
		return {"Settings", kCommands};
	}
} // namespace sim::commands
