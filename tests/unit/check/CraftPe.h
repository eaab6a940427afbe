#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A minimal 64-bit Windows program file for tests: headers and one resource section, which holds a
// version resource whose \StringFileInfo\040904B0\ProductVersion is `productVersion`, or no resources
// at all when it is none. It is never run, only read for its version.
namespace Visora::Testing
{
	std::vector<std::byte> CraftPe(const std::optional<std::string>& productVersion);
} // namespace Visora::Testing
