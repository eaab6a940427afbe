#include "CodeWrite.platform.h"

namespace REL::detail
{
	// Natively the "host code" is test data in writable memory: nothing to change.
	std::uint32_t MakeWritable(std::uintptr_t, std::size_t)
	{
		return 0;
	}
	void RestoreProtection(std::uintptr_t, std::size_t, std::uint32_t) {}
} // namespace REL::detail
