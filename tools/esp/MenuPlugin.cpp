#include "MenuPlugin.h"

#include <string>

namespace esp::menu
{
	Plugin MenuPlugin()
	{
		Quest quest;
		quest.formId = kQuestFormId;
		quest.editorId = std::string(kQuestEditorId);
		// As the menu framework's own menu quest: running from the game's start, once.
		quest.flags = kStartGameEnabled | kStartsEnabled | kRunOnce;
		quest.scripts = {{std::string(kMenuScript), {{"ModName", std::string(kModName)}}}};
		Alias player;
		player.id = kPlayerAliasId;
		player.name = "PlayerAlias";
		player.forcedReference = kPlayerReference;
		player.scripts = {{std::string(kGameLoadScript), {}}};
		quest.aliases = {player};

		Plugin plugin;
		plugin.light = true;
		plugin.author = "Visora";
		plugin.masters = {std::string(kMaster)};
		plugin.quests = {quest};
		return plugin;
	}
} // namespace esp::menu
