#pragma once

namespace Visora
{
	// Builds the plug-in's static state while the library is loaded, in the order start-up needs:
	// the host module and ID database (every host ID checked), the host face command handler, the
	// pointers into the host's settings block, the settings registry.
	// Returns false, after telling the player in the log, when the host's IDs cannot be had: the
	// library must then not load at all.
	bool InitializeStatics();
} // namespace Visora
