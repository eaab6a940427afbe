/*
 * Holds the checks and text helpers that command functions run on their arguments before acting.
 * The parsers return views into the caller's text, so that text must outlive them, and bad input
 * leaves as a CommandError whose message names the problem. PrintTextFile differs: a file it
 * cannot open is reported as output, not thrown.
 */
#include "CommandSupport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <vector>

#include "Actors.h"
#include "Output.h"

namespace sim::commands
{
	void SessionState::RequireBeforeLoad() const
	{
		if (loader)
		{
			throw CommandError("the plug-ins are loaded already; this must come before load");
		}
	}

	std::string_view Trim(std::string_view text)
	{
		const auto first = text.find_first_not_of(" \t\r\n");
		if (first == std::string_view::npos)
		{
			return {};
		}
		const auto last = text.find_last_not_of(" \t\r\n");
		return text.substr(first, last - first + 1);
	}

	std::pair<std::string_view, std::string_view> FirstWord(std::string_view text)
	{
		text = Trim(text);
		const auto end = text.find_first_of(" \t");
		if (end == std::string_view::npos)
		{
			return {text, {}};
		}
		// "at  Lydia" gives "at" and "Lydia"; further words stay together in the rest, so callers
		// split again or reject them.
		return {text.substr(0, end), Trim(text.substr(end))};
	}

	std::string Lower(std::string_view text)
	{
		std::string result(text);
		// The lambda takes unsigned char because std::tolower is undefined for negative values
		// other than EOF.
		std::ranges::transform(result, result.begin(),
		                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
		return result;
	}

	std::uint64_t ParseUnsigned(std::string_view text, const char* what)
	{
		std::uint64_t value = 0;
		const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
		// The whole text must be consumed: "12x" stops at the x and fails, as do "-1", "+1" and a
		// value beyond 64 bits.
		if (text.empty() || error != std::errc() || end != text.data() + text.size())
		{
			throw CommandError(std::string(what) + " must be a decimal number, not \"" + std::string(text) +
			                   "\"");
		}
		return value;
	}

	bool ParseOnOff(std::string_view text)
	{
		const std::string word = Lower(text);
		if (word == "on")
		{
			return true;
		}
		if (word == "off")
		{
			return false;
		}
		throw CommandError("takes on or off, not \"" + std::string(text) + "\"");
	}

	Actor& ActorNamed(std::string_view name)
	{
		if (name.empty())
		{
			throw CommandError("name an actor (see actors)");
		}
		Actor* actor = FindActor(name);
		if (actor == nullptr)
		{
			throw CommandError("no actor is named \"" + std::string(name) + "\" (see actors)");
		}
		return *actor;
	}

	void PrintTextFile(const char* command, const std::filesystem::path& path, const char* shown)
	{
		// Binary mode leaves line ends as stored, so the carriage return of a CRLF pair is taken
		// off below.
		std::ifstream file(path, std::ios::binary);
		if (!file)
		{
			PrintLine("%s: %s does not exist", command, shown);
			return;
		}
		// Lines are collected first because the heading gives their number before the first one is
		// printed.
		std::vector<std::string> lines;
		for (std::string line; std::getline(file, line);)
		{
			if (!line.empty() && line.back() == '\r')
			{
				line.pop_back();
			}
			lines.push_back(std::move(line));
		}
		PrintLine("%s: %s, %zu line%s", command, shown, lines.size(), lines.size() == 1 ? "" : "s");
		for (const std::string& line : lines)
		{
			PrintLine("%s| %s", command, line.c_str());
		}
	}
} // namespace sim::commands
