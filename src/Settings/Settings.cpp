/*
 * Defines the variables that hold the settings and gives typed access to them by section and key.
 * The tables of Settings.h are expanded here several times: into the variables, the registry's
 * entries, the ordered list and the search for a number's face limits. A get or a set goes through
 * one lookup that checks name and type, then reads or writes the variable itself, since the
 * registry holds only pointers. The ordered list points into the registry and so builds it first
 * if need be.
 */
#include "Settings/Settings.h"

#include <array>
#include <cstdio>
#include <utility>

#include "SKSE/Logger.h"

namespace Visora::Settings
{
	// Constant initialisation: every variable holds its default before any code of the library runs.
#define VISORA_DEFINE_BOOL_SETTING(section, key, defaultValue, meaning)                                      \
	namespace section                                                                                        \
	{                                                                                                        \
		bool key = defaultValue;                                                                             \
	}
	VISORA_BOOL_SETTINGS(VISORA_DEFINE_BOOL_SETTING)
#undef VISORA_DEFINE_BOOL_SETTING

#define VISORA_DEFINE_FLOAT_SETTING(section, key, defaultValue, faceMin, faceMax, meaning)                   \
	float key = defaultValue;
	VISORA_FLOAT_SETTINGS(VISORA_DEFINE_FLOAT_SETTING)
#undef VISORA_DEFINE_FLOAT_SETTING

	namespace
	{
		SettingsRegistry BuildRegistry()
		{
			// The key's text comes from the variable's own name, so no key can point at another variable.
#define VISORA_REGISTER_BOOL_SETTING(section, key, defaultValue, meaning) {{k##section, #key}, &section::key},
// A number's variable is named without its section's namespace, so its key must be unique among
// the numbers. k##section needs a constant such as kBlinking for each section in the tables.
#define VISORA_REGISTER_FLOAT_SETTING(section, key, defaultValue, faceMin, faceMax, meaning)                 \
	{{k##section, #key}, &key},
			// Keys that differ only in letter case would compile as two variables, but the map
			// would keep just one of them.
			SettingsRegistry registry{VISORA_BOOL_SETTINGS(VISORA_REGISTER_BOOL_SETTING)
			                              VISORA_FLOAT_SETTINGS(VISORA_REGISTER_FLOAT_SETTING)};
#undef VISORA_REGISTER_FLOAT_SETTING
#undef VISORA_REGISTER_BOOL_SETTING
			return registry;
		}

		// 10240 as "10,240".
		std::string WithThousands(std::size_t count)
		{
			std::string digits = std::to_string(count);
			// Works from the right, so the places still to come do not shift: 1234567 becomes
			// 1234,567 and then 1,234,567. Stopping at 3 keeps 123 from getting a leading comma.
			for (std::size_t at = digits.size(); at > 3; at -= 3)
			{
				digits.insert(at - 3, ",");
			}
			return digits;
		}

		// The bytes of the UTF-8 character that starts at `at`: a lead byte and its continuation bytes;
		// 1 for a byte that starts none (ASCII, or cp1252 text such as \x80 for the euro sign).
		std::size_t CharacterLength(std::string_view text, std::size_t at)
		{
			const auto lead = static_cast<unsigned char>(text[at]);
			// C0, C1 and F5 to FF start no valid UTF-8 character, so they count as single bytes.
			const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
			                           : lead >= 0xE0 && lead <= 0xEF ? 3
			                           : lead >= 0xF0 && lead <= 0xF4 ? 4
			                                                          : 1;
			if (text.size() - at < length)
			{
				return 1;
			}
			// Only the 10xxxxxx pattern of continuation bytes is checked: an overlong form such as
			// E0 80 80 still counts as one character of three bytes.
			for (std::size_t next = at + 1; next < at + length; ++next)
			{
				if ((static_cast<unsigned char>(text[next]) & 0xC0) != 0x80)
				{
					return 1;
				}
			}
			return length;
		}

		// What ForLog escapes: a character that holds a byte some reader takes as a line break or a
		// terminal command.
		bool IsEscaped(std::string_view character)
		{
			if (character == "\xE2\x80\xA8" || character == "\xE2\x80\xA9") // U+2028, U+2029
			{
				return true;
			}
			for (const char c : character)
			{
				const auto byte = static_cast<unsigned char>(c);
				// 0x85 is also a plain continuation byte, so a harmless letter such as U+00C5 (C3
				// 85) is escaped too.
				if (byte < 0x20 || byte == 0x7F || byte == 0x85)
				{
					return true;
				}
			}
			return false;
		}

		template <class T> T* Find(const SettingKey& name, const char* operation)
		{
			const auto& registry = Registry();
			const auto entry = registry.find(name);
			if (entry == registry.end())
			{
				SKSE_LOG(Error, "Setting \"%s:%s\" not found.", ForLog(name.section).c_str(),
				         ForLog(name.key).c_str());
				return nullptr;
			}
			// The registry is const, which fixes the pointer but not the variable behind it, so
			// Set can write through the result. get_if gives null when the setting is of the other
			// type.
			T* const* variable = std::get_if<T*>(&entry->second);
			if (variable == nullptr)
			{
				SKSE_LOG(Error, "Using wrong type to %s value of \"%s:%s\".", operation,
				         ForLog(name.section).c_str(), ForLog(name.key).c_str());
				return nullptr;
			}
			return *variable;
		}

		template <class T> bool Get(std::string section, std::string key, T& value)
		{
			const T* variable = Find<T>({std::move(section), std::move(key)}, "get");
			if (variable == nullptr)
			{
				return false;
			}
			value = ReadSetting(*variable);
			return true;
		}

		template <class T> bool Set(std::string section, std::string key, T value)
		{
			T* variable = Find<T>({std::move(section), std::move(key)}, "set");
			if (variable == nullptr)
			{
				return false;
			}
			WriteSetting(*variable, value);
			return true;
		}
	} // namespace

	const SettingsRegistry& Registry()
	{
		// A local static is built once, even when threads race to it, and is ready for any static
		// initialiser that calls this, whatever the order of initialisation.
		static const SettingsRegistry registry = BuildRegistry();
		return registry;
	}

	const std::vector<const SettingsRegistry::value_type*>& SettingsInOrder()
	{
		static const std::vector<const SettingsRegistry::value_type*> ordered = []
		{
			const auto& registry = Registry();
			std::vector<const SettingsRegistry::value_type*> settings;
// The result of find needs no check against end(), as the registry comes from the same tables. The
// addresses stay valid because the map never changes.
#define VISORA_ORDER_BOOL_SETTING(section, key, defaultValue, meaning) &*registry.find({k##section, #key}),
#define VISORA_ORDER_FLOAT_SETTING(section, key, defaultValue, faceMin, faceMax, meaning)                    \
	&*registry.find({k##section, #key}),
			// Both switches come first, then all the numbers; within one section that still puts
			// the switch ahead of its numbers.
			for (const auto* setting : {VISORA_BOOL_SETTINGS(VISORA_ORDER_BOOL_SETTING)
			                                VISORA_FLOAT_SETTINGS(VISORA_ORDER_FLOAT_SETTING)})
			{
				settings.push_back(setting);
			}
#undef VISORA_ORDER_FLOAT_SETTING
#undef VISORA_ORDER_BOOL_SETTING
			return settings;
		}();
		return ordered;
	}

	const FaceLimits* FaceLimitsOfVariable(const float* variable)
	{
#define VISORA_FACE_LIMITS_OF_VARIABLE(section, key, defaultValue, faceMin, faceMax, meaning)                \
	if (variable == &key)                                                                                    \
	{                                                                                                        \
		return &FaceLimitsOf::key;                                                                           \
	}
		// Expands to one address comparison per number, so the cost grows with the table.
		VISORA_FLOAT_SETTINGS(VISORA_FACE_LIMITS_OF_VARIABLE)
#undef VISORA_FACE_LIMITS_OF_VARIABLE
		return nullptr;
	}

	bool GetBool(std::string section, std::string key, bool& value)
	{
		// The type of `value` picks the T that the registry's entry must hold.
		return Get(std::move(section), std::move(key), value);
	}

	bool GetFloat(std::string section, std::string key, float& value)
	{
		return Get(std::move(section), std::move(key), value);
	}

	bool SetBool(std::string section, std::string key, bool value)
	{
		return Set(std::move(section), std::move(key), value);
	}

	bool SetFloat(std::string section, std::string key, float value)
	{
		return Set(std::move(section), std::move(key), value);
	}

	std::string ForLog(std::string_view text, std::size_t longest)
	{
		std::string shown;
		const auto cutAt = [&](std::size_t at)
		{ return shown + "...(" + WithThousands(text.size() - at) + " more bytes)"; };
		for (std::size_t at = 0; at < text.size();)
		{
			const std::string_view character = text.substr(at, CharacterLength(text, at));
			if (!IsEscaped(character))
			{
				// Tested before appending, so with `longest` 256 and 255 bytes shown, a character
				// of four bytes still goes in whole and makes 259. Text that ends exactly at the
				// limit gets no tail.
				if (shown.size() >= longest)
				{
					return cutAt(at);
				}
				shown += character;
				at += character.size();
				continue;
			}
			// Byte by byte, so that a cut falls between two escapes, within 3 bytes of `longest`.
			for (const char byte : character)
			{
				if (shown.size() >= longest)
				{
					return cutAt(at);
				}
				// Four characters of \xNN and the terminating zero. Without the cast to unsigned
				// char, a negative char would print as FFFFFF85 and be cut short.
				std::array<char, 5> escaped{};
				std::snprintf(escaped.data(), escaped.size(), "\\x%02X", static_cast<unsigned char>(byte));
				shown += escaped.data();
				// Moves on with each byte, so a cut inside the character counts the bytes left
				// exactly: E2 80 A8 with `longest` 4 shows \xE2 and "2 more bytes".
				++at;
			}
		}
		return shown;
	}
} // namespace Visora::Settings
