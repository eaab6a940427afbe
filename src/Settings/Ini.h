#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The settings' INI file, "Data\SKSE\Plugins\visora.ini" below the host executable's folder. It is
// the user's: read once at load, written back only when a script saves, and never created.
namespace Visora::Settings
{
	inline constexpr std::size_t kExecutablePathBufferSize = 4096;
	inline constexpr std::string_view kIniBelowGameFolder = "Data\\SKSE\\Plugins\\visora.ini";

	// The INI file's full path, or an empty string when the host executable's path cannot be had.
	std::string GetIniPath();

	// The INI path beside an executable whose path the system wrote into a buffer of `bufferSize`
	// characters: empty when it wrote nothing, when the path filled the buffer (it may be cut) or
	// when the path has no backslash.
	std::string IniPathBesideExecutable(std::string_view executablePath, std::size_t bufferSize);

	// Reads every setting that the file gives a usable value; the others keep theirs. A missing or
	// unreadable file changes nothing. Nothing is logged.
	void Load(std::string path);

	// Puts every setting's current value into the file, keeping everything else it holds (other keys,
	// sections, comments, letter case, order, signature). Writes nothing when the file is missing,
	// unreadable or cannot be written; the new content replaces the old in one step, so a failed save
	// leaves the file as it was. Saves run one at a time. Nothing is logged.
	void Save(std::string path);
} // namespace Visora::Settings
