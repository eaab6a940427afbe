#pragma once

// Everything the simulator reports goes through these, one whole line at a time and flushed at
// once, so it interleaves in order with what a plug-in prints through its own C runtime.

#include <string>

namespace sim
{
	// Prints one line (a line break is added) to standard output.
	[[gnu::format(gnu_printf, 1, 2)]] void PrintLine(const char* format, ...);

	// Prints "error: " and the message as one line to standard error.
	[[gnu::format(gnu_printf, 1, 2)]] void PrintError(const char* format, ...);

	// A weight or angle as the reports show it: four decimals, and never "-0.0000"; nan (or -nan),
	// inf and -inf.
	std::string FormatFloat(float value);
} // namespace sim
