// The unit tests reach the host's items as a plug-in does, by ID: the test natives find them here,
// and the loader tests' plug-in through this export of the test program.

#include <cstdint>

#include "HostItems.h"
#include "TestNative.h"

extern "C" __declspec(dllexport) std::uintptr_t TestHost_FindItem(std::uint64_t id)
{
	const sim::host::HostItem* item = sim::host::FindItem(id);
	return item == nullptr ? 0 : item->address;
}

namespace
{
	const bool g_hostFound = (sim::testing::UseHost(&TestHost_FindItem), true);
}
