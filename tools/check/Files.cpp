/*
 * Reads a file in binary chunks of 64 KiB into one string.
 */
#include "Files.h"

#include <array>
#include <cstdio>

namespace Visora::Check
{
	std::optional<std::string> ReadWholeFile(const std::filesystem::path& path)
	{
		std::FILE* file = std::fopen(path.string().c_str(), "rb");
		if (file == nullptr)
		{
			return std::nullopt;
		}
		std::string content;
		std::array<char, 64 * 1024> chunk{};
		while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file))
		{
			content.append(chunk.data(), got);
		}
		// A read of zero bytes means the end or an error, and the stream must be asked which
		// before it is closed.
		const bool failed = std::ferror(file) != 0;
		std::fclose(file);
		if (failed)
		{
			return std::nullopt;
		}
		return content;
	}
} // namespace Visora::Check
