/*
 * Asks the Windows shell for the folder and opens files by wide path, so names outside the ANSI
 * code page work.
 */
#include "KnownFolder.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace SKSE::log::detail
{
	std::filesystem::path KnownFolderLocation(KnownFolder folder)
	{
		const KNOWNFOLDERID* id = nullptr;
		switch (folder)
		{
			case KnownFolder::Documents:
				id = &FOLDERID_Documents;
				break;
		}
		wchar_t* location = nullptr;
		std::filesystem::path result;
		if (id && SUCCEEDED(SHGetKnownFolderPath(*id, KF_FLAG_DEFAULT, nullptr, &location)) && location)
		{
			result = location;
		}
		// The shell's string must be freed by the caller even after a failure; null is accepted.
		CoTaskMemFree(location);
		return result;
	}

	std::FILE* OpenForWriting(const std::filesystem::path& path)
	{
		return _wfopen(path.c_str(), L"w");
	}
} // namespace SKSE::log::detail
