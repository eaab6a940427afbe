/*
 * Runs SKSE::Init against a fake loader in one fixed sequence: two refusals, a success, then a
 * repeat that must ask the loader nothing. The loader interface takes plain function pointers, so
 * the fake's settings and query count are static and carry over from step to step. The order
 * matters because a success lasts for the process, while a refused attempt can be followed by
 * another.
 */
#include <gtest/gtest.h>

#include "TextFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "SKSE/API.h"
#include "SKSE/Logger.h"

namespace
{
	namespace fs = std::filesystem;

	// A loader that counts what it is asked and can withhold one interface.
	struct FakeLoader
	{
		static inline int queries = 0;
		static inline std::uint32_t withheld = 0;
		static inline SKSE::VersionedInterface plain{1};
		static inline SKSE::MessagingInterface messaging{2, nullptr, nullptr, nullptr};
		static inline SKSE::PapyrusInterface papyrus{1, nullptr};

		static void* Query(std::uint32_t id)
		{
			++queries;
			if (id == withheld)
			{
				return nullptr;
			}
			switch (id)
			{
				case 2:
					return &papyrus;
				case 5:
					return &messaging;
				case 1:
				case 3:
				case 4:
				case 6:
					return &plain;
				default:
					return nullptr;
			}
		}
		static SKSE::PluginHandle Handle() { return 7; }

		static SKSE::LoadInterface Interface()
		{
			return SKSE::LoadInterface{0x02001170, 0x01050610, 0, 0, &Query, &Handle, nullptr, nullptr};
		}
	};

	using Visora::testing::ReadText;

	// One test, in order: initialisation runs once per process.
	TEST(LoaderInit, NamesAMissingInterfaceThenTakesAllSixOnceAndNeverAsksAgain)
	{
		const auto log = fs::temp_directory_path() / "visora-loader-init.log";
		ASSERT_TRUE(SKSE::log::OpenFile(log));
		SKSE::log::SetLevelTags(true);
		const auto loader = FakeLoader::Interface();

		FakeLoader::withheld = 4;
		EXPECT_FALSE(SKSE::Init(&loader));
		FakeLoader::withheld = 0;
		FakeLoader::messaging.interfaceVersion = 1;
		EXPECT_FALSE(SKSE::Init(&loader));
		FakeLoader::messaging.interfaceVersion = 2;
		// Closing first puts both error lines on disk, whatever the flush threshold is.
		SKSE::log::Close();
		const auto text = ReadText(log);
		EXPECT_NE(text.find("[ERROR] Failed to acquire the Task interface (4) from the loader\n"),
		          std::string::npos)
		    << text;
		EXPECT_NE(
		    text.find("[ERROR] The loader's Messaging interface (5) is version 1; version 2 or later is "
		              "needed\n"),
		    std::string::npos)
		    << text;

		FakeLoader::withheld = 0;
		// Zeroed after the two refusals, whose queries were counted too, so the 6 below belongs to
		// the successful attempt alone.
		FakeLoader::queries = 0;
		ASSERT_TRUE(SKSE::Init(&loader));
		EXPECT_EQ(FakeLoader::queries, 6);
		EXPECT_EQ(SKSE::GetPluginHandle(), 7u);
		EXPECT_EQ(SKSE::GetMessagingInterface(), &FakeLoader::messaging);
		EXPECT_EQ(SKSE::GetPapyrusInterface(), &FakeLoader::papyrus);

		// A fresh initialisation would now fail for want of this interface, so success shows that
		// the results already taken are kept.
		FakeLoader::withheld = 5;
		EXPECT_TRUE(SKSE::Init(&loader));
		EXPECT_EQ(FakeLoader::queries, 6) << "a second initialisation asked the loader again";
		EXPECT_EQ(SKSE::GetMessagingInterface(), &FakeLoader::messaging);
		fs::remove(log);
	}
} // namespace
