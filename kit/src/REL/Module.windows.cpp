/*
 * Describes a loaded module from its in-memory PE headers and reads product versions through the
 * system's version functions. DescribeModule gathers the base, the .text range and the version,
 * and throws if the module is not loaded. A version that cannot be read is left empty instead.
 */
#include <windows.h>

#include <cstring>
#include <vector>

#include "REL/Relocation.h"

namespace REL::detail
{
	namespace
	{
		Segment FindTextSection(std::uintptr_t base)
		{
			const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
			const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
			const auto* section = IMAGE_FIRST_SECTION(nt);
			for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
			{
				// Six bytes take in the terminating zero, so \".textbss\" does not match. With no
				// match the function returns an empty Segment.
				if (std::memcmp(section->Name, ".text", 6) == 0)
				{
					return {base + section->VirtualAddress, section->Misc.VirtualSize};
				}
			}
			return {};
		}

		std::optional<std::array<std::int32_t, 4>> ReadModuleProductVersion(HMODULE module)
		{
			char fileName[MAX_PATH];
			const DWORD length = GetModuleFileNameA(module, fileName, sizeof fileName);
			// GetModuleFileNameA returns the buffer size when it cuts the path short, so a length
			// that fills the buffer counts as failure.
			if (length == 0 || length >= sizeof fileName)
			{
				return std::nullopt;
			}
			return ReadProductVersion(fileName);
		}
	} // namespace

	ModuleInfo DescribeModule(const char* name)
	{
		const HMODULE handle = GetModuleHandleA(name);
		if (!handle)
		{
			throw FatalError(kModuleHeadline, std::string(name) +
			                                      " is not loaded in this process (GetModuleHandleA error " +
			                                      std::to_string(GetLastError()) + ")");
		}
		ModuleInfo info;
		info.name = name;
		info.base = reinterpret_cast<std::uintptr_t>(handle);
		info.text = FindTextSection(info.base);
		info.version = ReadModuleProductVersion(handle);
		return info;
	}

	ModuleInfo FindHostModule()
	{
		return DescribeModule(kHostModuleName);
	}
} // namespace REL::detail

namespace REL
{
	std::optional<std::array<std::int32_t, 4>> ReadProductVersion(const std::string& path)
	{
		DWORD ignored = 0;
		const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
		if (size == 0)
		{
			return std::nullopt;
		}
		std::vector<char> block(size);
		if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()))
		{
			return std::nullopt;
		}
		char* text = nullptr;
		UINT textLength = 0;
		char query[] = "\\StringFileInfo\\040904B0\\ProductVersion";
		// On success, text points into block and owns nothing, so it has to be parsed before block
		// is destroyed.
		if (!VerQueryValueA(block.data(), query, reinterpret_cast<void**>(&text), &textLength) || !text ||
		    textLength == 0)
		{
			return std::nullopt;
		}
		return ParseProductVersion(text);
	}
} // namespace REL
