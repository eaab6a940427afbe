/*
 * Finds the Documents folder from environment variables and opens log files with the standard C
 * library.
 */
#include "KnownFolder.h"

#include <cstdlib>

namespace SKSE::log::detail
{
	// Natively the Documents folder is $XDG_DOCUMENTS_DIR or ~/Documents.
	std::filesystem::path KnownFolderLocation(KnownFolder folder)
	{
		switch (folder)
		{
			case KnownFolder::Documents:
				// A variable that is set but empty counts as unset, and the search moves on to
				// HOME.
				if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg)
				{
					return xdg;
				}
				if (const char* home = std::getenv("HOME"); home && *home)
				{
					return std::filesystem::path(home) / "Documents";
				}
				break;
		}
		return {};
	}

	std::FILE* OpenForWriting(const std::filesystem::path& path)
	{
		return std::fopen(path.c_str(), "w");
	}
} // namespace SKSE::log::detail
