/*
 * Prints an ID database's header and the offsets of chosen IDs, and turns what it met into an exit
 * status. ListIds parses the whole command line before it opens the file, so a mistyped ID ends
 * the run before anything is listed. A file that cannot be loaded ends it too. A file for another
 * program or a missing ID only sets a flag, and the listing goes on to its end.
 */
#include "IdListing.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ExitStatus.h"
#include "REL/IDDatabase.h"
#include "REL/Relocation.h"
#include "host/HostIds.h"

namespace Visora::Check
{
	namespace
	{
		// Null for an ID that the plug-in does not use, which may still be asked for; its line
		// then carries no name.
		const char* PluginName(std::uint64_t id)
		{
			for (const auto& named : HostIds::kAll)
			{
				if (named.id == id)
				{
					return named.name;
				}
			}
			return nullptr;
		}

		bool ParseId(std::string_view text, std::uint64_t& id)
		{
			const auto* end = text.data() + text.size();
			const auto [stop, error] = std::from_chars(text.data(), end, id);
			// The whole text must be a number that fits 64 bits: "12a" stops before the end, and a
			// number too large sets the error.
			return !text.empty() && error == std::errc{} && stop == end;
		}
	} // namespace

	int ListIds(std::span<const std::string_view> args)
	{
		if (args.empty())
		{
			return BadCommandLine("--ids needs a database file");
		}
		std::vector<std::uint64_t> ids;
		for (const auto arg : args.subspan(1))
		{
			std::uint64_t id = 0;
			if (!ParseId(arg, id))
			{
				return BadCommandLine("\"" + std::string(arg) + "\" is not an ID (a decimal number)");
			}
			ids.push_back(id);
		}
		if (ids.empty())
		{
			for (const auto& named : HostIds::kAll)
			{
				ids.push_back(named.id);
			}
		}

		std::optional<REL::IDDatabase> database;
		try
		{
			database = REL::IDDatabase::LoadFile(std::string(args[0]));
		}
		catch (const REL::FatalError& error)
		{
			std::fprintf(stderr, "%s\n", error.what());
			return kCannotRead;
		}

		const auto& header = database->header();
		std::printf("format %d\n", header.format);
		std::printf("version %s\n", REL::IDDatabase::VersionString(header.version, '.').c_str());
		std::printf("module %s\n", header.moduleName.c_str());
		std::printf("pointer size %d\n", header.pointerSize);
		std::printf("entries %d\n", header.entryCount);

		// Without the executable its version is unknown here; a file made for another program is
		// refused whatever the version.
		bool refused = false;
		try
		{
			REL::ModuleInfo module;
			module.name = REL::kHostModuleName;
			REL::CheckDatabaseMatchesModule(*database, module, std::string(args[0]));
		}
		catch (const REL::FatalError& error)
		{
			std::printf("%s; the plug-in will not load with it\n", error.detail().c_str());
			refused = true;
		}

		bool missing = false;
		for (const auto id : ids)
		{
			std::string line = "ID " + std::to_string(id) + "  ";
			if (const auto offset = database->offset(id))
			{
				// Room for "0x", the sixteen hex digits of the largest 64-bit offset and the
				// closing NUL: 2 + 16 + 1.
				char hex[19];
				std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(*offset));
				line += std::string("offset ") + hex;
			}
			else
			{
				line += "MISSING: not in this database";
				missing = true;
			}
			if (const auto* name = PluginName(id))
			{
				line += std::string("  (") + name + ")";
			}
			std::printf("%s\n", line.c_str());
		}
		return missing || refused ? kProblems : kAllFine;
	}
} // namespace Visora::Check
