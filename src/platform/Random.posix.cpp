#include <cstdlib>

#include "platform/Random.h"

namespace Visora::platform
{
	// glibc's rand() reaches 2147483647; its high bits are the better ones.
	std::uint32_t Rand15()
	{
		return static_cast<std::uint32_t>(std::rand()) >> 16 & 0x7FFF;
	}
} // namespace Visora::platform
