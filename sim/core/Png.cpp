/*
 * Builds a whole PNG in memory and then writes it to disk in one go. The pixels first become
 * filtered rows, the rows become a zlib stream of stored blocks, and that stream becomes the body
 * of one chunk among three. Sizes and checksums are worked out from the finished bytes, so each
 * layer must be complete before the next one wraps it.
 */
#include "Png.h"

#include <array>
#include <fstream>

namespace sim
{
	namespace
	{
		// The CRC is inverted on entry and on exit, so passing an earlier result as `crc`
		// continues it over further bytes.
		std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0)
		{
			static const auto table = []
			{
				std::array<std::uint32_t, 256> entries{};
				for (std::uint32_t n = 0; n < 256; ++n)
				{
					std::uint32_t c = n;
					for (int k = 0; k < 8; ++k)
					{
						c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
					}
					entries[n] = c;
				}
				return entries;
			}();
			crc = ~crc;
			for (std::size_t i = 0; i < size; ++i)
			{
				crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
			}
			return ~crc;
		}

		void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t value)
		{
			for (int shift = 24; shift >= 0; shift -= 8)
			{
				out.push_back(static_cast<std::uint8_t>(value >> shift));
			}
		}

		// The length counts the data alone while the CRC covers type and data, which is why the
		// two are joined first.
		void Chunk(std::vector<std::uint8_t>& file, const char type[4], const std::vector<std::uint8_t>& data)
		{
			PutBig32(file, static_cast<std::uint32_t>(data.size()));
			std::vector<std::uint8_t> typed(type, type + 4);
			typed.insert(typed.end(), data.begin(), data.end());
			file.insert(file.end(), typed.begin(), typed.end());
			PutBig32(file, Crc32(typed.data(), typed.size()));
		}
	} // namespace

	// `rgb` must hold at least width * height * 3 bytes, as rows are copied by offset.
	bool WritePng(const std::string& path, std::uint32_t width, std::uint32_t height,
	              const std::vector<std::uint8_t>& rgb)
	{
		// Each row starts with filter type 0.
		std::vector<std::uint8_t> raw;
		raw.reserve((width * 3 + 1) * height);
		for (std::uint32_t y = 0; y < height; ++y)
		{
			raw.push_back(0);
			raw.insert(raw.end(), rgb.begin() + y * width * 3, rgb.begin() + (y + 1) * width * 3);
		}

		std::vector<std::uint8_t> zlib{0x78, 0x01};
		std::uint32_t a = 1, b = 0;
		for (const auto byte : raw)
		{
			a = (a + byte) % 65521;
			b = (b + a) % 65521;
		}
		// A stored block's length has 16 bits, so 70000 bytes go out as blocks of 65535 and 4465,
		// the second marked last. Empty input still enters once and gives one empty final block.
		for (std::size_t at = 0; at < raw.size() || at == 0;)
		{
			const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
			const bool last = at + length == raw.size();
			zlib.push_back(last ? 1 : 0);
			zlib.push_back(static_cast<std::uint8_t>(length));
			zlib.push_back(static_cast<std::uint8_t>(length >> 8));
			zlib.push_back(static_cast<std::uint8_t>(~length));
			zlib.push_back(static_cast<std::uint8_t>(~length >> 8));
			zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + length);
			at += length;
			if (last)
			{
				break;
			}
		}
		PutBig32(zlib, (b << 16) | a);

		std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
		std::vector<std::uint8_t> header;
		PutBig32(header, width);
		PutBig32(header, height);
		header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB
		Chunk(file, "IHDR", header);
		Chunk(file, "IDAT", zlib);
		Chunk(file, "IEND", {});

		std::ofstream out(path, std::ios::binary);
		out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
		return static_cast<bool>(out);
	}
} // namespace sim
