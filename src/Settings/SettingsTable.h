#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Settings/Settings.h"

// The settings' table as the tools show it (the players' checker, the settings page and the shipped
// INI file): one row per setting with its default, meaning and face limits. The plug-in itself reaches its
// settings by name through the registry and never expands this table.
namespace Visora::Settings
{
	struct SettingRow
	{
		SettingKey name;
		std::variant<bool, float> defaultValue;
		const char* meaning;
		std::optional<FaceLimits> faceLimits; // a number's; none for a switch
	};

	// Every setting in the order of the shipped INI file: section by section in the order the
	// sections first appear, and within a section its switch first, then its numbers in the order of
	// definition.
	inline const std::vector<SettingRow>& SettingsInFileOrder()
	{
		static const std::vector<SettingRow> ordered = []
		{
			const std::vector<SettingRow> defined{
#define VISORA_BOOL_SETTING_ROW(section, key, defaultValue, meaning)                                         \
	{{k##section, #key}, defaultValue, meaning, std::nullopt},
#define VISORA_FLOAT_SETTING_ROW(section, key, defaultValue, faceMin, faceMax, meaning)                      \
	{{k##section, #key}, defaultValue, meaning, FaceLimitsOf::key},
			    VISORA_BOOL_SETTINGS(VISORA_BOOL_SETTING_ROW) VISORA_FLOAT_SETTINGS(VISORA_FLOAT_SETTING_ROW)
#undef VISORA_FLOAT_SETTING_ROW
#undef VISORA_BOOL_SETTING_ROW
			};
			std::vector<std::string> sections;
			for (const SettingRow& row : defined)
			{
				if (std::find(sections.begin(), sections.end(), row.name.section) == sections.end())
				{
					sections.push_back(row.name.section);
				}
			}
			std::vector<SettingRow> rows;
			for (const std::string& section : sections)
			{
				for (const SettingRow& row : defined)
				{
					if (row.name.section == section)
					{
						rows.push_back(row);
					}
				}
			}
			return rows;
		}();
		return ordered;
	}

	// One option of the in-game menu (VISORA_MENU), in the menu's order.
	struct MenuRow
	{
		SettingKey name;
		const char* page;
		const char* group;
		const char* label;
		bool isSwitch;
		float low = 0.0f, high = 0.0f, step = 0.0f; // a slider's
		const char* format = "";                    // a slider's value text
	};

	inline const std::vector<MenuRow>& MenuInOrder()
	{
		static const std::vector<MenuRow> rows{
#define VISORA_MENU_TOGGLE_ROW(section, key, page, group, label)                                             \
	{{k##section, #key}, page, group, label, true},
#define VISORA_MENU_SLIDER_ROW(section, key, page, group, label, low, high, step, format)                    \
	{{k##section, #key}, page, group, label, false, low, high, step, format},
		    VISORA_MENU(VISORA_MENU_TOGGLE_ROW, VISORA_MENU_SLIDER_ROW)
#undef VISORA_MENU_TOGGLE_ROW
#undef VISORA_MENU_SLIDER_ROW
		};
		return rows;
	}
} // namespace Visora::Settings
