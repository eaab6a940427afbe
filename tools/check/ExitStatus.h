#pragma once

#include <string>

namespace Visora::Check
{
	inline constexpr int kAllFine = 0;
	inline constexpr int kProblems = 1;
	// A file that the check needs cannot be read or is broken, or the command line is wrong.
	inline constexpr int kCannotRead = 2;

	// The command line's usage, on standard output.
	void PrintUsage();

	// Says on standard error what is wrong with the command line, with the usage; returns kCannotRead.
	int BadCommandLine(const std::string& problem);
} // namespace Visora::Check
