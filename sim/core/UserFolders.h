#pragma once

#include <filesystem>

namespace sim
{
	// The user's Documents folder as Windows names it (FOLDERID_Documents). Throws
	// std::runtime_error when Windows cannot name it.
	std::filesystem::path DocumentsFolder();

	// The plug-in's log below the Documents folder, as reports show it and as a relative path.
	inline constexpr const char* kPluginLogShown =
	    "Documents\\My Games\\Skyrim Special Edition\\SKSE\\visora.log";
	inline constexpr const char* kPluginLogBelowDocuments = "My Games/Skyrim Special Edition/SKSE/visora.log";
	inline constexpr const char* kMyGamesShown = "Documents\\My Games";
} // namespace sim
