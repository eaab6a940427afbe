#include "Platform.h"

#include <array>
#include <cstring>

namespace detours
{
	bool WriteCode(Platform& platform, std::uintptr_t address, std::span<const std::uint8_t> bytes)
	{
		if (bytes.empty())
		{
			return true;
		}
		// No heap here: the commit writes while other threads, which may hold the heap's lock, are
		// suspended. The engine's writes are small, a few pages at most.
		constexpr std::size_t kMaxPages = 4;
		const std::size_t pageSize = platform.PageSize();
		const std::uintptr_t firstPage = address / pageSize * pageSize;
		const std::size_t pages = (address + bytes.size() - firstPage + pageSize - 1) / pageSize;
		if (pages > kMaxPages)
		{
			return false;
		}
		std::array<std::uint32_t, kMaxPages> previous{};
		for (std::size_t page = 0; page < pages; ++page)
		{
			const std::optional<std::uint32_t> protection =
			    platform.MakeWritable(firstPage + page * pageSize, pageSize);
			if (!protection)
			{
				for (std::size_t undo = 0; undo < page; ++undo)
				{
					platform.RestoreProtection(firstPage + undo * pageSize, pageSize, previous[undo]);
				}
				return false;
			}
			previous[page] = *protection;
		}
		std::memcpy(reinterpret_cast<void*>(address), bytes.data(), bytes.size());
		for (std::size_t page = 0; page < pages; ++page)
		{
			platform.RestoreProtection(firstPage + page * pageSize, pageSize, previous[page]);
		}
		platform.FlushInstructionCache(address, bytes.size());
		return true;
	}
} // namespace detours
