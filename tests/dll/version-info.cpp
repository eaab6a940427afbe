// Prints what Windows reads from a file's version resource, as a file's properties show it:
//   visora_version_info FILE
// one "Name: value" line per string of the first translation, then the fixed version numbers.
// Exits 1 when the file has no version resource.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace
{
	constexpr const char* kStringNames[] = {"CompanyName",   "FileDescription",  "FileVersion",
	                                        "InternalName",  "OriginalFilename", "ProductName",
	                                        "ProductVersion"};

	struct Translation
	{
		WORD language;
		WORD codePage;
	};
} // namespace

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: visora_version_info FILE\n");
		return 2;
	}
	DWORD ignored = 0;
	const DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
	std::vector<char> data(size);
	if (size == 0 || !GetFileVersionInfoA(argv[1], 0, size, data.data()))
	{
		std::printf("%s: no version resource (error %lu)\n", argv[1], GetLastError());
		return 1;
	}

	void* value = nullptr;
	UINT length = 0;
	if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", &value, &length) ||
	    length < sizeof(Translation))
	{
		std::printf("%s: the version resource names no translation\n", argv[1]);
		return 1;
	}
	const Translation translation = *static_cast<const Translation*>(value);
	for (const char* name : kStringNames)
	{
		char path[96];
		std::snprintf(path, sizeof(path), "\\StringFileInfo\\%04X%04X\\%s", translation.language,
		              translation.codePage, name);
		if (VerQueryValueA(data.data(), path, &value, &length) && length > 0)
		{
			std::printf("%s: %s\n", name, static_cast<const char*>(value));
		}
	}

	if (VerQueryValueA(data.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO))
	{
		const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
		std::printf("fixed: file %d.%d.%d.%d, product %d.%d.%d.%d\n", HIWORD(fixed->dwFileVersionMS),
		            LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
		            LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
		            LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
		            LOWORD(fixed->dwProductVersionLS));
	}
	return 0;
}
