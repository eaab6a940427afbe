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
#include "REL/Relocation.h"

namespace Visora::Check
{
	namespace
	{
		std::string Problems(std::size_t count)
		{
			return std::to_string(count) + (count == 1 ? " problem" : " problems");
		}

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

			const Findings database = CheckDatabase();
			const Findings ini = CheckIni(".");
			Print(database.problems);
			for (const auto* unreadable : {&database.unreadable, &ini.unreadable})
			{
				if (*unreadable)
				{
					std::printf("%s\n", (*unreadable)->c_str());
				}
			}
			Print(ini.problems);

			const std::size_t problems = database.problems.size() + ini.problems.size();
			std::string summary = "visora-check: ";
			if (database.unreadable || ini.unreadable)
			{
				summary += "could not check everything, since a file it needs cannot be read";
				if (problems > 0)
				{
					summary += "; ";
				}
			}
			if (problems > 0)
			{
				std::vector<std::string> parts;
				if (!database.problems.empty())
				{
					parts.push_back(std::to_string(database.problems.size()) + " in the ID database");
				}
				if (!ini.problems.empty())
				{
					parts.push_back(std::to_string(ini.problems.size()) + " in visora.ini");
				}
				summary += Problems(problems) + " (" + parts.front() +
				           (parts.size() > 1 ? ", " + parts.back() : "") + ")";
			}
			else if (!database.unreadable && !ini.unreadable)
			{
				summary += "everything fits: the plug-in will load and read every setting";
			}
			std::printf("%s\n", summary.c_str());
			if (database.unreadable || ini.unreadable)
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
