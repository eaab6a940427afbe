// The library's entry points: the loader queries and loads the plug-in through these two exports.
#include <windows.h>

#include "SKSE/Interfaces.h"
#include "SKSE/Logger.h"
#include "Visora/EntryGuard.h"
#include "Visora/Plugin.h"
#include "Visora/Startup.h"
#include "Visora/StaticInit.h"

namespace
{
	bool Query(const SKSE::QueryInterface* queryInterface, SKSE::PluginInfo* info)
	{
		Visora::OpenLog();

		info->infoVersion = Visora::kPluginInfoVersion;
		info->name = Visora::kPluginName;
		info->version = Visora::kPluginVersion;

		if (queryInterface->isEditor)
		{
			SKSE_LOG(FatalError, "Loaded in editor, marking as incompatible!\n");
			return false;
		}
		return true;
	}
} // namespace

extern "C" __declspec(dllexport) bool SKSEPlugin_Query(const SKSE::QueryInterface* queryInterface,
                                                       SKSE::PluginInfo* info)
{
	return Visora::GuardEntryPoint("SKSEPlugin_Query", [&] { return Query(queryInterface, info); });
}

extern "C" __declspec(dllexport) bool SKSEPlugin_Load(const SKSE::LoadInterface* loadInterface)
{
	return Visora::Load(loadInterface);
}

// The library refuses to load when its host IDs cannot be had: it must never run without them.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
	if (reason == DLL_PROCESS_ATTACH)
	{
		return Visora::GuardStaticInitialisation(&Visora::InitializeStatics) ? TRUE : FALSE;
	}
	return TRUE;
}
