#pragma once

#include <span>
#include <string_view>

namespace Visora::Check
{
	// The listing of an ID database: its header, then the offset of every ID given (by default every ID
	// the plug-in uses) or a line saying it is missing; a line after the header when the file was made
	// for another program than SkyrimSE.exe. `args` are FILE [ID...]. Returns the exit status: 0 every
	// ID is there, 1 some ID is missing or the file was made for another program, 2 the file cannot be
	// read or is broken, or an ID is no decimal number.
	int ListIds(std::span<const std::string_view> args);
} // namespace Visora::Check
