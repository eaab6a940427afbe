#include "Visora/Startup.h"

#include "SKSE/API.h"
#include "SKSE/Logger.h"
#include "Settings/HostSettings.h"
#include "Settings/Ini.h"
#include "Visora/CodePatches.h"
#include "Visora/EntryGuard.h"
#include "Visora/Hooks.h"
#include "Visora/ModulePin.h"
#include "papyrus/Ellowyn.h"
#include "papyrus/ScriptMachine.h"
#include "papyrus/SettingsFunctions.h"

namespace Visora
{
	namespace
	{
		void LoadSettings()
		{
			Settings::Load(Settings::GetIniPath());
		}

		bool RegisterListener()
		{
			const SKSE::MessagingInterface* messaging = SKSE::GetMessagingInterface();
			return messaging != nullptr &&
			       messaging->RegisterListener(SKSE::GetPluginHandle(), "SKSE", &Settings::OnMessage);
		}

		void BindNatives(SKSE::PapyrusRegistration registration, RE::BSScript::IVirtualMachine* vm)
		{
			registration(vm);
		}

		bool QueueNatives(SKSE::PapyrusRegistration registration)
		{
			const SKSE::PapyrusInterface* papyrus = SKSE::GetPapyrusInterface();
			return papyrus != nullptr && papyrus->Register(registration);
		}
	} // namespace

	const StartupSteps& GameStartupSteps()
	{
		static constexpr StartupSteps steps{
		    .loadSettings = &LoadSettings,
		    .registerListener = &RegisterListener,
		    .createTrampoline = &CreateTrampoline,
		    .generateFaceNodeCode = &BSFaceGenNiNode::GenerateCode,
		    .prepareHooks = &PrepareHooks,
		    .writeBytePatches = &WriteBytePatches,
		    .writeFaceNodeBranch = &BSFaceGenNiNode::WriteBranch,
		    .commitHooks = &CommitHooks,
		    .scriptMachine = &ScriptMachine,
		    .bindNatives = &BindNatives,
		    .queueNatives = &QueueNatives,
		    .pinModule = &PinModule,
		};
		return steps;
	}

	bool Startup(const StartupSteps& steps)
	{
		// S1: the settings from the INI file; start-up goes on whatever the file holds.
		steps.loadSettings();

		// S2: the listener that copies the settings into the host's own once its data has loaded.
		// Without it the plug-in still runs, on the host's values. The loader keeps a listener and
		// sends it messages even after a false load, which unloads the DLL: pin it first.
		steps.pinModule();
		if (!steps.registerListener())
		{
			SKSE_LOG(Error, "Failed to register messaging listener for %s", "SKSE");
		}

		// S3: the branch trampoline, before any host byte is written.
		if (!steps.createTrampoline())
		{
			SKSE_LOG(FatalError, "Couldn't allocate trampoline.");
			return false;
		}

		// What can still fail comes before the first host byte is written: the face node code in the
		// trampoline, and the hook transaction with both hooks attached. A failure here leaves the
		// host's code as it was, never half patched.
		if (!steps.generateFaceNodeCode())
		{
			SKSE_LOG(FatalError, "Couldn't patch the face node update; its host code is as it was.");
			return false;
		}
		if (!steps.prepareHooks())
		{
			SKSE_LOG(FatalError, "Hooks were not attached.");
			return false;
		}

		// S4, S5: the host code patches, which cannot fail now. S6: the hooks' commit, which after
		// good attaches with only this thread enlisted does not fail either; if it did, neither hook
		// would be in place. Once live, the host's callers jump into the DLL.
		steps.writeBytePatches();
		steps.writeFaceNodeBranch();
		steps.pinModule();
		if (!steps.commitHooks())
		{
			SKSE_LOG(FatalError, "Hooks were not attached.");
			return false;
		}

		// S7: the script natives, the settings first. A VM that exists already takes them now; else the
		// loader calls the registration once the VM is there. Either way the game keeps them.
		for (const SKSE::PapyrusRegistration registration :
		     {&RegisterSettingsFunctions, &RegisterEllowynFunctions})
		{
			steps.pinModule();
			if (RE::BSScript::IVirtualMachine* vm = steps.scriptMachine())
			{
				steps.bindNatives(registration, vm);
				continue;
			}
			if (!steps.queueNatives(registration))
			{
				SKSE_LOG(Error, "Failed to register for papyrus interface");
				SKSE_LOG(FatalError, "Papyrus functions were not registered.");
				return false;
			}
		}
		return true;
	}

	bool Load(const SKSE::LoadInterface* loadInterface, const StartupSteps& steps)
	{
		return GuardEntryPoint("SKSEPlugin_Load",
		                       [&] { return SKSE::Init(loadInterface) && Startup(steps); });
	}
} // namespace Visora
