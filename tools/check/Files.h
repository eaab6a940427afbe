#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Visora::Check
{
	// A whole file's bytes, or none when it cannot be opened or read.
	std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);
} // namespace Visora::Check
