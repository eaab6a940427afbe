#include "REL/Relocation.h"

namespace REL::detail
{
	// Natively there is no host executable unless a test has installed one.
	ModuleInfo FindHostModule()
	{
		throw FatalError(kModuleHeadline, std::string(kHostModuleName) + " is not loaded in a native build");
	}
} // namespace REL::detail
