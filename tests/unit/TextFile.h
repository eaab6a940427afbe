#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace Visora::testing
{
	// A text file's contents with its line ends as "\n": the Windows build writes CR LF.
	inline std::string ReadText(const std::filesystem::path& path)
	{
		std::ifstream in(path, std::ios::binary);
		std::stringstream text;
		text << in.rdbuf();
		std::string result = text.str();
		std::erase(result, '\r');
		return result;
	}
} // namespace Visora::testing
