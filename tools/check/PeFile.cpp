/*
 * Finds a program file's processor, 32-bit or 64-bit form and DLL flag by going from the DOS
 * header to the PE header, with each read checked against the file's size.
 */
#include "PeFile.h"

namespace Visora::Check
{
	namespace
	{
		constexpr std::uint16_t kDosSignature = 0x5A4D;    // "MZ"
		constexpr std::uint32_t kPeSignature = 0x00004550; // "PE\0\0"
		constexpr std::uint16_t kPe32PlusMagic = 0x20B;
		constexpr std::uint16_t kExecutableImage = 0x0002;
		constexpr std::uint16_t kDllImage = 0x2000;

		template <class T> std::optional<T> Read(std::span<const std::byte> file, std::size_t offset)
		{
			// Subtracting after the first test avoids a sum that could wrap round for a huge
			// offset.
			if (offset > file.size() || file.size() - offset < sizeof(T))
			{
				return std::nullopt;
			}
			T value = 0;
			for (std::size_t i = 0; i < sizeof(T); ++i)
			{
				// Lowest byte first, whatever the host's order: 64 86 gives 0x8664.
				value |= static_cast<T>(static_cast<T>(file[offset + i]) << (8 * i));
			}
			return value;
		}
	} // namespace

	std::optional<PeKind> ReadPeKind(std::span<const std::byte> file)
	{
		// The DOS header keeps the PE header's offset at 0x3C.
		const auto peOffset = Read<std::uint32_t>(file, 0x3C);
		if (Read<std::uint16_t>(file, 0) != kDosSignature || !peOffset ||
		    Read<std::uint32_t>(file, *peOffset) != kPeSignature)
		{
			return std::nullopt;
		}
		// Skips the 4-byte signature; the optional header starts 20 bytes further on.
		const std::size_t coff = std::size_t{*peOffset} + 4;
		const auto machine = Read<std::uint16_t>(file, coff);
		const auto characteristics = Read<std::uint16_t>(file, coff + 18);
		const auto magic = Read<std::uint16_t>(file, coff + 20);
		if (!machine || !characteristics || !magic || (*characteristics & kExecutableImage) == 0)
		{
			return std::nullopt;
		}
		return PeKind{*machine, *magic == kPe32PlusMagic, (*characteristics & kDllImage) != 0};
	}
} // namespace Visora::Check
