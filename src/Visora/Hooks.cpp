#include "Visora/Hooks.h"

#include <detours.h>

#include "SKSE/Logger.h"
#include "console/FaceCommand.h"
#include "face/FaceUpdate.h"
#include "host/HostFunctions.h"
#include "host/HostIds.h"

namespace Visora
{
	namespace
	{
		// The pointer the update is attached through, which the commit writes into; it is not used
		// after: the host's own update is never called.
		PVOID g_faceUpdate = nullptr;

		bool Failed(LONG error)
		{
			SKSE_LOG(Error, "Hooks attachment error %d.", static_cast<int>(error));
			return false;
		}
	} // namespace

	bool PrepareHooks()
	{
		// Before the hook is in place, so the first update already calls through stored addresses.
		ResolveFaceUpdateSteps();
		LONG error = DetourTransactionBegin();
		if (error != NO_ERROR)
		{
			return Failed(error);
		}
		error = DetourUpdateThread(GetCurrentThread());
		// The commit turns the handler pointer into one that runs the host's own handler, through
		// which the plug-in's handler falls back.
		if (error == NO_ERROR)
		{
			error = DetourAttach(&g_hostFaceCommandHandler, &HandleFaceCommand);
		}
		if (error == NO_ERROR)
		{
			g_faceUpdate = reinterpret_cast<PVOID>(Host::Address(HostIds::FaceAnimationUpdate));
			error = DetourAttach(&g_faceUpdate, reinterpret_cast<PVOID>(&UpdateFaceAnimation));
		}
		if (error != NO_ERROR)
		{
			DetourTransactionAbort();
			return Failed(error);
		}
		return true;
	}

	bool CommitHooks()
	{
		const LONG error = DetourTransactionCommit();
		return error == NO_ERROR || Failed(error);
	}
} // namespace Visora
