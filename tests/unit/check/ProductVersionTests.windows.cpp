/*
 * Checks that the portable product version reader and the one built on the system's functions give
 * the same answer for the same file, first on the simulated host program and then on crafted ones
 * with and without a version.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CraftPe.h"
#include "Files.h"
#include "REL/Relocation.h"

namespace
{
	// The portable reader, which visora-check uses natively, against the system's version functions.
	void ExpectSameVersion(const std::string& path)
	{
		const auto bytes = Visora::Check::ReadWholeFile(path);
		ASSERT_TRUE(bytes) << path;
		const auto text = REL::detail::ProductVersionText(std::as_bytes(std::span(*bytes)));
		// A file without a version text gives nullopt, which must match an empty result from the
		// system.
		const auto portable = text ? REL::ParseProductVersion(text->c_str()) : std::nullopt;
		EXPECT_EQ(portable, REL::ReadProductVersion(path)) << path;
	}

	TEST(ProductVersion, PortableReaderAgreesWithTheSystemOnTheSimulatedHost)
	{
		const std::string path = VISORA_GAME_DIR "/SkyrimSE.exe";
		// Pins the real value, since two empty results would also agree.
		ASSERT_EQ(REL::ReadProductVersion(path), (std::array<std::int32_t, 4>{1, 5, 97, 0}));
		ExpectSameVersion(path);
	}

	TEST(ProductVersion, PortableReaderAgreesWithTheSystemOnCraftedPrograms)
	{
		const auto folder = std::filesystem::temp_directory_path() / "visora-product-version";
		std::filesystem::create_directories(folder);
		for (const auto& version : {std::optional<std::string>("1.6.640.0"), std::optional<std::string>()})
		{
			const auto bytes = Visora::Testing::CraftPe(version);
			const auto path = (folder / "crafted.exe").string();
			{
				// The inner scope closes the stream, so the bytes are on disk before either reader
				// opens the file.
				std::ofstream file(path, std::ios::binary | std::ios::trunc);
				file.write(reinterpret_cast<const char*>(bytes.data()),
				           static_cast<std::streamsize>(bytes.size()));
			}
			ExpectSameVersion(path);
			EXPECT_EQ(REL::ReadProductVersion(path).has_value(), version.has_value());
		}
		std::filesystem::remove_all(folder);
	}
} // namespace
