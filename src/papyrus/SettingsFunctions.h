#pragma once

#include "RE/Actor.h"
#include "RE/BSFixedString.h"
#include "RE/BSScript/IVirtualMachine.h"

// The script class Visora_Settings: the plug-in's settings by INI section and key, and their save.
// Every error goes to the log; a script gets only the default result.
namespace Visora
{
	// The setting's value; false (or 0.0) when it is missing or of the other type.
	bool GetSettingBool(RE::StaticFunctionTag*, RE::BSFixedString section, RE::BSFixedString key);
	float GetSettingFloat(RE::StaticFunctionTag*, RE::BSFixedString section, RE::BSFixedString key);

	// Changes only the setting's variable: neither the INI file nor the host's own settings.
	void SetSettingBool(RE::StaticFunctionTag*, RE::BSFixedString section, RE::BSFixedString key, bool value);
	void SetSettingFloat(RE::StaticFunctionTag*, RE::BSFixedString section, RE::BSFixedString key,
	                     float value);

	// Every setting's current value into the INI file, as the INI save does.
	void SaveSettings(RE::StaticFunctionTag*);

	// Binds the five natives to the VM, in this order. False, after the log line, when the host's
	// heap had no room.
	bool RegisterSettingsFunctions(RE::BSScript::IVirtualMachine* vm);
} // namespace Visora
