#include "Visora/Hooks.h"

#include <detours.h>

#include "SKSE/Logger.h"
#include "console/FaceCommand.h"
#include "face/FaceUpdate.h"
#include "host/HostFunctions.h"
#include "host/HostIds.h"

namespace Visora
{
	bool InstallHooks()
	{
		// Before the hook is in place, so the first update already calls through stored addresses.
		ResolveFaceUpdateSteps();
		DetourTransactionBegin();
		DetourUpdateThread(GetCurrentThread());
		// The commit turns the handler pointer into one that runs the host's own handler, through
		// which the plug-in's handler falls back.
		DetourAttach(&g_hostFaceCommandHandler, &HandleFaceCommand);
		// The pointer the update is attached through is not kept: the host's own update is never
		// called.
		auto faceUpdate = reinterpret_cast<PVOID>(Host::Address(HostIds::FaceAnimationUpdate));
		DetourAttach(&faceUpdate, reinterpret_cast<PVOID>(&UpdateFaceAnimation));
		const LONG error = DetourTransactionCommit();
		if (error != NO_ERROR)
		{
			SKSE_LOG(Error, "Hooks attachment error %d.", static_cast<int>(error));
			return false;
		}
		return true;
	}
} // namespace Visora
