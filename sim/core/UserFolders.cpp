/*
 * Asks the Windows shell for the Documents folder, copies the answer into a path, and turns a
 * failure into an exception carrying the HRESULT in hex.
 */
#include "UserFolders.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <stdexcept>

namespace sim
{
	std::filesystem::path DocumentsFolder()
	{
		PWSTR path = nullptr;
		const HRESULT result = SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path);
		if (FAILED(result) || path == nullptr)
		{
			CoTaskMemFree(path);
			char code[16];
			std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(result));
			throw std::runtime_error(
			    std::string("Windows cannot name the Documents folder (SHGetKnownFolderPath: ") + code + ")");
		}
		std::filesystem::path folder(path);
		// The shell allocated the buffer and the caller must free it, after the path has copied
		// it.
		CoTaskMemFree(path);
		return folder;
	}
} // namespace sim
