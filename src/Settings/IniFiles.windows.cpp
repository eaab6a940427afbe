#include "Settings/IniFiles.h"

#include <windows.h>

#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ModulePin.h"

namespace Visora::Settings::platform
{
	namespace
	{
		// The stream still owns the handle, so it must not be closed here. A bad descriptor gives
		// INVALID_HANDLE_VALUE, which the callers test.
		HANDLE HandleOf(std::FILE* file)
		{
			return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
		}

		// What a new file in the folder would not have, or would lose the old one's link for.
		constexpr DWORD kAttributesNotKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
		                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;

		std::string Described(DWORD error)
		{
			return "Windows error " + std::to_string(error) + " (" +
			       Visora::platform::DescribeSystemError(error) + ")";
		}

		// A narrow path as the file functions read it.
		std::wstring Wide(const std::string& text)
		{
			const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
			const int length =
			    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
			std::wstring wide(static_cast<std::size_t>(length), L'\0');
			if (length > 0)
			{
				MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
				                    length);
			}
			return wide;
		}

		// A path without the prefix of the system's long form: "\\?\C:\x" is "C:\x", and
		// "\\?\UNC\server\x" is "\\server\x".
		std::wstring WithoutLongPrefix(std::wstring path)
		{
			if (path.starts_with(L"\\\\?\\UNC\\"))
			{
				return L"\\\\" + path.substr(8);
			}
			if (path.starts_with(L"\\\\?\\"))
			{
				return path.substr(4);
			}
			return path;
		}

		// Fills a string by one of the system's calls that give the length they need when it is short.
		template <class Call> std::wstring Filled(Call call)
		{
			std::wstring text(MAX_PATH, L'\0');
			for (;;)
			{
				const DWORD length = call(text.data(), static_cast<DWORD>(text.size()));
				if (length == 0)
				{
					return {};
				}
				if (length < text.size())
				{
					text.resize(length);
					return text;
				}
				text.resize(length);
			}
		}

		// Whether the open file is the one `path` names in full, as Windows compares paths (in any letter
		// case). Wine resolves a Unix symbolic link, of the file or of a folder above it, in the open
		// file's final path.
		bool IsWherePathSays(HANDLE handle, const std::string& path)
		{
			const std::wstring opened = Wide(path);
			const std::wstring full =
			    Filled([&](wchar_t* buffer, DWORD size)
			           { return GetFullPathNameW(opened.c_str(), size, buffer, nullptr); });
			const std::wstring final = Filled(
			    [&](wchar_t* buffer, DWORD size) {
				    return GetFinalPathNameByHandleW(handle, buffer, size,
				                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
			    });
			if (opened.empty() || full.empty() || final.empty())
			{
				return false;
			}
			const std::wstring a = WithoutLongPrefix(full);
			const std::wstring b = WithoutLongPrefix(final);
			return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
			                            static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
		}
	} // namespace

	std::uint32_t ExecutablePath(char* buffer, std::uint32_t size)
	{
		return GetModuleFileNameA(nullptr, buffer, size);
	}

	FileKind KindOf(const std::string& path)
	{
		const DWORD attributes = GetFileAttributesA(path.c_str());
		if (attributes == INVALID_FILE_ATTRIBUTES)
		{
			const DWORD error = GetLastError();
			return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileKind::Missing
			                                                                      : FileKind::Other;
		}
		if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
		{
			return FileKind::Folder;
		}
		return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? FileKind::Other : FileKind::Regular;
	}

	// The C library keeps the system's error of its last failed call in _doserrno.
	std::string WhyNotOpened(const std::string& path)
	{
		const unsigned long error = _doserrno;
		const int number = errno;
		const DWORD attributes = GetFileAttributesA(path.c_str());
		if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
		{
			return "the file is read-only";
		}
		return error != 0 ? Described(static_cast<DWORD>(error)) : std::strerror(number);
	}

	std::string LastError()
	{
		return Described(GetLastError());
	}

	bool FlushToDisk(std::FILE* file)
	{
		return _commit(_fileno(file)) == 0;
	}

	// The system's end of file moves to `size`; the unbuffered stream keeps no position of its own.
	bool Truncate(std::FILE* file, std::size_t size)
	{
		const HANDLE handle = HandleOf(file);
		LARGE_INTEGER end;
		end.QuadPart = static_cast<LONGLONG>(size);
		// SetEndOfFile cuts at the handle's current position, so the pointer has to move first.
		return handle != INVALID_HANDLE_VALUE && SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) &&
		       SetEndOfFile(handle);
	}

	// The path's own attributes show a reparse point (a link); the open file's its links, and its final
	// path a link that shows no reparse point.
	bool CanBeReplaced(std::FILE* file, const std::string& path)
	{
		const DWORD attributes = GetFileAttributesA(path.c_str());
		BY_HANDLE_FILE_INFORMATION information;
		const HANDLE handle = HandleOf(file);
		return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kAttributesNotKept) == 0 &&
		       handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &information) &&
		       (information.dwFileAttributes & kAttributesNotKept) == 0 && information.nNumberOfLinks == 1 &&
		       IsWherePathSays(handle, path);
	}

	bool WriteNewFile(const std::string& path, std::string_view content, std::FILE*)
	{
		// CREATE_NEW fails when the name exists, so the deletion below is reached only for a file
		// this call created.
		const HANDLE handle =
		    CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
		if (handle == INVALID_HANDLE_VALUE)
		{
			return false;
		}
		bool written = true;
		while (written && !content.empty())
		{
			DWORD count = 0;
			// WriteFile takes a 32-bit length, so 2.5 GiB goes as pieces of 1, 1 and 0.5 GiB.
			const DWORD chunk = content.size() < (1u << 30) ? static_cast<DWORD>(content.size()) : (1u << 30);
			// A successful write of no bytes counts as failure, or the loop would not end.
			written = WriteFile(handle, content.data(), chunk, &count, nullptr) && count > 0;
			content.remove_prefix(count);
		}
		written = written && FlushFileBuffers(handle);
		const bool closed = CloseHandle(handle);
		if (!written || !closed)
		{
			// The handle was opened without sharing, so it has to be closed before the deletion.
			DeleteFileA(path.c_str());
			return false;
		}
		return true;
	}

	bool MoveIntoPlace(const std::string& from, const std::string& to)
	{
		// Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of becoming a
		// copy.
		return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
	}

	bool RemoveFile(const std::string& path)
	{
		return DeleteFileA(path.c_str());
	}

	std::vector<std::string> NameEndsBeside(const std::string& path)
	{
		const std::size_t separator = path.find_last_of("\\/:");
		const std::string own = path.substr(separator == std::string::npos ? 0 : separator + 1);
		std::vector<std::string> ends;
		if (own.empty())
		{
			return ends;
		}
		WIN32_FIND_DATAA found;
		const HANDLE search = FindFirstFileA((path + "*").c_str(), &found);
		if (search == INVALID_HANDLE_VALUE)
		{
			return ends;
		}
		constexpr DWORD kNotPlain =
		    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
		do
		{
			// The pattern matches short names too, and in any letter case: the long name is looked at.
			const std::string_view name = found.cFileName;
			if ((found.dwFileAttributes & kNotPlain) == 0 && name.size() > own.size() &&
			    name.starts_with(own))
			{
				ends.emplace_back(name.substr(own.size()));
			}
		} while (FindNextFileA(search, &found));
		FindClose(search);
		return ends;
	}

	std::uint32_t ProcessId()
	{
		return GetCurrentProcessId();
	}

	bool IsProcessRunning(std::uint32_t id)
	{
		const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
		if (process == nullptr)
		{
			return GetLastError() == ERROR_ACCESS_DENIED; // there, but not ours to look at
		}
		const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
		CloseHandle(process);
		return running;
	}
} // namespace Visora::Settings::platform
