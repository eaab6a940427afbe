#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Visora::Check
{
	// What one check found: a line for the player per problem, a line per note (something worth
	// knowing that keeps nothing from working), and why the check could not be made at all (the file
	// cannot be read), if it could not.
	struct Findings
	{
		std::vector<std::string> problems;
		std::vector<std::string> notes;
		std::optional<std::string> unreadable;
	};
} // namespace Visora::Check
