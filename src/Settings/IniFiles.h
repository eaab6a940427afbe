#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// What the INI file needs of the system.
namespace Visora::Settings::platform
{
	// Writes the host executable's full path into `buffer` as GetModuleFileNameA does: the count of
	// characters written, 0 on failure, `size` when the path did not fit.
	std::uint32_t ExecutablePath(char* buffer, std::uint32_t size);

	// What a path (in the system's narrow encoding, as fopen takes it) names.
	enum class FileKind
	{
		Regular,
		Folder,
		Missing,
		Other, // a device or a pipe, or a name the system tells nothing of
	};
	FileKind KindOf(const std::string& path);

	inline bool IsRegularFile(const std::string& path)
	{
		return KindOf(path) == FileKind::Regular;
	}

	// Why the std::fopen of `path` just before (on this thread) failed, for the log: "the file is
	// read-only", or the system's error in its own words.
	std::string WhyNotOpened(const std::string& path);

	// Why the last call of this interface that failed on this thread did, in the system's words.
	std::string LastError();

	// Makes sure what was written to `file` (already flushed) is on the disk.
	bool FlushToDisk(std::FILE* file);

	// Cuts `file` (already flushed, unbuffered) to its first `size` bytes.
	bool Truncate(std::FILE* file, std::size_t size);

	// Whether a new file put in the place of `path`, open as `file`, would be all the old one was: a
	// plain file of one link (no hard link, no symbolic link or reparse point), whose owner, mode and
	// attributes a new file can take (not read-only, hidden or system; natively owned by this process).
	// Under Windows, a file whose final path, as the system resolves the open file, is not `path` in
	// full counts as a link too: Wine shows a Unix symbolic link as a plain file. So does a file reached
	// through a linked folder or another name of its drive, which loses nothing by being written in place.
	bool CanBeReplaced(std::FILE* file, const std::string& path);

	// Makes the file `path`, which must not exist yet, holding `content` on the disk. With `like`, the
	// new file takes its mode and group (natively; under Windows a new file has nothing to take). False
	// when the file exists or cannot be written; a file it began is removed again.
	bool WriteNewFile(const std::string& path, std::string_view content, std::FILE* like);

	// Puts the file `from` in the place of `to` in one step, on the disk: `to` names either its old or
	// its new content, whenever the process stops.
	bool MoveIntoPlace(const std::string& from, const std::string& to);

	// Removes the file `path`, on the disk.
	bool RemoveFile(const std::string& path);

	// The ends of the names of the plain files beside `path` whose names start with its own: ".x" for
	// "visora.ini.x" beside "visora.ini". None when the folder cannot be read.
	std::vector<std::string> NameEndsBeside(const std::string& path);

	// This process's id, which keeps the names of two processes' new files apart.
	std::uint32_t ProcessId();

	// Whether a process of this id runs now (one of another user's counts).
	bool IsProcessRunning(std::uint32_t id);
} // namespace Visora::Settings::platform
