#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "REL/Relocation.h"

namespace REL
{
	std::optional<std::array<std::int32_t, 4>> ParseProductVersion(const char* text)
	{
		std::array<std::int32_t, 4> version{};
		char rest = 0;
		if (std::sscanf(text, "%d.%d.%d.%d%c", &version[0], &version[1], &version[2], &version[3], &rest) !=
		    4)
		{
			return std::nullopt;
		}
		return version;
	}

	namespace detail
	{
		namespace
		{
			constexpr std::uint32_t kVersionResourceType = 16; // RT_VERSION
			constexpr std::uint32_t kVersionResourceName = 1;  // VS_VERSION_INFO
			constexpr std::uint32_t kResourceDirectoryIndex = 2;
			constexpr std::uint32_t kSubdirectoryBit = 0x80000000;
			constexpr std::uint16_t kPe32Magic = 0x10B;
			constexpr std::uint16_t kPe32PlusMagic = 0x20B;

			// Bounds-checked little-endian reads: a cut or damaged file gives none, never a read past its
			// end.
			class Bytes
			{
			public:
				explicit Bytes(std::span<const std::byte> bytes) : _bytes(bytes) {}

				std::size_t size() const noexcept { return _bytes.size(); }

				template <class T> std::optional<T> Read(std::size_t offset) const
				{
					if (offset > _bytes.size() || _bytes.size() - offset < sizeof(T))
					{
						return std::nullopt;
					}
					T value = 0;
					for (std::size_t i = 0; i < sizeof(T); ++i)
					{
						value |= static_cast<T>(static_cast<T>(_bytes[offset + i]) << (8 * i));
					}
					return value;
				}

			private:
				std::span<const std::byte> _bytes;
			};

			struct Section
			{
				std::uint32_t virtualAddress = 0;
				std::uint32_t rawSize = 0;
				std::uint32_t rawOffset = 0;
			};

			// Where the file holds what the loaded image holds at `rva`.
			std::optional<std::size_t> FileOffset(const std::vector<Section>& sections, std::uint32_t rva)
			{
				for (const auto& section : sections)
				{
					if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize)
					{
						return std::size_t{section.rawOffset} + (rva - section.virtualAddress);
					}
				}
				return std::nullopt;
			}

			// The entry of a resource directory (at `directory` in the file) with this numeric ID, or with
			// any ID when `id` is none: its offset from the resource section's start, with the
			// subdirectory bit.
			std::optional<std::uint32_t> FindResourceEntry(const Bytes& file, std::size_t directory,
			                                               std::optional<std::uint32_t> id)
			{
				const auto named = file.Read<std::uint16_t>(directory + 12);
				const auto numbered = file.Read<std::uint16_t>(directory + 14);
				if (!named || !numbered)
				{
					return std::nullopt;
				}
				// Named entries come first; a numeric ID is among the others.
				for (std::size_t i = *named; i < std::size_t{*named} + *numbered; ++i)
				{
					const std::size_t entry = directory + 16 + 8 * i;
					const auto entryId = file.Read<std::uint32_t>(entry);
					const auto target = file.Read<std::uint32_t>(entry + 4);
					if (!entryId || !target)
					{
						return std::nullopt;
					}
					if (!id || *entryId == *id)
					{
						return *target;
					}
				}
				return std::nullopt;
			}

			// The version resource's bytes: type 16, name 1, its first language.
			std::optional<std::span<const std::byte>> VersionResource(std::span<const std::byte> bytes)
			{
				const Bytes file(bytes);
				const auto peOffset = file.Read<std::uint32_t>(0x3C);
				if (file.Read<std::uint16_t>(0) != 0x5A4D || !peOffset ||
				    file.Read<std::uint32_t>(*peOffset) != 0x00004550)
				{
					return std::nullopt;
				}
				const std::size_t coff = *peOffset + 4;
				const auto sectionCount = file.Read<std::uint16_t>(coff + 2);
				const auto optionalSize = file.Read<std::uint16_t>(coff + 16);
				const std::size_t optional = coff + 20;
				const auto magic = file.Read<std::uint16_t>(optional);
				if (!sectionCount || !optionalSize || (magic != kPe32Magic && magic != kPe32PlusMagic))
				{
					return std::nullopt;
				}
				const std::size_t directories = optional + (magic == kPe32PlusMagic ? 112 : 96);
				const auto directoryCount = file.Read<std::uint32_t>(directories - 4);
				const auto resourceRva = file.Read<std::uint32_t>(directories + 8 * kResourceDirectoryIndex);
				if (!directoryCount || *directoryCount <= kResourceDirectoryIndex || !resourceRva ||
				    *resourceRva == 0)
				{
					return std::nullopt;
				}

				std::vector<Section> sections;
				const std::size_t table = optional + *optionalSize;
				for (std::size_t i = 0; i < *sectionCount; ++i)
				{
					const std::size_t header = table + 40 * i;
					const auto virtualAddress = file.Read<std::uint32_t>(header + 12);
					const auto rawSize = file.Read<std::uint32_t>(header + 16);
					const auto rawOffset = file.Read<std::uint32_t>(header + 20);
					if (!virtualAddress || !rawSize || !rawOffset)
					{
						return std::nullopt;
					}
					sections.push_back({*virtualAddress, *rawSize, *rawOffset});
				}

				const auto root = FileOffset(sections, *resourceRva);
				if (!root)
				{
					return std::nullopt;
				}
				// Three levels: type, name, then any language, whose entry is the data entry; its address
				// is an RVA.
				std::size_t at = *root;
				for (const std::uint32_t id : {kVersionResourceType, kVersionResourceName})
				{
					const auto entry = FindResourceEntry(file, at, id);
					if (!entry || (*entry & kSubdirectoryBit) == 0)
					{
						return std::nullopt;
					}
					at = *root + (*entry & ~kSubdirectoryBit);
				}
				const auto languageEntry = FindResourceEntry(file, at, std::nullopt);
				if (!languageEntry || (*languageEntry & kSubdirectoryBit) != 0)
				{
					return std::nullopt;
				}
				const std::size_t dataEntry = *root + *languageEntry;
				const auto dataRva = file.Read<std::uint32_t>(dataEntry);
				const auto dataSize = file.Read<std::uint32_t>(dataEntry + 4);
				if (!dataRva || !dataSize)
				{
					return std::nullopt;
				}
				const auto data = FileOffset(sections, *dataRva);
				if (!data || *data > bytes.size() || bytes.size() - *data < *dataSize)
				{
					return std::nullopt;
				}
				return bytes.subspan(*data, *dataSize);
			}

			// One block of the version resource: wLength, wValueLength, wType, a UTF-16 key, then (each
			// 32-bit aligned from the resource's start) the value and the child blocks.
			struct Block
			{
				std::u16string key;
				std::size_t value = 0;    // offset of the value
				std::size_t children = 0; // offset of the first child
				std::size_t end = 0;      // offset just past the block
			};

			std::size_t Align4(std::size_t offset)
			{
				return (offset + 3) & ~std::size_t{3};
			}

			std::optional<Block> ReadBlock(const Bytes& resource, std::size_t at, std::size_t limit)
			{
				const auto length = resource.Read<std::uint16_t>(at);
				const auto valueLength = resource.Read<std::uint16_t>(at + 2);
				const auto type = resource.Read<std::uint16_t>(at + 4);
				if (!length || !valueLength || !type || *length < 6 || *length > limit - at)
				{
					return std::nullopt;
				}
				Block block;
				block.end = at + *length;
				std::size_t pos = at + 6;
				for (;; pos += 2)
				{
					const auto unit = pos + 2 <= block.end ? resource.Read<std::uint16_t>(pos) : std::nullopt;
					if (!unit)
					{
						return std::nullopt;
					}
					if (*unit == 0)
					{
						break;
					}
					block.key += static_cast<char16_t>(*unit);
				}
				block.value = Align4(pos + 2);
				// A text value counts its length in UTF-16 units, a binary one in bytes.
				const std::size_t valueBytes = *type == 1 ? std::size_t{*valueLength} * 2 : *valueLength;
				block.children = std::min(Align4(block.value + valueBytes), block.end);
				return block;
			}

			// Keys compare as the system's version functions compare them: ASCII letters in any case.
			bool SameKey(const std::u16string& key, std::string_view name)
			{
				const auto lower = [](char16_t c)
				{ return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
				if (key.size() != name.size())
				{
					return false;
				}
				for (std::size_t i = 0; i < key.size(); ++i)
				{
					if (lower(key[i]) != lower(static_cast<char16_t>(name[i])))
					{
						return false;
					}
				}
				return true;
			}

			std::optional<Block> FindChild(const Bytes& resource, const Block& parent, std::string_view name)
			{
				for (std::size_t at = parent.children; at < parent.end;)
				{
					const auto child = ReadBlock(resource, at, parent.end);
					if (!child)
					{
						return std::nullopt;
					}
					if (SameKey(child->key, name))
					{
						return child;
					}
					at = Align4(child->end);
				}
				return std::nullopt;
			}
		} // namespace

		std::optional<std::string> ProductVersionText(std::span<const std::byte> file)
		{
			return VersionText(file, "ProductVersion");
		}

		std::optional<std::string> VersionText(std::span<const std::byte> file, std::string_view key)
		{
			const auto bytes = VersionResource(file);
			if (!bytes)
			{
				return std::nullopt;
			}
			const Bytes resource(*bytes);
			auto block = ReadBlock(resource, 0, resource.size());
			for (const std::string_view name :
			     {std::string_view("StringFileInfo"), std::string_view("040904B0"), key})
			{
				if (!block)
				{
					return std::nullopt;
				}
				block = FindChild(resource, *block, name);
			}
			if (!block)
			{
				return std::nullopt;
			}
			// The text up to its terminator; what is not ASCII becomes '?', as an ANSI conversion of a
			// version number's digits and points, or of a plain name, would keep them and nothing else.
			std::string text;
			for (std::size_t at = block->value; at + 2 <= block->end; at += 2)
			{
				const auto unit = resource.Read<std::uint16_t>(at);
				if (!unit || *unit == 0)
				{
					break;
				}
				text += *unit < 0x80 ? static_cast<char>(*unit) : '?';
			}
			return text;
		}
	} // namespace detail
} // namespace REL
