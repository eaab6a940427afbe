/*
 * Finds out whether the plug-in could load with the ID database that belongs to the executable in
 * the current folder. CheckDatabase goes from the executable's product version to the database's
 * path, loads that file, then holds it against the module and the plug-in's list of IDs. A failure
 * in the version, the path or the loading returns at once, as the next stage needs its result. The
 * last two tests both run, so one call can report several problems.
 */
#include "DatabaseCheck.h"

#include <cstdio>
#include <optional>
#include <string>

#include "REL/Relocation.h"
#include "host/HostIds.h"

namespace Visora::Check
{
	namespace
	{
		constexpr const char* kWillNotLoad = "; the plug-in will not load";

		bool CanOpen(const std::filesystem::path& path)
		{
			std::FILE* file = std::fopen(path.string().c_str(), "rb");
			if (file == nullptr)
			{
				return false;
			}
			std::fclose(file);
			return true;
		}

		std::string Quoted(const std::string& text)
		{
			return "\"" + text + "\"";
		}
	} // namespace

	Findings CheckDatabase()
	{
		Findings findings;
		const std::string executable = REL::kHostModuleName;
		// A full path: the system's version functions would search other folders for a bare name.
		const auto version = REL::ReadProductVersion((std::filesystem::current_path() / executable).string());
		if (!version)
		{
			// A missing version can mean a file that cannot be read or one without the resource.
			// Opening it tells them apart, and the two go to different members of the findings.
			if (!CanOpen(executable))
			{
				findings.unreadable = executable + " cannot be read, so the ID database could not be checked";
			}
			else
			{
				findings.problems.push_back(executable + " has no product version that the plug-in can read "
				                                         "(\\StringFileInfo\\040904B0\\ProductVersion, "
				                                         "four numbers such as 1.5.97.0), so the plug-in "
				                                         "cannot name its ID database and will not load");
			}
			return findings;
		}

		const std::string path = REL::DatabasePath(*version);
		const std::string versionText = REL::IDDatabase::VersionString(*version, '.');
		if (!std::filesystem::exists(path))
		{
			findings.problems.push_back(
			    Quoted(path) + " is missing: the plug-in opens exactly this file for " + executable + " " +
			    versionText + " and will not load without it; install the ID database for version " +
			    versionText + " under that name");
			return findings;
		}

		std::optional<REL::IDDatabase> database;
		try
		{
			database = REL::IDDatabase::LoadFile(path);
		}
		catch (const REL::FatalError& error)
		{
			findings.unreadable = error.detail() + kWillNotLoad;
			return findings;
		}

		try
		{
			REL::ModuleInfo module;
			module.name = executable;
			module.version = version;
			REL::CheckDatabaseMatchesModule(*database, module, path);
		}
		catch (const REL::FatalError& error)
		{
			findings.problems.push_back(error.detail() + kWillNotLoad);
		}
		// Runs on after a missing ID, and after a mismatch above, so that the player sees every
		// gap at once.
		for (const auto& named : HostIds::kAll)
		{
			if (!database->offset(named.id))
			{
				findings.problems.push_back(Quoted(path) + " does not hold ID " + std::to_string(named.id) +
				                            " (" + named.name + "), which the plug-in needs" + kWillNotLoad);
			}
		}
		return findings;
	}
} // namespace Visora::Check
