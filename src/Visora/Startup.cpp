#include "Visora/Startup.h"

namespace Visora
{
	bool Startup()
	{
		// Settings, the message listener, the code patches, the hooks and the script natives join
		// here in that order as they are built.
		return true;
	}
} // namespace Visora
