#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// What the INI file needs of the system.
namespace Visora::Settings::platform
{
	// Writes the host executable's full path into `buffer` as GetModuleFileNameA does: the count of
	// characters written, 0 on failure, `size` when the path did not fit.
	std::uint32_t ExecutablePath(char* buffer, std::uint32_t size);

	// Whether `path` names a regular file (in the system's narrow encoding, as fopen takes it).
	bool IsRegularFile(const std::string& path);

	// Makes sure what was written to `file` (already flushed) is on the disk.
	bool FlushToDisk(std::FILE* file);

	// Cuts `file` (already flushed, unbuffered) to its first `size` bytes.
	bool Truncate(std::FILE* file, std::size_t size);
} // namespace Visora::Settings::platform
