#include "Settings/IniFiles.h"

#include <sys/stat.h>
#include <unistd.h>

namespace Visora::Settings::platform
{
	// Natively there is no host executable with a Windows path, so the INI path is empty.
	std::uint32_t ExecutablePath(char*, std::uint32_t)
	{
		return 0;
	}

	bool IsRegularFile(const std::string& path)
	{
		struct stat status;
		return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
	}

	bool FlushToDisk(std::FILE* file)
	{
		return ::fsync(::fileno(file)) == 0;
	}

	bool Truncate(std::FILE* file, std::size_t size)
	{
		return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0;
	}
} // namespace Visora::Settings::platform
