#pragma once

#include <cstdio>
#include <filesystem>

#include "SKSE/Logger.h"

// What the logger needs of the platform.
namespace SKSE::log::detail
{
	// The folder's location, or an empty path when the system cannot give it.
	std::filesystem::path KnownFolderLocation(KnownFolder folder);

	// Opens `path` for writing in text mode, truncating it; null on failure.
	std::FILE* OpenForWriting(const std::filesystem::path& path);
} // namespace SKSE::log::detail
