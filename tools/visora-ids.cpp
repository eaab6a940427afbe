// visora-ids: shows what an ID database holds for the plug-in's host IDs, or for the IDs given, so a
// player or a tester can see at once whether a database fits the plug-in.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "REL/IDDatabase.h"
#include "host/HostIds.h"

namespace
{
	// Looks up a list of IDs in a database file and prints one line for each. main first settles
	// the list, from the command line or else from the plug-in's own IDs, and only then loads the
	// file, so a mistyped ID is reported without reading it. The header is printed before the
	// lookups, and the exit status tells a script whether an ID was missing.
	constexpr int kAllPresent = 0;
	constexpr int kSomeMissing = 1;
	constexpr int kUnusable = 2; // the file cannot be read or is broken, or the command line is wrong

	constexpr const char* kUsage =
	    "Usage: visora-ids FILE [ID...]\n"
	    "       visora-ids --help\n"
	    "\n"
	    "Reads the ID database FILE (for example Data/SKSE/Plugins/version-1-5-97-0.bin), prints its\n"
	    "header, then one line per ID: the offset from the module's base that the database gives for it,\n"
	    "or MISSING. Without IDs it looks up every ID the plug-in uses, each with its name. IDs are\n"
	    "decimal numbers.\n"
	    "\n"
	    "Exit status: 0 every ID is present, 1 some ID is missing, 2 the file cannot be read or is\n"
	    "broken, or the command line is wrong.\n";

	// Returns null for an ID that the plug-in doesn't use; main then prints the line without a
	// name.
	const char* PluginName(std::uint64_t id)
	{
		for (const auto& named : Visora::HostIds::kAll)
		{
			if (named.id == id)
			{
				return named.name;
			}
		}
		return nullptr;
	}

	// The whole text must be digits: "12x" stops at the x and "0x10" after the 0, so both are
	// refused, as are a sign, a leading space and a number above 64 bits.
	bool ParseId(std::string_view text, std::uint64_t& id)
	{
		const auto* end = text.data() + text.size();
		const auto [stop, error] = std::from_chars(text.data(), end, id);
		return !text.empty() && error == std::errc{} && stop == end;
	}

	int Usage(const std::string& problem)
	{
		std::fprintf(stderr, "visora-ids: %s\n\n%s", problem.c_str(), kUsage);
		return kUnusable;
	}
} // namespace

int main(int argc, char** argv)
{
	const std::vector<std::string_view> args(argv + 1, argv + argc);
	// Help wins wherever it stands, even after a bad ID.
	for (const auto arg : args)
	{
		if (arg == "--help" || arg == "-h")
		{
			std::fputs(kUsage, stdout);
			return kAllPresent;
		}
	}
	if (args.empty())
	{
		return Usage("no database file given");
	}

	std::vector<std::uint64_t> ids;
	// Starts at 1 because the first argument is the database file.
	for (std::size_t i = 1; i < args.size(); ++i)
	{
		std::uint64_t id = 0;
		if (!ParseId(args[i], id))
		{
			return Usage("\"" + std::string(args[i]) + "\" is not an ID (a decimal number)");
		}
		ids.push_back(id);
	}
	if (ids.empty())
	{
		for (const auto& named : Visora::HostIds::kAll)
		{
			ids.push_back(named.id);
		}
	}

	// Declared outside the try block so that it can be used after it; the catch returns, so past
	// this point it holds a value.
	std::optional<REL::IDDatabase> database;
	try
	{
		database = REL::IDDatabase::LoadFile(std::string(args[0]));
	}
	catch (const REL::FatalError& error)
	{
		std::fprintf(stderr, "%s\n", error.what());
		return kUnusable;
	}

	const auto& header = database->header();
	std::printf("format %d\n", header.format);
	std::printf("version %s\n", REL::IDDatabase::VersionString(header.version, '.').c_str());
	std::printf("module %s\n", header.moduleName.c_str());
	std::printf("pointer size %d\n", header.pointerSize);
	std::printf("entries %d\n", header.entryCount);

	bool missing = false;
	for (const auto id : ids)
	{
		std::string line = "ID " + std::to_string(id) + "  ";
		if (const auto offset = database->offset(id))
		{
			// Fits the longest case: "0x", 16 digits and the closing zero make 19.
			char hex[19];
			std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(*offset));
			line += std::string("offset ") + hex;
		}
		else
		{
			line += "MISSING: not in this database";
			// The loop goes on after a miss, so one run lists every missing ID.
			missing = true;
		}
		if (const auto* name = PluginName(id))
		{
			line += std::string("  (") + name + ")";
		}
		std::printf("%s\n", line.c_str());
	}
	return missing ? kSomeMissing : kAllPresent;
}
