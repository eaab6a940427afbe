#include "Platform.h"

#include <cstring>

namespace detours
{
	bool MakePagesWritable(Platform& platform, std::uintptr_t address, std::size_t size, WritablePages& pages)
	{
		pages = {};
		if (size == 0)
		{
			return true;
		}
		const std::size_t pageSize = platform.PageSize();
		const std::uintptr_t first = address / pageSize * pageSize;
		const std::size_t count = (address + size - first + pageSize - 1) / pageSize;
		if (count > WritablePages::kMaxPages)
		{
			return false;
		}
		pages.first = first;
		for (; pages.count < count; ++pages.count)
		{
			const std::optional<std::uint32_t> protection =
			    platform.MakeWritable(first + pages.count * pageSize, pageSize);
			if (!protection)
			{
				RestorePages(platform, pages);
				pages = {};
				return false;
			}
			pages.previous[pages.count] = *protection;
		}
		return true;
	}

	void RestorePages(Platform& platform, const WritablePages& pages)
	{
		const std::size_t pageSize = platform.PageSize();
		for (std::size_t page = 0; page < pages.count; ++page)
		{
			platform.RestoreProtection(pages.first + page * pageSize, pageSize, pages.previous[page]);
		}
	}

	bool WriteCode(Platform& platform, std::uintptr_t address, std::span<const std::uint8_t> bytes)
	{
		WritablePages pages;
		if (!MakePagesWritable(platform, address, bytes.size(), pages))
		{
			return false;
		}
		if (!bytes.empty())
		{
			std::memcpy(reinterpret_cast<void*>(address), bytes.data(), bytes.size());
			platform.FlushInstructionCache(address, bytes.size());
		}
		RestorePages(platform, pages);
		return true;
	}
} // namespace detours
