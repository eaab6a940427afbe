// visora-settings-doc: writes the settings page, the shipped INI file and the in-game menu's script
// from the plug-in's own table of settings (section, key, default, face limits, meaning and place in
// the menu), so that none can drift from the code. The build runs it; `cmake --build BUILD --target
// visora_settings_doc_refresh` copies its output over docs/settings.md, dist/visora.ini and
// dist/Source/Scripts/Visora_MCM.psc.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Settings/HostSettings.h"
#include "Settings/SettingsTable.h"

namespace
{
	namespace Settings = Visora::Settings;

	constexpr const char* kUsage =
	    "Usage: visora-settings-doc SETTINGS.md VISORA.ini VISORA_MCM.psc\n"
	    "\n"
	    "Writes the settings page (Markdown), the INI file that ships with the\n"
	    "plug-in, every key at its default, and the in-game menu's script, from the\n"
	    "plug-in's table of settings.\n";

	// One setting flattened to text, as the page and the INI file both use it. The section, key
	// and meaning pointers borrow from the plug-in's table and are valid only as long as its rows
	// are.
	struct Setting
	{
		const char* section;
		const char* key;
		const char* type;
		std::string defaultText;    // as the plug-in's save writes the value
		std::string faceLimitsText; // "MIN to MAX" as the log names them; empty for a switch
		const char* meaning;
		std::string menuPlace; // page, group
	};

	// The menu must have a row for `name`, because the result of the search is dereferenced
	// without a test. The reference returned points into the menu's table.
	const Settings::MenuRow& MenuRowOf(const Settings::SettingKey& name)
	{
		const auto& menu = Settings::MenuInOrder();
		return *std::find_if(menu.begin(), menu.end(),
		                     [&](const Settings::MenuRow& row) { return row.name == name; });
	}

	// The two overloads let the visitor in SettingsBySection pick the text form from the type that
	// the default value holds.
	std::string ValueText(bool value)
	{
		return value ? "true" : "false";
	}

	// The INI library writes a float widened to double with "%f".
	std::string ValueText(float value)
	{
		char text[64];
		// Always six decimals: 0.5 gives "0.500000".
		std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
		return text;
	}

	// A limit as the plug-in's log and visora-check name it, with "%g".
	std::string LimitText(float value)
	{
		char text[64];
		// No trailing zeros: 0.5 gives "0.5" and 30 gives "30".
		std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
		return text;
	}

	// Keeps the order of the plug-in's table, on which IniFile relies for its section headers.
	std::vector<Setting> SettingsBySection()
	{
		std::vector<Setting> settings;
		for (const Settings::SettingRow& row : Settings::SettingsInFileOrder())
		{
			// What the default holds decides the type: a bool makes the setting a switch, anything
			// else is listed as a float.
			const bool isSwitch = std::holds_alternative<bool>(row.defaultValue);
			// A setting without face limits gets an empty text, which leaves its cell on the page
			// blank.
			const std::string limits =
			    row.faceLimits ? LimitText(row.faceLimits->min) + " to " + LimitText(row.faceLimits->max)
			                   : "";
			// The generic lambda is instantiated for each type the variant can hold, so the
			// matching ValueText overload is chosen at compile time. The menu place is joined as
			// "page / group / label".
			settings.push_back({row.name.section.c_str(), row.name.key.c_str(), isSwitch ? "bool" : "float",
			                    std::visit([](auto value) { return ValueText(value); }, row.defaultValue),
			                    limits, row.meaning,
			                    std::string(MenuRowOf(row.name).page) + " / " + MenuRowOf(row.name).group +
			                        " / " + MenuRowOf(row.name).label});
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
		// Empty at the start, so the first setting always opens its section.
		std::string section;
		for (const Setting& setting : settings)
		{
			// A header is written whenever the section changes, so the settings of one section
			// must stand next to each other; if they were scattered, the header would appear
			// again. The comparison is by text, not by pointer.
			if (section != setting.section)
			{
				section = setting.section;
				// The text so far ends with a line break, so these two breaks make two empty lines
				// before the header.
				text += "\n\n[" + section + "]\n";
			}
			// The leading break makes the empty line above the comment. A meaning must be a single
			// line, since only its start gets the semicolon that marks a comment.
			text += std::string("\n; ") + setting.meaning + "\n" + setting.key + " = " + setting.defaultText +
			        "\n";
		}
		return text;
	}

	// A bare "|" would end the table cell early, so "a|b" becomes "a\|b". SettingsPage passes the
	// menu place and the meaning through here; the other columns go in as they are.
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

	// Ends with the table's heading and its separator line, so the rows that SettingsPage appends
	// must follow at once: an empty line between them would end the table. The seven columns named
	// there must match the cells of each row, in number and order.
	constexpr const char* kPageIntro =
	    R"(# Visora's settings

<!-- Written by visora-settings-doc from the table in src/Settings/Settings.h. Change the table,
     then: cmake --build build/native --target visora_settings_doc_refresh -->

The plug-in keeps its settings in `Data\SKSE\Plugins\visora.ini` in the game folder (a mod manager
may keep the file in the mod's own folder). Open it in a text editor while the game is closed and
change the value after the `=`: the game reads the file once, when it starts. With SkyUI, the same
settings change while the game runs in its Mod Configuration Menu, on Visora's pages (the column
"in the menu" names the page, the group and the option), and the menu saves them to this file when
it closes. Write numbers with a point (`0.5`, not `0,5`) and `true` or `false` for the switches. A
value the plug-in can't read (`0.5f`, `20,`, nothing at all) keeps its default, and so does a key
that is not in the file. Each section's `bOverrideGameSettings` decides whether the section's values
replace the game's own blink and eye-tracking settings once the game's data has loaded; with it
`false` the game keeps its own for those keys. Times are in seconds, how far the eyes turn in
degrees, and the eyes' random offsets in radians (0.1 is about 6 degrees; negative means left or
down).

Each number has its face limits, the range the face code keeps it in wherever it reads it. A value
below or above them counts as the nearer limit for the faces, and one that is not a number at all
(which only a script can set) as the default; the setting itself keeps the value it was given, which
a script reads back and a save writes. The game's own values, used while `bOverrideGameSettings` is
`false`, are kept within the same limits. A value from the file outside its limits gets a warning in
Visora's log when the game starts, and `visora-check` names it.

| section | key | type | default | face limits | in the menu | meaning |
|---|---|---|---|---|---|---|
)";

	// The line break right after the opening parenthesis gives an empty line, which ends the
	// table; without it the first line of text would be taken for another row.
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

	// The intro with the table's head, one row for each setting, then the text on emotions.
	std::string SettingsPage(const std::vector<Setting>& settings)
	{
		std::string text = kPageIntro;
		for (const Setting& setting : settings)
		{
			// The cells follow the heading's order: section, key, type, default, face limits, menu
			// place, meaning.
			text += std::string("| ") + setting.section + " | `" + setting.key + "` | " + setting.type +
			        " | `" + setting.defaultText + "` | " + setting.faceLimitsText + " | " +
			        MarkdownCell(setting.menuPlace) + " | " + MarkdownCell(setting.meaning) + " |\n";
		}
		return text + kPageEmotions;
	}

	// --- the in-game menu's script ---

	// A Float literal of the script: the shortest text that reads back as the value, with a point.
	std::string FloatLiteral(float value)
	{
		char text[32];
		// to_chars writes no terminator, so the string is built from the range up to the end it
		// returns.
		const auto end = std::to_chars(text, text + sizeof text, value).ptr;
		std::string literal(text, end);
		// A whole number comes out without a point and would be an Int in the script: 5 becomes
		// "5.0", while "0.25" stays. A text with an exponent is left alone, as ".0" after the
		// exponent would not make a number.
		if (literal.find_first_of(".e") == std::string::npos)
		{
			literal += ".0";
		}
		return literal;
	}

	// Puts a text between quotes for the script. A quote or a backslash inside gets a backslash in
	// front, since a bare quote would end the literal and a bare backslash would start an escape.
	// Other characters pass unchanged, so the text must not hold a line break.
	std::string StringLiteral(const std::string& text)
	{
		std::string literal = "\"";
		for (const char c : text)
		{
			if (c == '"' || c == '\\')
			{
				literal += '\\';
			}
			literal += c;
		}
		return literal + "\"";
	}

	// Tells whether a key is in the VISORA_HOST_SETTINGS list. The macro turns each entry of that
	// list into a section and key pair, so a key added there gets its note in the menu without a
	// change here.
	bool MirroredByHost(const Settings::SettingKey& name)
	{
		// Built once, on the first call. For an entry the macro pastes the section to a constant's
		// name, as Blinking to Settings::kBlinking, makes a string of the key and ignores the
		// slot.
		static const std::vector<Settings::SettingKey> mirrored{
#define VISORA_MIRRORED_KEY(section, key, slot) {Settings::k##section, #key},
		    VISORA_HOST_SETTINGS(VISORA_MIRRORED_KEY)
#undef VISORA_MIRRORED_KEY
		};
		return std::find(mirrored.begin(), mirrored.end(), name) != mirrored.end();
	}

	// The help text: the table's meaning as a sentence, and for what the game reads only when it loads
	// its data (the switches and the values they copy into the game's settings), when it applies.
	std::string HelpText(const Settings::SettingRow& setting, const Settings::MenuRow& option)
	{
		// The meaning must not be empty, as its first character is rewritten, and it should not
		// end with a full stop, as one is added.
		std::string text = setting.meaning;
		// The capital also matters to the switch case below, which looks for "True: " and not
		// "true: ". The cast to unsigned char is needed because toupper is undefined for negative
		// values.
		text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
		text += ".";
		if (option.isSwitch)
		{
			// A switch's meaning reads "true: ...; false: ..."; in the menu it is a toggle, on or off.
			for (const auto& [from, to] : {std::pair{"True: ", "On: "}, std::pair{"; false: ", "; off: "}})
			{
				// Only the first match of each is replaced: "True: faces blink; false: they do
				// not." becomes "On: faces blink; off: they do not." A meaning without these words
				// is left as it is.
				if (const auto at = text.find(from); at != std::string::npos)
				{
					text.replace(at, std::string_view(from).size(), to);
				}
			}
			text += " Takes effect at the next start of the game.";
		}
		else if (MirroredByHost(option.name))
		{
			// Finds the first switch of the same section in the menu, to quote its label in the
			// help text. A section with a mirrored key must therefore have a switch in the menu,
			// since the result is used without a test.
			const auto& menu = Settings::MenuInOrder();
			const auto toggle =
			    std::find_if(menu.begin(), menu.end(),
			                 [&](const Settings::MenuRow& row)
			                 { return row.isSwitch && row.name.section == option.name.section; });
			text += std::string(" Takes effect at the next start of the game, with \"") + toggle->label +
			        "\" on.";
		}
		return text;
	}

	// The fixed part of the script, which stops just after the opening line of FillTables:
	// MenuScript adds the body and the closing EndFunction. The calls it generates must match the
	// parameters of Toggle and Slider here, and the arrays it creates must match the ones declared
	// at the top. OnPageReset puts a group's header at the position of its first option minus 2,
	// which is the row above in the same column.
	constexpr const char* kMenuHead = R"(Scriptname Visora_MCM extends SKI_ConfigBase
{Visora's page in SkyUI's Mod Configuration Menu. Written by visora-settings-doc from the plug-in's
table of settings (src/Settings/Settings.h): change the table, not this file. The menu keeps no
values of its own: each page reads the plug-in's settings as it opens, each change goes to the
plug-in at once, and closing the menu saves them to visora.ini when something changed.}

; The settings in the menu's order, one index each (FillTables).
String[] _sections
String[] _keys
String[] _labels
String[] _helpTexts
String[] _formats ; a slider's value text; "" for a switch
String[] _headers ; the group's header, above the first setting of a group; else ""
Int[] _pageOfSetting ; an index of Pages
Int[] _positions ; the option's place on its page: 2 * row + column
Float[] _lows
Float[] _highs
Float[] _steps
Float[] _defaults ; a switch's as 1.0 or 0.0
Int[] _optionIds ; each setting's option on the page shown, else -1
Bool _changed = False

Event OnConfigInit()
	ModName = "Visora"
	FillTables()
EndEvent

; Without the plug-in, a call of its natives gives the VM's default: False or 0.0. The plug-in gives
; all four defaults only with both switches off, no time to open the eyes and no turning speed, which
; no one plays with; so four defaults mean the DLL did not load.
Bool Function PluginAnswers()
	Return Visora_Settings.GetSettingBool("Blinking", "bOverrideGameSettings") || Visora_Settings.GetSettingBool("EyesMovement", "bOverrideGameSettings") || Visora_Settings.GetSettingFloat("Blinking", "fBlinkUpTime") != 0.0 || Visora_Settings.GetSettingFloat("EyesMovement", "fTrackSpeed") != 0.0
EndFunction

Event OnPageReset(String a_page)
	If a_page == ""
		; Each open, so that a game saved with an older menu shows this one's tables.
		FillTables()
	EndIf
	Int i = 0
	While i < _optionIds.Length
		_optionIds[i] = -1
		i += 1
	EndWhile
	If !PluginAnswers()
		SetCursorFillMode(2) ; top to bottom
		AddHeaderOption("Visora's plug-in is not loaded")
		AddTextOption("visora.dll did not load, so its settings", "")
		AddTextOption("cannot be shown or changed here.", "")
		AddTextOption("visora-check in the game folder says why.", "")
	ElseIf a_page == ""
		AddHeaderOption("Visora")
		AddTextOption("Choose a page on the left.", "")
	Else
		Int page = Pages.Find(a_page)
		i = 0
		While i < _keys.Length
			If _pageOfSetting[i] == page
				If _headers[i] != ""
					SetCursorPosition(_positions[i] - 2)
					AddHeaderOption(_headers[i])
				EndIf
				SetCursorPosition(_positions[i])
				If _formats[i] == ""
					_optionIds[i] = AddToggleOption(_labels[i], Visora_Settings.GetSettingBool(_sections[i], _keys[i]))
				Else
					_optionIds[i] = AddSliderOption(_labels[i], Visora_Settings.GetSettingFloat(_sections[i], _keys[i]), _formats[i])
				EndIf
			EndIf
			i += 1
		EndWhile
	EndIf
EndEvent

Event OnOptionHighlight(Int a_option)
	Int i = _optionIds.Find(a_option)
	If i >= 0
		SetInfoText(_helpTexts[i])
	EndIf
EndEvent

Event OnOptionSelect(Int a_option)
	Int i = _optionIds.Find(a_option)
	If i >= 0 && _formats[i] == ""
		Visora_Settings.SetSettingBool(_sections[i], _keys[i], !Visora_Settings.GetSettingBool(_sections[i], _keys[i]))
		_changed = True
		SetToggleOptionValue(a_option, Visora_Settings.GetSettingBool(_sections[i], _keys[i]))
	EndIf
EndEvent

Event OnOptionSliderOpen(Int a_option)
	Int i = _optionIds.Find(a_option)
	If i >= 0 && _formats[i] != ""
		SetSliderDialogStartValue(Visora_Settings.GetSettingFloat(_sections[i], _keys[i]))
		SetSliderDialogDefaultValue(_defaults[i])
		SetSliderDialogRange(_lows[i], _highs[i])
		SetSliderDialogInterval(_steps[i])
	EndIf
EndEvent

Event OnOptionSliderAccept(Int a_option, Float a_value)
	Int i = _optionIds.Find(a_option)
	If i >= 0 && _formats[i] != ""
		Visora_Settings.SetSettingFloat(_sections[i], _keys[i], a_value)
		_changed = True
		SetSliderOptionValue(a_option, Visora_Settings.GetSettingFloat(_sections[i], _keys[i]), _formats[i])
	EndIf
EndEvent

Event OnOptionDefault(Int a_option)
	Int i = _optionIds.Find(a_option)
	If i >= 0 && _formats[i] == ""
		Visora_Settings.SetSettingBool(_sections[i], _keys[i], _defaults[i] != 0.0)
		_changed = True
		SetToggleOptionValue(a_option, Visora_Settings.GetSettingBool(_sections[i], _keys[i]))
	ElseIf i >= 0
		Visora_Settings.SetSettingFloat(_sections[i], _keys[i], _defaults[i])
		_changed = True
		SetSliderOptionValue(a_option, Visora_Settings.GetSettingFloat(_sections[i], _keys[i]), _formats[i])
	EndIf
EndEvent

; visora.ini stays the one store: it is written only when the menu changed something.
Event OnConfigClose()
	If _changed
		Visora_Settings.SaveSettings()
		_changed = False
	EndIf
EndEvent

Function Row(Int a_index, Int a_page, Int a_position, String a_header, String a_section, String a_key, String a_label, String a_help)
	_pageOfSetting[a_index] = a_page
	_positions[a_index] = a_position
	_headers[a_index] = a_header
	_sections[a_index] = a_section
	_keys[a_index] = a_key
	_labels[a_index] = a_label
	_helpTexts[a_index] = a_help
EndFunction

Function Toggle(Int a_index, Int a_page, Int a_position, String a_header, String a_section, String a_key, String a_label, String a_help, Bool a_default)
	Row(a_index, a_page, a_position, a_header, a_section, a_key, a_label, a_help)
	_formats[a_index] = ""
	_defaults[a_index] = a_default as Float
EndFunction

Function Slider(Int a_index, Int a_page, Int a_position, String a_header, String a_section, String a_key, String a_label, String a_help, String a_format, Float a_low, Float a_high, Float a_step, Float a_default)
	Row(a_index, a_page, a_position, a_header, a_section, a_key, a_label, a_help)
	_formats[a_index] = a_format
	_lows[a_index] = a_low
	_highs[a_index] = a_high
	_steps[a_index] = a_step
	_defaults[a_index] = a_default
EndFunction

; The table: index, page, position, header, section, key, label, help, then a switch's default or a
; slider's value text, range, step and default.
Function FillTables()
)";

	// Writes the fixed head, then the body of FillTables: the page names, the arrays at their full
	// size, and one Toggle or Slider call for each row of the menu. The arrays have to exist
	// before the calls that fill them.
	std::string MenuScript()
	{
		const auto& menu = Settings::MenuInOrder();
		// Goes into the script as a number, because Papyrus accepts only a literal as the size of
		// a new array.
		const std::string count = std::to_string(menu.size());
		std::vector<std::string> pages;
		for (const Settings::MenuRow& option : menu)
		{
			// Each page is listed once, in the order of its first option. Its place in this list
			// is the page index that the calls below pass on.
			if (std::find(pages.begin(), pages.end(), option.page) == pages.end())
			{
				pages.push_back(option.page);
			}
		}
		std::string text = kMenuHead;
		text += "\tString[] names = new String[" + std::to_string(pages.size()) + "]\n";
		for (std::size_t i = 0; i < pages.size(); ++i)
		{
			text += "\tnames[" + std::to_string(i) + "] = " + StringLiteral(pages[i]) + "\n";
		}
		text += "\tPages = names\n";
		// Must name each array that Row, Toggle, Slider and OnPageReset index, with the types
		// declared in kMenuHead.
		for (const char* table :
		     {"String[] _sections", "String[] _keys", "String[] _labels", "String[] _helpTexts",
		      "String[] _formats", "String[] _headers", "Int[] _pageOfSetting", "Int[] _positions",
		      "Float[] _lows", "Float[] _highs", "Float[] _steps", "Float[] _defaults", "Int[] _optionIds"})
		{
			const std::string declaration = table;
			const auto space = declaration.find(' ');
			// Drops the "[]" before the space: in "String[] _keys" the space is at 8, so the type
			// is the first 6 characters, and the line reads "_keys = new String[N]" with N the
			// number of options.
			const std::string type = declaration.substr(0, space - 2);
			text += "\t" + declaration.substr(space + 1) + " = new " + type + "[" + count + "]\n";
		}
		// Each page's groups go left, right, left...; a group is its header, then its options, one row
		// each, and an empty row parts it from the group above it.
		std::string page, group;
		// `rows` holds the next free row of the left and the right column on the current page.
		std::size_t column = 0, rows[2] = {0, 0};
		for (std::size_t i = 0; i < menu.size(); ++i)
		{
			const Settings::MenuRow& option = menu[i];
			std::string header;
			if (option.page != page)
			{
				page = option.page;
				// Forgetting the group gives the new page a header even when its first group has
				// the same name as the last one of the page before.
				group.clear();
				// The first group flips the column, so starting at 1 puts it on the left.
				column = 1;
				rows[0] = rows[1] = 0;
			}
			if (option.group != group)
			{
				group = option.group;
				// Only the first option of a group carries the header; for the others it stays
				// empty and the script draws none.
				header = group;
				column = 1 - column;
				// In an empty column row 0 is kept for the header and the options start at row 1.
				// Further down two rows are skipped, an empty one and the header's.
				rows[column] += rows[column] == 0 ? 1 : 2;
			}
			// Say the first group has three options: rows 1 to 3 on the left, positions 2, 4 and
			// 6. A second group starts on the right at row 1, position 3. A third goes left again,
			// where row 4 is free: row 4 stays empty, the header takes row 5 at position 10, and
			// the first option row 6 at position 12.
			const std::size_t position = 2 * rows[column] + column;
			++rows[column];
			const auto pageIndex = std::find(pages.begin(), pages.end(), option.page) - pages.begin();
			const auto& table = Settings::SettingsInFileOrder();
			// The default and the meaning are in the settings table, the label and the slider's
			// range in the menu's, so the two are joined by name. Each menu row must have its
			// setting, as the result of the search is dereferenced at once.
			const Settings::SettingRow& setting =
			    *std::find_if(table.begin(), table.end(),
			                  [&](const Settings::SettingRow& row) { return row.name == option.name; });
			// `i` is the index under which the script stores this option in all of its arrays. The
			// arguments up to the help text are the same for both functions.
			text += std::string("\t") + (option.isSwitch ? "Toggle(" : "Slider(") + std::to_string(i) + ", " +
			        std::to_string(pageIndex) + ", " + std::to_string(position) + ", " +
			        StringLiteral(header) + ", " + StringLiteral(option.name.section) + ", " +
			        StringLiteral(option.name.key) + ", " + StringLiteral(option.label) + ", " +
			        StringLiteral(HelpText(setting, option)) + ", ";
			if (option.isSwitch)
			{
				// std::get throws if the default is not a bool, so the menu's isSwitch must agree
				// with the type in the settings table.
				text += std::get<bool>(setting.defaultValue) ? "True" : "False";
			}
			else
			{
				// The slider's range and step come from the menu's row, not from the face limits,
				// and its default from the settings table.
				text += StringLiteral(option.format) + ", " + FloatLiteral(option.low) + ", " +
				        FloatLiteral(option.high) + ", " + FloatLiteral(option.step) + ", " +
				        FloatLiteral(std::get<float>(setting.defaultValue));
			}
			text += ")\n";
		}
		return text + "EndFunction\n";
	}

	// Replaces the file at `path` with the text. A failure is reported on stderr here, so the
	// caller needs only the result.
	bool WriteFile(const char* path, const std::string& text)
	{
		// Binary mode keeps the line breaks as "\n" on Windows too, so the output is the same on
		// each platform.
		std::FILE* file = std::fopen(path, "wb");
		if (file == nullptr)
		{
			std::fprintf(stderr, "visora-settings-doc: cannot write %s: %s\n", path, std::strerror(errno));
			return false;
		}
		const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
		// The last buffered bytes may reach the disk only at the close, so a full disk can show up
		// here first. The file is closed even after a short write.
		const bool closed = std::fclose(file) == 0;
		if (!written || !closed)
		{
			std::fprintf(stderr, "visora-settings-doc: writing %s failed\n", path);
			return false;
		}
		return true;
	}
} // namespace

// Returns 0 when all three files are written, 1 when the table's count is off or a file cannot be
// written, and 2 when the number of arguments is wrong.
int main(int argc, char** argv)
{
	if (argc != 4)
	{
		std::fputs(kUsage, stderr);
		return 2;
	}
	const std::vector<Setting> settings = SettingsBySection();
	// Checked before a file is opened, so a table that disagrees with the plug-in's own count
	// leaves the existing output untouched.
	if (settings.size() != Settings::kSettingCount)
	{
		std::fprintf(stderr, "visora-settings-doc: the table has %zu settings, the plug-in counts %zu\n",
		             settings.size(), Settings::kSettingCount);
		return 1;
	}
	// The files are written in the order of the arguments, and the first failure stops the rest;
	// those already written stay. The menu's script is built only once the other two are on disk.
	return WriteFile(argv[1], SettingsPage(settings)) && WriteFile(argv[2], IniFile(settings)) &&
	               WriteFile(argv[3], MenuScript())
	           ? 0
	           : 1;
}
