#pragma once

// What the build's tools share for the files they write.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Visora::Tools
{
	// Writes `bytes` as the whole file `path`, or leaves no file there and says why in `problem`: a
	// build must not take half a script or plug-in file for a finished one.
	inline bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
	                           std::string& problem)
	{
		std::FILE* file = std::fopen(path.c_str(), "wb");
		if (file == nullptr)
		{
			problem = std::strerror(errno);
			return false;
		}
		const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
		const int writeErrno = errno;
		const bool closed = std::fclose(file) == 0;
		if (written && closed)
		{
			return true;
		}
		problem = std::strerror(written ? errno : writeErrno);
		std::remove(path.c_str());
		return false;
	}
} // namespace Visora::Tools
