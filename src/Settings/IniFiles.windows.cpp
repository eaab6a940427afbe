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

	// The system's end of file moves to `size`; the unbuffered stream keeps no position of its own.
	bool Truncate(std::FILE* file, std::size_t size)
	{
		const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
		LARGE_INTEGER end;
		end.QuadPart = static_cast<LONGLONG>(size);
		return handle != INVALID_HANDLE_VALUE && SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) &&
		       SetEndOfFile(handle);
	}
} // namespace Visora::Settings::platform
