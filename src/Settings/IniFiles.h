#pragma once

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

	// Puts the file `replacement` in the place of `target` in one step. False when it could not;
	// `target` is then as it was.
	bool ReplaceFile(const std::string& replacement, const std::string& target);
} // namespace Visora::Settings::platform
