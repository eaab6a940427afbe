// visora-check: tells a player whether the plug-in will load in a game folder and read every
// setting of its INI file, and what to change where it would not.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "DatabaseCheck.h"
#include "ExitStatus.h"
#include "IdListing.h"
#include "IniCheck.h"
#include "InstallCheck.h"
#include "REL/Relocation.h"

namespace Visora::Check
{
	namespace
	{
		std::string Problems(std::size_t count)
		{
			return std::to_string(count) + (count == 1 ? " problem" : " problems");
		}

		std::string Joined(const std::vector<std::string>& parts)
		{
			std::string text;
			for (const auto& part : parts)
			{
				text += (text.empty() ? "" : ", ") + part;
			}
			return text;
		}

		// What one group of checks found, and how the summary names the group.
		struct Area
		{
			const char* name;
			Findings findings;
		};

		void Print(const std::vector<std::string>& lines)
		{
			for (const auto& line : lines)
			{
				std::printf("%s\n", line.c_str());
			}
		}

		int CheckGameFolder(const std::string& folder)
		{
			std::error_code error;
			if (!std::filesystem::is_directory(folder, error))
			{
				std::printf("visora-check: there is no folder \"%s\"\n", folder.c_str());
				return kCannotRead;
			}
			// The plug-in opens its ID database by a name relative to the game's current folder, which
			// is the game folder.
			std::filesystem::current_path(folder, error);
			if (error)
			{
				std::printf("visora-check: cannot enter the folder \"%s\": %s\n", folder.c_str(),
				            error.message().c_str());
				return kCannotRead;
			}
			if (!std::filesystem::is_regular_file(REL::kHostModuleName, error))
			{
				std::printf("visora-check: \"%s\" holds no %s; run visora-check in the game folder, or give "
				            "that folder: visora-check \"C:\\...\\Skyrim Special Edition\"\n",
				            folder.c_str(), REL::kHostModuleName);
				return kCannotRead;
			}

			// In the order a player meets them: the start through the script extender, the plug-in it
			// loads, what the plug-in opens at load, the scripts and the menu, and what it reads.
			const Area areas[] = {
			    {"in the script extender", CheckScriptExtender()},
			    {"in visora.dll", CheckPluginDll()},
			    {"in the ID database", CheckDatabase()},
			    {"in the scripts", CheckScripts()},
			    {"in the menu's files", CheckMenu(VISORA_MENU_SCRIPT_SHIPPED)},
			    {"in visora.ini", CheckIni(".")},
			};
			std::size_t problems = 0;
			bool unreadable = false;
			std::vector<std::string> parts;
			for (const Area& area : areas)
			{
				Print(area.findings.problems);
				Print(area.findings.notes);
				if (area.findings.unreadable)
				{
					std::printf("%s\n", area.findings.unreadable->c_str());
					unreadable = true;
				}
				if (!area.findings.problems.empty())
				{
					problems += area.findings.problems.size();
					parts.push_back(std::to_string(area.findings.problems.size()) + " " + area.name);
				}
			}

			std::string summary = "visora-check: ";
			if (unreadable)
			{
				summary += "could not check everything, since a file it needs cannot be read";
				if (problems > 0)
				{
					summary += "; ";
				}
			}
			if (problems > 0)
			{
				summary += Problems(problems) + " (" + Joined(parts) + ")";
			}
			else if (!unreadable)
			{
				summary += "everything fits: the plug-in will load and read every setting";
			}
			std::printf("%s\n", summary.c_str());
			if (unreadable)
			{
				return kCannotRead;
			}
			return problems > 0 ? kProblems : kAllFine;
		}
	} // namespace

	int Run(std::span<const std::string_view> args)
	{
		if (!args.empty() && (args[0] == "--help" || args[0] == "-h"))
		{
			PrintUsage();
			return kAllFine;
		}
		if (!args.empty() && args[0] == "--ids")
		{
			return ListIds(args.subspan(1));
		}
		if (!args.empty() && args[0].starts_with("-"))
		{
			return BadCommandLine("unknown option \"" + std::string(args[0]) + "\"");
		}
		if (args.size() > 1)
		{
			return BadCommandLine("give one game folder at most");
		}
		return CheckGameFolder(args.empty() ? "." : std::string(args[0]));
	}
} // namespace Visora::Check

int main(int argc, char** argv)
{
	const std::vector<std::string_view> args(argv + 1, argv + argc);
	return Visora::Check::Run(args);
}
