#include "Visora/Startup.h"

#include "SKSE/API.h"
#include "SKSE/Logger.h"
#include "Settings/HostSettings.h"
#include "Settings/Ini.h"
#include "Visora/CodePatches.h"
#include "Visora/Hooks.h"
#include "papyrus/Ellowyn.h"
#include "papyrus/ScriptMachine.h"
#include "papyrus/SettingsFunctions.h"

namespace Visora
{
	bool Startup()
	{
		// S1: the settings from the INI file; start-up goes on whatever the file holds.
		Settings::Load(Settings::GetIniPath());

		// S2: the listener that copies the settings into the host's own once its data has loaded.
		// Without it the plug-in still runs, on the host's values.
		const SKSE::MessagingInterface* messaging = SKSE::GetMessagingInterface();
		if (messaging == nullptr ||
		    !messaging->RegisterListener(SKSE::GetPluginHandle(), "SKSE", &Settings::OnMessage))
		{
			SKSE_LOG(Error, "Failed to register messaging listener for %s", "SKSE");
		}

		// S3: the branch trampoline, before any host byte is written.
		if (!CreateTrampoline())
		{
			SKSE_LOG(FatalError, "Couldn't allocate trampoline.");
			return false;
		}

		// S4, S5: the host code patches.
		WriteBytePatches();
		if (!BSFaceGenNiNode::ApplyPatch())
		{
			SKSE_LOG(FatalError, "Couldn't patch the face node update; its host code is as it was.");
			return false;
		}

		// S6: the hooks, in one transaction; when it fails none is in place.
		if (!InstallHooks())
		{
			SKSE_LOG(FatalError, "Hooks were not attached.");
			return false;
		}

		// S7: the script natives, the settings first. A VM that exists already takes them now; else the
		// loader calls the registration once the VM is there.
		for (const SKSE::PapyrusRegistration registration :
		     {&RegisterSettingsFunctions, &RegisterEllowynFunctions})
		{
			if (RE::BSScript::IVirtualMachine* vm = ScriptMachine())
			{
				registration(vm);
				continue;
			}
			const SKSE::PapyrusInterface* papyrus = SKSE::GetPapyrusInterface();
			if (papyrus == nullptr || !papyrus->Register(registration))
			{
				SKSE_LOG(Error, "Failed to register for papyrus interface");
				SKSE_LOG(FatalError, "Papyrus functions were not registered.");
				return false;
			}
		}
		return true;
	}
} // namespace Visora
