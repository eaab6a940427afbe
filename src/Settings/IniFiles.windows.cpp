#include "Settings/IniFiles.h"

#include <windows.h>

#include <io.h>

namespace Visora::Settings::platform
{
	std::uint32_t ExecutablePath(char* buffer, std::uint32_t size)
	{
		return GetModuleFileNameA(nullptr, buffer, size);
	}

	bool IsRegularFile(const std::string& path)
	{
		const DWORD attributes = GetFileAttributesA(path.c_str());
		return attributes != INVALID_FILE_ATTRIBUTES &&
		       (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
	}

	bool FlushToDisk(std::FILE* file)
	{
		return _commit(_fileno(file)) == 0;
	}

	bool ReplaceFile(const std::string& replacement, const std::string& target)
	{
		return MoveFileExA(replacement.c_str(), target.c_str(),
		                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
	}
} // namespace Visora::Settings::platform
