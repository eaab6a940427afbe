#pragma once

namespace Visora
{
	// Switches every feature on once the kit has taken the loader's interfaces; stops at the first
	// failed step with a level 5 line. Its result is the load's result.
	bool Startup();
} // namespace Visora
