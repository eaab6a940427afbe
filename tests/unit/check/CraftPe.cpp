/*
 * Builds a small Windows program image in memory, field by field, so that version readers have a
 * known file to parse. The optional-string overload fills a CraftedPe and hands it to the other
 * overload, which does the work. Version texts become a tree of blocks, are serialised through
 * Writer and are wrapped in the resource directories of a single section. That section is built
 * first because the headers record its size; headers, section and zero padding are then joined
 * into the file.
 */
#include "CraftPe.h"

#include <cstdint>

namespace Visora::Testing
{
	namespace
	{
		// A little-endian buffer that can be written at any offset. It grows as needed and fills
		// gaps with zeros, so header fields nobody writes read as zero.
		class Writer
		{
		public:
			std::vector<std::byte> bytes;

			void U16(std::size_t at, std::uint16_t value) { Put(at, value, 2); }
			void U32(std::size_t at, std::uint32_t value) { Put(at, value, 4); }
			void U64(std::size_t at, std::uint64_t value) { Put(at, value, 8); }

			void Append16(std::uint16_t value) { Put(bytes.size(), value, 2); }
			void Append32(std::uint32_t value) { Put(bytes.size(), value, 4); }
			// Aligns against the start of this buffer, so a finished version block has to land on
			// a 32-bit boundary when it is copied elsewhere.
			void Pad4()
			{
				while (bytes.size() % 4 != 0)
				{
					bytes.push_back(std::byte{0});
				}
			}

		private:
			void Put(std::size_t at, std::uint64_t value, std::size_t size)
			{
				if (bytes.size() < at + size)
				{
					bytes.resize(at + size);
				}
				for (std::size_t i = 0; i < size; ++i)
				{
					// Low byte first: U16(0, 0x5A4D) stores 4D and then 5A.
					bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
				}
			}
		};

		// One block of a version resource, laid out from the writer's end, which is 32-bit aligned:
		// wLength, wValueLength, wType, the key in UTF-16 with its terminator, the value, the children.
		struct Block
		{
			std::string key;
			std::uint16_t type = 1; // 1 text, 0 binary
			std::vector<std::byte> value;
			std::uint16_t valueLength = 0; // in UTF-16 units for text, in bytes for binary
			std::vector<Block> children;

			void WriteTo(Writer& out) const
			{
				const std::size_t start = out.bytes.size();
				// Holds the place of wLength, which is known only once the children are written.
				out.Append16(0);
				out.Append16(valueLength);
				out.Append16(type);
				for (const char c : key)
				{
					out.Append16(static_cast<std::uint16_t>(c));
				}
				out.Append16(0);
				out.Pad4();
				out.bytes.insert(out.bytes.end(), value.begin(), value.end());
				for (const auto& child : children)
				{
					// The padding goes before a child, so it counts in the parent's length but not
					// in that of the preceding child.
					out.Pad4();
					child.WriteTo(out);
				}
				out.U16(start, static_cast<std::uint16_t>(out.bytes.size() - start));
			}
		};

		Block Text(const std::string& key, const std::string& text)
		{
			Block block{key, 1, {}, static_cast<std::uint16_t>(text.size() + 1), {}};
			for (const char c : text + '\0')
			{
				block.value.push_back(static_cast<std::byte>(c));
				block.value.push_back(std::byte{0});
			}
			return block;
		}

		std::vector<std::byte> VersionResource(const std::vector<std::pair<std::string, std::string>>& texts)
		{
			Writer fixed;
			// The 52-byte fixed part. Its numeric file and product versions stay zero, so the
			// version can be found only in the texts.
			const std::uint32_t fields[13] = {0xFEEF04BD, 0x00010000, 0, 0, 0, 0, 0x3F,
			                                  0,          0x40004,    1, 0, 0, 0};
			for (const auto field : fields)
			{
				fixed.Append32(field);
			}
			Block root{"VS_VERSION_INFO", 0, fixed.bytes, static_cast<std::uint16_t>(fixed.bytes.size()), {}};
			Block strings{"StringFileInfo", 1, {}, 0, {}};
			Block language{"040904B0", 1, {}, 0, {}};
			for (const auto& [key, text] : texts)
			{
				language.children.push_back(Text(key, text));
			}
			strings.children.push_back(language);
			root.children.push_back(strings);
			// Language 0x0409 and code page 0x04B0 as two little-endian words; together they name
			// the string table "040904B0" above.
			Block translation{"Translation",
			                  0,
			                  {std::byte{0x09}, std::byte{0x04}, std::byte{0xB0}, std::byte{0x04}},
			                  4,
			                  {}};
			root.children.push_back(Block{"VarFileInfo", 1, {}, 0, {translation}});
			Writer out;
			root.WriteTo(out);
			return out.bytes;
		}
	} // namespace

	std::vector<std::byte> CraftPe(const std::optional<std::string>& productVersion)
	{
		CraftedPe crafted;
		if (productVersion)
		{
			crafted.versionTexts = {{"FileDescription", "a crafted program"},
			                        {"ProductVersion", *productVersion}};
		}
		return CraftPe(crafted);
	}

	std::vector<std::byte> CraftPe(const CraftedPe& crafted)
	{
		const auto& texts = crafted.versionTexts;
		constexpr std::size_t kPe = 0x40;
		constexpr std::size_t kOptional = kPe + 4 + 20;
		constexpr std::uint16_t kOptionalSize = 240;
		// Comes to 0x148. The one 40-byte entry ends at 0x170, below 0x200, where the section's
		// data starts.
		constexpr std::size_t kSectionTable = kOptional + kOptionalSize;
		constexpr std::uint32_t kFileAlignment = 0x200;
		constexpr std::uint32_t kSectionRva = 0x1000;
		constexpr std::uint32_t kSectionAt = 0x200;

		// The resource section: the type, name and language directories, the data entry, the data.
		Writer section;
		if (texts)
		{
			constexpr std::uint32_t kSubdirectory = 0x80000000;
			// A directory is a 16-byte header and one 8-byte entry, 0x18 bytes in all, hence the
			// offsets 0x00, 0x18 and 0x30. Targets count from the start of the section.
			const auto directory = [&](std::size_t at, std::uint32_t id, std::uint32_t target)
			{
				section.U16(at + 14, 1); // one entry with a numeric ID
				section.U32(at + 16, id);
				section.U32(at + 20, target);
			};
			directory(0x00, 16, kSubdirectory | 0x18);
			directory(0x18, 1, kSubdirectory | 0x30);
			directory(0x30, 0x409, 0x48);
			const auto data = VersionResource(*texts);
			// Unlike the directory targets, this is an address in the loaded image: 0x1000 + 0x58
			// = 0x1058.
			section.U32(0x48, kSectionRva + 0x58);
			section.U32(0x4C, static_cast<std::uint32_t>(data.size()));
			section.bytes.resize(0x58);
			section.bytes.insert(section.bytes.end(), data.begin(), data.end());
		}
		else
		{
			section.bytes.resize(16); // an empty section; the program has no resources
		}
		const auto sectionSize = static_cast<std::uint32_t>(section.bytes.size());
		// Rounds up to whole alignment units: 16 bytes give 0x200, 600 bytes give 0x400.
		const std::uint32_t rawSize = (sectionSize + kFileAlignment - 1) / kFileAlignment * kFileAlignment;

		Writer file;
		file.U16(0, 0x5A4D); // "MZ"
		file.U32(0x3C, kPe);
		file.U32(kPe, 0x00004550);                       // "PE\0\0"
		file.U16(kPe + 4, crafted.x64 ? 0x8664 : 0x14C); // x86-64 or x86
		file.U16(kPe + 6, 1);                            // one section
		file.U16(kPe + 20, kOptionalSize);
		file.U16(kPe + 22, crafted.dll ? 0x2022 : 0x0022); // executable image (a DLL), large addresses
		file.U16(kOptional, crafted.x64 ? 0x20B : 0x10B);  // PE32+ or PE32
		file.U64(kOptional + 24, 0x140000000);
		file.U32(kOptional + 32, 0x1000); // section alignment
		file.U32(kOptional + 36, kFileAlignment);
		file.U16(kOptional + 48, 6);                    // subsystem version 6.0
		// Room for the headers' page and one page of section, so the section has to stay within
		// 0x1000 bytes.
		file.U32(kOptional + 56, kSectionRva + 0x1000); // size of the image
		file.U32(kOptional + 60, kSectionAt);           // size of the headers
		file.U16(kOptional + 68, 3);                    // console program
		file.U64(kOptional + 72, 0x100000);             // stack reserve
		file.U64(kOptional + 80, 0x1000);               // stack commit
		file.U64(kOptional + 88, 0x100000);             // heap reserve
		file.U64(kOptional + 96, 0x1000);               // heap commit
		file.U32(kOptional + 108, 16);                  // data directories
		if (texts)
		{
			// Entry 2 of the data directories is the resource table; left at zero, it says there
			// is none.
			file.U32(kOptional + 112 + 8 * 2, kSectionRva);
			file.U32(kOptional + 112 + 8 * 2 + 4, sectionSize);
		}
		const char name[8] = {'.', 'r', 's', 'r', 'c'};
		for (std::size_t i = 0; i < sizeof name; ++i)
		{
			file.bytes.resize(std::max(file.bytes.size(), kSectionTable + sizeof name));
			file.bytes[kSectionTable + i] = static_cast<std::byte>(name[i]);
		}
		file.U32(kSectionTable + 8, sectionSize);
		file.U32(kSectionTable + 12, kSectionRva);
		file.U32(kSectionTable + 16, rawSize);
		file.U32(kSectionTable + 20, kSectionAt);
		file.U32(kSectionTable + 36, 0x40000040); // initialised data, readable
		file.bytes.resize(kSectionAt);
		file.bytes.insert(file.bytes.end(), section.bytes.begin(), section.bytes.end());
		file.bytes.resize(kSectionAt + rawSize);
		return file.bytes;
	}
} // namespace Visora::Testing
