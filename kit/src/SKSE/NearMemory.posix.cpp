#include "SKSE/NearMemory.h"

namespace SKSE::detail
{
	namespace
	{
		// Natively there is no host to be near: every search finds nothing. Tests describe an
		// address space of their own.
		class NoAddressSpace final : public AddressSpace
		{
		public:
			std::optional<MemoryRegion> Query(std::uintptr_t) override { return std::nullopt; }
			std::uintptr_t Allocate(std::uintptr_t, std::size_t) override { return 0; }
			void Free(std::uintptr_t) override {}
			std::size_t Granularity() override { return 0x10000; }
			std::uintptr_t LowestAddress() override { return 0x10000; }
			std::uintptr_t HighestAddress() override { return 0x7FFFFFFEFFFF; }
		};
	} // namespace

	AddressSpace& SystemAddressSpace()
	{
		static NoAddressSpace space;
		return space;
	}
} // namespace SKSE::detail
