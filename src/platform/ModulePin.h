#pragma once

#include <cstdint>
#include <string>

// What keeping the plug-in's own module in memory needs of the system.
namespace Visora::platform
{
	// Pins the module that holds this code: from then on it stays mapped until the process ends,
	// however often it is unloaded. 0 when pinned, else the system's error code.
	std::uint32_t PinThisModule();

	// The system's words for an error code, for the log.
	std::string DescribeSystemError(std::uint32_t error);
} // namespace Visora::platform
