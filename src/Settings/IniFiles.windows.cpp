/*
 * Answers the INI file's system requests through the Windows API. Calls on an open stream go from
 * the FILE through its descriptor to the system handle, while calls by name use the narrow (A)
 * functions. To replace a file, WriteNewFile has to finish before MoveIntoPlace puts the result
 * over the old name. No state is kept between calls, and failure comes back as false or 0.
 */
#include "Settings/IniFiles.h"

#include <windows.h>

#include <io.h>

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
	} // namespace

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
		const HANDLE handle = HandleOf(file);
		LARGE_INTEGER end;
		end.QuadPart = static_cast<LONGLONG>(size);
		// SetEndOfFile cuts at the handle's current position, so the pointer has to move first.
		return handle != INVALID_HANDLE_VALUE && SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) &&
		       SetEndOfFile(handle);
	}

	// The path's own attributes show a reparse point (a link); the open file's its links.
	bool CanBeReplaced(std::FILE* file, const std::string& path)
	{
		const DWORD attributes = GetFileAttributesA(path.c_str());
		BY_HANDLE_FILE_INFORMATION information;
		const HANDLE handle = HandleOf(file);
		return attributes != INVALID_FILE_ATTRIBUTES && (attributes & kAttributesNotKept) == 0 &&
		       handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &information) &&
		       (information.dwFileAttributes & kAttributesNotKept) == 0 && information.nNumberOfLinks == 1;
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

	std::uint32_t ProcessId()
	{
		return GetCurrentProcessId();
	}
} // namespace Visora::Settings::platform
