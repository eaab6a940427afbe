#pragma once

#include <cstdint>

namespace Visora::platform
{
	// One draw of the C library's generator in 0 to 32767, as the host's runtime gives it. The
	// plug-in never seeds the generator; tests do, and replay their draws through this same source.
	std::uint32_t Rand15();
} // namespace Visora::platform
