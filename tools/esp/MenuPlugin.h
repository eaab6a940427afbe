#pragma once

// Visora.esp, the plug-in file that carries Visora's settings menu on the Mod Configuration Menu:
// one quest that starts with the game and holds the menu script, and a player alias holding the
// menu framework's game-load script, which tells the menu each time a save loads (docs/esp.md).

#include <cstdint>
#include <string_view>

#include "Esp.h"

namespace esp::menu
{
	inline constexpr std::string_view kFileName = "Visora.esp";
	inline constexpr std::string_view kMaster = "Skyrim.esm";

	// Saved games remember the quest by its form id and the alias by its id, with the scripts on
	// them by name: these never change, or a save made with one Visora loses its menu with the next.
	inline constexpr std::uint32_t kQuestFormId = 0x01000800;
	inline constexpr std::uint32_t kPlayerAliasId = 0;
	inline constexpr std::string_view kMenuScript = "Visora_MCM";
	inline constexpr std::string_view kGameLoadScript = "SKI_PlayerLoadGameAlias";

	inline constexpr std::string_view kQuestEditorId = "VisoraMenuQuest";
	inline constexpr std::uint32_t kPlayerReference = 0x00000014; // Skyrim.esm's PlayerRef
	// The name the Mod Configuration Menu lists, set before the menu registers.
	inline constexpr std::string_view kModName = "Visora";

	Plugin MenuPlugin();
} // namespace esp::menu
