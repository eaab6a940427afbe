#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A minimal 64-bit Windows program file for tests: headers and one resource section, which holds a
// version resource whose \StringFileInfo\040904B0\ProductVersion is `productVersion`, or no resources
// at all when it is none. It is never run, only read for its headers and version.
namespace Visora::Testing
{
	std::vector<std::byte> CraftPe(const std::optional<std::string>& productVersion);

	// The same with more say: a DLL or a program, for which processor, and the texts of
	// \StringFileInfo\040904B0 (none: no resources at all).
	struct CraftedPe
	{
		bool dll = false;
		bool x64 = true; // else marked as a 32-bit x86 file (its headers otherwise stay as they are)
		std::optional<std::vector<std::pair<std::string, std::string>>> versionTexts;
	};
	std::vector<std::byte> CraftPe(const CraftedPe& crafted);
} // namespace Visora::Testing
