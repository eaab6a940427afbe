#pragma once

namespace Visora
{
	// Attaches the plug-in's hooks over the host's functions in one transaction: the face console
	// command handler (its fall-back then runs the host's own) and the face update (the host's own
	// is never called again). False after "Hooks attachment error %d." when the
	// commit fails, in which case no hook is in place.
	bool InstallHooks();
} // namespace Visora
