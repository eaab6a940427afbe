#include "Visora/Startup.h"

#include "SKSE/Logger.h"
#include "Visora/CodePatches.h"

namespace Visora
{
	bool Startup()
	{
		// S1, S2: the settings and the message listener join here as they are built.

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

		// S6 to S8: the hooks and the script natives join here as they are built.
		return true;
	}
} // namespace Visora
