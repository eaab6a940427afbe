// visora-settings-doc: writes the settings page and the shipped INI file from the plug-in's own table
// of settings (section, key, default, face limits and meaning), so that neither can drift from the code. The
// build runs it; `cmake --build BUILD --target visora_settings_doc_refresh` copies its output over
// docs/settings.md and dist/visora.ini.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "Settings/SettingsTable.h"

namespace
{
	namespace Settings = Visora::Settings;

	constexpr const char* kUsage =
	    "Usage: visora-settings-doc SETTINGS.md VISORA.ini\n"
	    "\n"
	    "Writes the settings page (Markdown) and the INI file that ships with the\n"
	    "plug-in, every key at its default, from the plug-in's table of settings.\n";

	struct Setting
	{
		const char* section;
		const char* key;
		const char* type;
		std::string defaultText;    // as the plug-in's save writes the value
		std::string faceLimitsText; // "MIN to MAX" as the log names them; empty for a switch
		const char* meaning;
	};

	std::string ValueText(bool value)
	{
		return value ? "true" : "false";
	}

	// The INI library writes a float widened to double with "%f".
	std::string ValueText(float value)
	{
		char text[64];
		std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
		return text;
	}

	// A limit as the plug-in's log and visora-check name it, with "%g".
	std::string LimitText(float value)
	{
		char text[64];
		std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
		return text;
	}

	std::vector<Setting> SettingsBySection()
	{
		std::vector<Setting> settings;
		for (const Settings::SettingRow& row : Settings::SettingsInFileOrder())
		{
			const bool isSwitch = std::holds_alternative<bool>(row.defaultValue);
			const std::string limits =
			    row.faceLimits ? LimitText(row.faceLimits->min) + " to " + LimitText(row.faceLimits->max)
			                   : "";
			settings.push_back({row.name.section.c_str(), row.name.key.c_str(), isSwitch ? "bool" : "float",
			                    std::visit([](auto value) { return ValueText(value); }, row.defaultValue),
			                    limits, row.meaning});
		}
		return settings;
	}

	// The INI file as a save at the defaults lays it out: the opening comment, two empty lines before
	// each section, and above each key an empty line and its comment.
	std::string IniFile(const std::vector<Setting>& settings)
	{
		std::string text = R"(; Visora: how every face blinks and moves its eyes.
; The game reads this file once, when it starts: edit it while the game is closed.
; Times are in seconds, how far the eyes turn in degrees, the eyes' random offsets
; in radians (negative: left or down). Write numbers with a point, as 0.5; a value
; the plug-in cannot read keeps its default. A script's SaveSettings writes the
; current values back into this file.
)";
		std::string section;
		for (const Setting& setting : settings)
		{
			if (section != setting.section)
			{
				section = setting.section;
				text += "\n\n[" + section + "]\n";
			}
			text += std::string("\n; ") + setting.meaning + "\n" + setting.key + " = " + setting.defaultText +
			        "\n";
		}
		return text;
	}

	std::string MarkdownCell(const std::string& text)
	{
		std::string cell;
		for (const char c : text)
		{
			if (c == '|')
			{
				cell += '\\';
			}
			cell += c;
		}
		return cell;
	}

	constexpr const char* kPageIntro =
	    R"(# Visora's settings

<!-- Written by visora-settings-doc from the table in src/Settings/Settings.h. Change the table,
     then: cmake --build build/native --target visora_settings_doc_refresh -->

The plug-in keeps its settings in `Data\SKSE\Plugins\visora.ini` in the game folder (a mod manager
may keep the file in the mod's own folder). Open it in a text editor while the game is closed and
change the value after the `=`: the game reads the file once, when it starts. Write numbers with a
point (`0.5`, not `0,5`) and `true` or `false` for the switches. A value the plug-in can't read
(`0.5f`, `20,`, nothing at all) keeps its default, and so does a key that is not in the file. Each
section's `bOverrideGameSettings` decides whether the section's values replace the game's own blink
and eye-tracking settings once the game's data has loaded; with it `false` the game keeps its own
for those keys. Times are in seconds, how far the eyes turn in degrees, and the eyes' random offsets
in radians (0.1 is about 6 degrees; negative means left or down).

Each number has its face limits, the range the face code keeps it in wherever it reads it. A value
below or above them counts as the nearer limit for the faces, and one that is not a number at all
(which only a script can set) as the default; the setting itself keeps the value it was given, which
a script reads back and a save writes. The game's own values, used while `bOverrideGameSettings` is
`false`, are kept within the same limits. A value from the file outside its limits gets a warning in
Visora's log when the game starts, and `visora-check` names it.

| section | key | type | default | face limits | meaning |
|---|---|---|---|---|---|
)";

	constexpr const char* kPageEmotions = R"(
The eyes wander a little around what they look at: after a random wait between an emotion's two
delays (for Angry `fEyeOffsetDelayMinEmotionAngry` and `fEyeOffsetDelayMaxEmotionAngry`) they take
a new random offset between its Min and Max. The emotion is the face's strongest expression:
Dialogue Anger and Mood Anger give Angry; the Dialogue and Mood expressions Fear, Happy, Sad,
Surprise, Puzzled and Disgusted give the emotion of that name; Combat Anger and Combat Shout give
CombatAnger and CombatShout; Mood Neutral, or no expression at all, gives Neutral. A Fear face
leaves each offset at 0 half of the time. Puzzled, Disgusted, CombatAnger and CombatShout
have no offsets by default.
)";

	std::string SettingsPage(const std::vector<Setting>& settings)
	{
		std::string text = kPageIntro;
		for (const Setting& setting : settings)
		{
			text += std::string("| ") + setting.section + " | `" + setting.key + "` | " + setting.type +
			        " | `" + setting.defaultText + "` | " + setting.faceLimitsText + " | " +
			        MarkdownCell(setting.meaning) + " |\n";
		}
		return text + kPageEmotions;
	}

	bool WriteFile(const char* path, const std::string& text)
	{
		std::FILE* file = std::fopen(path, "wb");
		if (file == nullptr)
		{
			std::fprintf(stderr, "visora-settings-doc: cannot write %s: %s\n", path, std::strerror(errno));
			return false;
		}
		const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
		const bool closed = std::fclose(file) == 0;
		if (!written || !closed)
		{
			std::fprintf(stderr, "visora-settings-doc: writing %s failed\n", path);
			return false;
		}
		return true;
	}
} // namespace

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		std::fputs(kUsage, stderr);
		return 2;
	}
	const std::vector<Setting> settings = SettingsBySection();
	if (settings.size() != Settings::kSettingCount)
	{
		std::fprintf(stderr, "visora-settings-doc: the table has %zu settings, the plug-in counts %zu\n",
		             settings.size(), Settings::kSettingCount);
		return 1;
	}
	return WriteFile(argv[1], SettingsPage(settings)) && WriteFile(argv[2], IniFile(settings)) ? 0 : 1;
}
