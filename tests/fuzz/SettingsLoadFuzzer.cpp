// libFuzzer harness: Settings::Load over arbitrary file bytes. Besides no crash and no sanitizer
// report, every setting must end with the value that its text in the file gives under the INI
// rules, or keep its default when the text gives none.

#include <SimpleIni.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Settings/Ini.h"
#include "Settings/Settings.h"

namespace
{
	using namespace Visora::Settings;

	// The rules written out apart from the plug-in: a bool by its text's first character, a float
	// from a text under 64 bytes that strtod takes whole to a finite float.
	std::variant<bool, float> Expected(const char* text, std::variant<bool, float> before)
	{
		if (text == nullptr || *text == '\0')
		{
			return before;
		}
		if (std::holds_alternative<bool>(before))
		{
			switch (text[0])
			{
				case '1':
				case 't':
				case 'T':
				case 'y':
				case 'Y':
					return true;
				case '0':
				case 'f':
				case 'F':
				case 'n':
				case 'N':
					return false;
				case 'o':
				case 'O':
					if (text[1] == 'n' || text[1] == 'N')
					{
						return true;
					}
					if (text[1] == 'f' || text[1] == 'F')
					{
						return false;
					}
					return before;
				default:
					return before;
			}
		}
		if (std::strlen(text) >= 64)
		{
			return before;
		}
		char* end = nullptr;
		const double parsed = std::strtod(text, &end);
		const float value = static_cast<float>(parsed);
		if (*end != '\0' || !std::isfinite(value))
		{
			return before;
		}
		return value;
	}

	bool SameValue(const std::variant<bool, float>& a, const std::variant<bool, float>& b)
	{
		if (a.index() != b.index())
		{
			return false;
		}
		if (const float* x = std::get_if<float>(&a))
		{
			const float y = std::get<float>(b);
			return std::memcmp(x, &y, sizeof(float)) == 0;
		}
		return a == b;
	}

	struct Setting
	{
		const SettingKey* name;
		SettingRef variable;
		std::variant<bool, float> before;
	};

	std::vector<Setting>& Settings()
	{
		static std::vector<Setting> settings = []
		{
			std::vector<Setting> all;
			for (const auto& [name, variable] : Registry())
			{
				all.push_back(
				    {&name, variable,
				     std::visit([](auto* v) -> std::variant<bool, float> { return *v; }, variable)});
			}
			return all;
		}();
		return settings;
	}

	const std::string& FilePath()
	{
		static const std::string path =
		    (std::filesystem::temp_directory_path() / ("visora-fuzz-" + std::to_string(::getpid()) + ".ini"))
		        .string();
		return path;
	}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	for (Setting& setting : Settings())
	{
		std::visit([&](auto* v) { *v = std::get<std::remove_pointer_t<decltype(v)>>(setting.before); },
		           setting.variable);
	}

	std::FILE* file = std::fopen(FilePath().c_str(), "wb");
	if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
	{
		std::abort();
	}
	Load(FilePath());

	CSimpleIniA document;
	const bool readable = document.LoadData(reinterpret_cast<const char*>(data), size) == SI_OK;
	for (const Setting& setting : Settings())
	{
		const char* text =
		    readable ? document.GetValue(setting.name->section.c_str(), setting.name->key.c_str()) : nullptr;
		const auto expected = Expected(text, setting.before);
		const auto actual =
		    std::visit([](auto* v) -> std::variant<bool, float> { return *v; }, setting.variable);
		if (!SameValue(actual, expected))
		{
			std::fprintf(stderr, "%s:%s holds another value than its text \"%s\" gives\n",
			             setting.name->section.c_str(), setting.name->key.c_str(), text ? text : "(none)");
			std::abort();
		}
	}
	return 0;
}
