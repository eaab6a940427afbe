#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim
{
	// Writes an 8-bit RGB image (rows top to bottom, 3 bytes a pixel) as a PNG file, its image data
	// in uncompressed deflate blocks. False when the file cannot be written.
	bool WritePng(const std::string& path, std::uint32_t width, std::uint32_t height,
	              const std::vector<std::uint8_t>& rgb);
} // namespace sim
