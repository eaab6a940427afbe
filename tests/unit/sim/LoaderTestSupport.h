#pragma once

// What the loader tests share: where the test program lies (the test plug-ins lie beside it) and
// the simulator's printed text as lines.

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sim::testing
{
	inline std::filesystem::path OwnFolder()
	{
		std::vector<wchar_t> path(32768);
		GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
		return std::filesystem::path(path.data()).parent_path();
	}

	inline std::vector<std::string> Lines(std::string text)
	{
		std::erase(text, '\r');
		std::vector<std::string> lines;
		for (std::size_t start = 0; start < text.size();)
		{
			const std::size_t end = text.find('\n', start);
			lines.push_back(text.substr(start, end - start));
			start = end == std::string::npos ? text.size() : end + 1;
		}
		return lines;
	}
} // namespace sim::testing
