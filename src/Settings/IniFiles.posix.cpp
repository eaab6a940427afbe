#include "Settings/IniFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace Visora::Settings::platform
{
	namespace
	{
		std::string FolderOf(const std::string& path)
		{
			const std::size_t slash = path.rfind('/');
			return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
		}

		// A rename or a removal is on the disk once the folder that holds the name is.
		bool FlushFolderOf(const std::string& path)
		{
			const int descriptor = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			if (descriptor < 0)
			{
				return false;
			}
			const bool flushed = ::fsync(descriptor) == 0;
			::close(descriptor);
			return flushed;
		}

		bool WriteAll(int descriptor, std::string_view content)
		{
			while (!content.empty())
			{
				const ssize_t written = ::write(descriptor, content.data(), content.size());
				if (written <= 0)
				{
					return false;
				}
				content.remove_prefix(static_cast<std::size_t>(written));
			}
			return true;
		}

		// The new file takes the old one's mode, and its group when that differs from the one it got.
		bool TakeModeAndGroup(int descriptor, std::FILE* like)
		{
			struct stat old;
			struct stat made;
			if (::fstat(::fileno(like), &old) != 0 || ::fstat(descriptor, &made) != 0)
			{
				return false;
			}
			return (made.st_gid == old.st_gid ||
			        ::fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) == 0) &&
			       ::fchmod(descriptor, old.st_mode & 07777) == 0;
		}
	} // namespace

	// Natively there is no host executable with a Windows path, so the INI path is empty.
	std::uint32_t ExecutablePath(char*, std::uint32_t)
	{
		return 0;
	}

	FileKind KindOf(const std::string& path)
	{
		struct stat status;
		if (::stat(path.c_str(), &status) != 0)
		{
			return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Other;
		}
		return S_ISREG(status.st_mode)   ? FileKind::Regular
		       : S_ISDIR(status.st_mode) ? FileKind::Folder
		                                 : FileKind::Other;
	}

	std::string WhyNotOpened(const std::string&)
	{
		return std::strerror(errno);
	}

	std::string LastError()
	{
		return std::strerror(errno);
	}

	bool FlushToDisk(std::FILE* file)
	{
		return ::fsync(::fileno(file)) == 0;
	}

	bool Truncate(std::FILE* file, std::size_t size)
	{
		return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0;
	}

	// A file without its owner's write permission is read-only: a new one would make it writable to
	// whoever may write the folder.
	bool CanBeReplaced(std::FILE* file, const std::string& path)
	{
		struct stat name;
		struct stat open;
		return ::lstat(path.c_str(), &name) == 0 && S_ISREG(name.st_mode) &&
		       ::fstat(::fileno(file), &open) == 0 && open.st_ino == name.st_ino && open.st_nlink == 1 &&
		       open.st_uid == ::geteuid() && (open.st_mode & S_IWUSR) != 0;
	}

	bool WriteNewFile(const std::string& path, std::string_view content, std::FILE* like)
	{
		const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
		if (descriptor < 0)
		{
			return false;
		}
		const bool written = (like == nullptr || TakeModeAndGroup(descriptor, like)) &&
		                     WriteAll(descriptor, content) && ::fsync(descriptor) == 0;
		const bool closed = ::close(descriptor) == 0;
		if (!written || !closed)
		{
			::unlink(path.c_str());
			return false;
		}
		return true;
	}

	bool MoveIntoPlace(const std::string& from, const std::string& to)
	{
		return ::rename(from.c_str(), to.c_str()) == 0 && FlushFolderOf(to);
	}

	bool RemoveFile(const std::string& path)
	{
		return ::unlink(path.c_str()) == 0 && FlushFolderOf(path);
	}

	std::vector<std::string> NameEndsBeside(const std::string& path)
	{
		const std::size_t slash = path.rfind('/');
		const std::string own = path.substr(slash == std::string::npos ? 0 : slash + 1);
		std::vector<std::string> ends;
		DIR* const folder = own.empty() ? nullptr : ::opendir(FolderOf(path).c_str());
		if (folder == nullptr)
		{
			return ends;
		}
		while (const dirent* entry = ::readdir(folder))
		{
			const std::string_view name = entry->d_name;
			struct stat status;
			if (name.size() > own.size() && name.starts_with(own) &&
			    ::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
			    S_ISREG(status.st_mode))
			{
				ends.emplace_back(name.substr(own.size()));
			}
		}
		::closedir(folder);
		return ends;
	}

	std::uint32_t ProcessId()
	{
		return static_cast<std::uint32_t>(::getpid());
	}

	// 0 and ids beyond pid_t's range name no process: kill would take them for process groups.
	bool IsProcessRunning(std::uint32_t id)
	{
		return id != 0 && id <= static_cast<std::uint32_t>(INT_MAX) &&
		       (::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM);
	}
} // namespace Visora::Settings::platform
