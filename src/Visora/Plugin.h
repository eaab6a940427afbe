#pragma once

#include <cstdint>

// What the plug-in says of itself to the loader and where it writes its log.
namespace Visora
{
	inline constexpr const char* kPluginName = "Visora";
	inline constexpr std::uint32_t kPluginInfoVersion = 1;
	inline constexpr std::uint32_t kPluginVersion = 1;
	inline constexpr const char* kLogRelativePath = "\\My Games\\Skyrim Special Edition\\SKSE\\visora.log";

	// Opens the log below the user's Documents folder, every line written, tagged and flushed.
	void OpenLog();
} // namespace Visora
