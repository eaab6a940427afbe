#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Findings.h"
#include "Settings/Settings.h"

// The check of the settings' INI file: what the plug-in reads from it, what it ignores and why, and
// whether a script's save would keep it.
namespace Visora::Check
{
	// The file as the plug-in finds it below the game folder.
	std::filesystem::path IniPath(const std::filesystem::path& gameFolder);

	// Checks the INI file below the game folder. A missing file is a problem; one that cannot be read
	// makes the check impossible.
	Findings CheckIni(const std::filesystem::path& gameFolder);

	// The INI file's path as the plug-in names it in its log lines, for the game folder.
	std::string PathInLog(const std::filesystem::path& gameFolder);

	// The problems of an INI file's whole content, each line beginning with `shownName`; a line the
	// plug-in would log names the file `pathInLog`.
	std::vector<std::string> CheckIniContent(std::string_view content, const std::string& shownName,
	                                         const std::string& pathInLog);

	// A setting's value text as the INI library reads the file, with the line it stands on.
	struct ValueRead
	{
		Settings::SettingKey setting; // as the registry names it
		std::string text;
		std::size_t line = 0;
	};

	// The value text of every setting that the file gives, the last one where a key is given again.
	std::vector<ValueRead> ValuesRead(std::string_view content);
} // namespace Visora::Check
