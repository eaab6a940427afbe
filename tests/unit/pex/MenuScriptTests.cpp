// The shipped menu script against the settings table it is written from: compiled as the build
// compiles it, its table (the Toggle and Slider calls of FillTables) holds every setting once in the
// menu's order, with the table's label, range, step, value text and default, a help text that is
// the setting's meaning, and the next-start note exactly on what the game reads when it loads its
// data; each page's options take distinct places, with a header above each group.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Pex.h"
#include "Settings/HostSettings.h"
#include "Settings/SettingsTable.h"

namespace
{
	namespace Settings = Visora::Settings;

	std::optional<std::string> ReadWholeFile(const std::string& path)
	{
		std::FILE* file = std::fopen(path.c_str(), "rb");
		if (file == nullptr)
		{
			return std::nullopt;
		}
		std::string text;
		char chunk[4096];
		while (const auto got = std::fread(chunk, 1, sizeof chunk, file))
		{
			text.append(chunk, got);
		}
		std::fclose(file);
		return text;
	}

	pex::Script CompiledMenu()
	{
		const std::string source = ReadWholeFile(VISORA_SCRIPT_SOURCE_DIR "/Visora_MCM.psc").value_or("");
		const pex::SourceFinder finder = [](std::string_view name) -> std::optional<std::string>
		{
			for (const char* folder : {VISORA_SCRIPT_SOURCE_DIR, VISORA_SKYUI_DIR})
			{
				if (auto text = ReadWholeFile(std::string(folder) + "/" + std::string(name) + ".psc"))
				{
					return text;
				}
			}
			return std::nullopt;
		};
		auto result = pex::Compile(source, "Visora_MCM.psc", finder);
		if (const auto* error = std::get_if<pex::CompileError>(&result))
		{
			ADD_FAILURE() << error->ToString();
			return {};
		}
		return std::get<pex::Script>(result);
	}

	// One call of FillTables: Toggle or Slider, and its literal arguments.
	struct TableCall
	{
		std::string function;
		std::vector<pex::Value> args;
	};

	std::vector<TableCall> TableCalls(const pex::Script& script)
	{
		std::vector<TableCall> calls;
		for (const pex::Function& function : script.functions)
		{
			if (function.name != "FillTables")
			{
				continue;
			}
			for (const pex::Instruction& in : function.code)
			{
				if (in.op == pex::Opcode::CallMethod &&
				    (in.args[0].text == "Toggle" || in.args[0].text == "Slider"))
				{
					calls.push_back(
					    {in.args[0].text,
					     {in.args.begin() + static_cast<std::ptrdiff_t>(pex::FixedOperandCount(in.op)),
					      in.args.end()}});
				}
			}
		}
		return calls;
	}

	bool MirroredByHost(const Settings::SettingKey& name)
	{
		const std::vector<Settings::SettingKey> mirrored{
#define VISORA_MIRRORED_KEY(section, key, slot) {Settings::k##section, #key},
		    VISORA_HOST_SETTINGS(VISORA_MIRRORED_KEY)
#undef VISORA_MIRRORED_KEY
		};
		return std::find(mirrored.begin(), mirrored.end(), name) != mirrored.end();
	}

	std::string Lowered(std::string text)
	{
		for (char& c : text)
		{
			c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
		}
		return text;
	}

	TEST(MenuScript, HoldsTheSettingsTableInTheMenusOrder)
	{
		const pex::Script script = CompiledMenu();
		EXPECT_EQ(script.parent, "SKI_ConfigBase");
		const std::vector<TableCall> calls = TableCalls(script);
		const auto& menu = Settings::MenuInOrder();
		ASSERT_EQ(calls.size(), Settings::kSettingCount);
		ASSERT_EQ(menu.size(), Settings::kSettingCount);
		const auto& table = Settings::SettingsInFileOrder();

		std::size_t nextStart = 0;
		for (std::size_t i = 0; i < calls.size(); ++i)
		{
			const Settings::MenuRow& option = menu[i];
			const auto& args = calls[i].args;
			SCOPED_TRACE(option.name.key);
			const auto setting =
			    std::find_if(table.begin(), table.end(),
			                 [&](const Settings::SettingRow& row) { return row.name == option.name; });
			ASSERT_NE(setting, table.end());
			// index, page, position, header, section, key, label, help, then the kind's own
			EXPECT_EQ(args[0].integer, static_cast<std::int32_t>(i));
			EXPECT_EQ(args[4].text, option.name.section);
			EXPECT_EQ(args[5].text, option.name.key);
			EXPECT_EQ(args[6].text, option.label);
			const std::string help = args[7].text;
			const std::string meaning = setting->meaning;
			if (option.isSwitch)
			{
				// The switch's "true: ...; false: ..." reads as the toggle's on and off.
				EXPECT_EQ(Lowered(help.substr(0, 4)), "on: ") << help;
			}
			else
			{
				EXPECT_EQ(Lowered(help.substr(0, meaning.size())), Lowered(meaning)) << help;
			}
			const bool saysNextStart =
			    help.find("Takes effect at the next start of the game") != std::string::npos;
			EXPECT_EQ(saysNextStart, option.isSwitch || MirroredByHost(option.name)) << help;
			nextStart += saysNextStart ? 1 : 0;
			if (option.isSwitch)
			{
				ASSERT_EQ(calls[i].function, "Toggle");
				ASSERT_EQ(args.size(), 9u);
				EXPECT_EQ(args[8].boolean, std::get<bool>(setting->defaultValue));
			}
			else
			{
				ASSERT_EQ(calls[i].function, "Slider");
				ASSERT_EQ(args.size(), 13u);
				EXPECT_EQ(args[8].text, option.format);
				EXPECT_EQ(args[9].number, option.low);
				EXPECT_EQ(args[10].number, option.high);
				EXPECT_EQ(args[11].number, option.step);
				EXPECT_EQ(args[12].number, std::get<float>(setting->defaultValue));
				// The value text shows the unit the meaning names.
				const std::string format = option.format;
				const std::string unit = format.substr(format.find('}') + 1);
				const std::map<std::string, std::string> named{{" s", "seconds"},
				                                               {" deg", "degrees"},
				                                               {" rad/s", "radians per second"},
				                                               {" rad", "radians"}};
				ASSERT_TRUE(named.contains(unit)) << format;
				EXPECT_NE(meaning.find(named.at(unit)), std::string::npos) << meaning;
			}
		}
		// The two switches and the 27 values they copy into the game's own settings.
		EXPECT_EQ(nextStart, 2 + Settings::kHostSettingCount);
	}

	TEST(MenuScript, PlacesEachOptionOnceWithAHeaderAboveEachGroup)
	{
		const std::vector<TableCall> calls = TableCalls(CompiledMenu());
		const auto& menu = Settings::MenuInOrder();
		ASSERT_EQ(calls.size(), menu.size());
		std::map<std::int32_t, std::set<std::int32_t>> taken; // page: positions
		for (std::size_t i = 0; i < calls.size(); ++i)
		{
			const auto& args = calls[i].args;
			const std::int32_t page = args[1].integer, position = args[2].integer;
			const bool startsGroup = i == 0 || menu[i].group != std::string(menu[i - 1].group) ||
			                         menu[i].page != std::string(menu[i - 1].page);
			SCOPED_TRACE(menu[i].name.key);
			EXPECT_EQ(args[3].text, startsGroup ? menu[i].group : "");
			if (startsGroup)
			{
				// the header, in the same column one row up
				EXPECT_TRUE(taken[page].insert(position - 2).second) << position - 2;
			}
			else
			{
				EXPECT_EQ(position, calls[i - 1].args[2].integer + 2);
			}
			EXPECT_TRUE(position >= 0 && position < 128) << position;
			EXPECT_TRUE(taken[page].insert(position).second) << position;
		}
		EXPECT_EQ(taken.size(), 4u);
	}
} // namespace
