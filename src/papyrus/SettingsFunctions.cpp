/*
 * Passes script calls on to Settings by section and key. Each accessor first turns its two host
 * strings into std::string. A getter starts from a default that stays when the lookup gives no
 * value, so a script cannot tell a missing setting from a stored false or 0.0. Setters leave the
 * file alone; a script has to call SaveSettings to keep its changes.
 */
#include "papyrus/SettingsFunctions.h"

#include <string>

#include "Settings/Ini.h"
#include "Settings/Settings.h"
#include "papyrus/Registration.h"

namespace Visora
{
	namespace
	{
		constexpr const char* kClass = "Visora_Settings";

		// A string without text is "", which names no setting.
		std::string Text(const RE::BSFixedString& text)
		{
			return text.data();
		}
	} // namespace

	bool GetSettingBool(RE::StaticFunctionTag*, RE::BSFixedString section, RE::BSFixedString key)
	{
		bool value = false;
		Settings::GetBool(Text(section), Text(key), value);
		return value;
	}

	float GetSettingFloat(RE::StaticFunctionTag*, RE::BSFixedString section, RE::BSFixedString key)
	{
		float value = 0.0f;
		Settings::GetFloat(Text(section), Text(key), value);
		return value;
	}

	void SetSettingBool(RE::StaticFunctionTag*, RE::BSFixedString section, RE::BSFixedString key, bool value)
	{
		Settings::SetBool(Text(section), Text(key), value);
	}

	void SetSettingFloat(RE::StaticFunctionTag*, RE::BSFixedString section, RE::BSFixedString key,
	                     float value)
	{
		Settings::SetFloat(Text(section), Text(key), value);
	}

	void SaveSettings(RE::StaticFunctionTag*)
	{
		Settings::Save(Settings::GetIniPath());
	}

	bool RegisterSettingsFunctions(RE::BSScript::IVirtualMachine* vm)
	{
		NativeBinder natives(vm, kClass);
		// The chain stops at the first failure: if the third bind fails, the last two are not
		// tried.
		return natives.Bind("GetSettingBool", &GetSettingBool) &&
		       natives.Bind("GetSettingFloat", &GetSettingFloat) &&
		       natives.Bind("SetSettingBool", &SetSettingBool) &&
		       natives.Bind("SetSettingFloat", &SetSettingFloat) &&
		       natives.Bind("SaveSettings", &SaveSettings);
	}
} // namespace Visora
