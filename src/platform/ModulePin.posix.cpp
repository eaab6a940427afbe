#include "platform/ModulePin.h"

#include <system_error>

namespace Visora::platform
{
	std::uint32_t PinThisModule()
	{
		// Nothing to do: natively the plug-in's code is linked into the test programs, and no loader
		// unloads it after a false load.
		return 0;
	}

	std::string DescribeSystemError(std::uint32_t error)
	{
		return std::system_category().message(static_cast<int>(error));
	}
} // namespace Visora::platform
