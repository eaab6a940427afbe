#include <cstdlib>

#include "platform/Random.h"

namespace Visora::platform
{
	// The Windows C runtime's RAND_MAX is 32767 already.
	std::uint32_t Rand15()
	{
		return static_cast<std::uint32_t>(std::rand());
	}
} // namespace Visora::platform
