// The host's settings block: it is the host item 507488, starts as shipped, and tells a changed
// value apart from changed host data, so that a plug-in writing at a wrong offset shows.

#include <gtest/gtest.h>

#include <cstring>

#include "HostItems.h"
#include "HostSettings.h"

namespace
{
	using namespace sim::host;

	class HostSettingsBlockTest : public testing::Test
	{
	protected:
		void SetUp() override { std::memcpy(&_saved, &g_settingsBlock, sizeof(_saved)); }
		void TearDown() override { std::memcpy(&g_settingsBlock, &_saved, sizeof(_saved)); }

		HostSettingsBlock _saved;
	};

	TEST_F(HostSettingsBlockTest, IsTheHostItemAndStartsAsShipped)
	{
		const HostItem* item = FindItem(507488);
		ASSERT_NE(item, nullptr);
		EXPECT_EQ(item->kind, ItemKind::Data);
		EXPECT_EQ(item->address, reinterpret_cast<std::uintptr_t>(&g_settingsBlock));
		for (std::size_t slot = 0; slot < kHostSettingRecordCount; ++slot)
		{
			EXPECT_TRUE(ValueAsShipped(slot)) << slot;
			EXPECT_TRUE(HostDataAsShipped(slot)) << slot;
		}
	}

	TEST_F(HostSettingsBlockTest, TellsAChangedValueFromChangedHostData)
	{
		auto* bytes = reinterpret_cast<std::uint8_t*>(&g_settingsBlock);
		const float plugins = 0.04f;
		std::memcpy(bytes + 0x50, &plugins, sizeof(plugins)); // slot 3's value
		EXPECT_FALSE(ValueAsShipped(3));
		EXPECT_TRUE(HostDataAsShipped(3));

		// One record further on, four bytes past the value: the host's own data.
		bytes[0x68 + 4] ^= 0x01;
		EXPECT_TRUE(ValueAsShipped(4));
		EXPECT_FALSE(HostDataAsShipped(4));
		bytes[0x68 + 4] ^= 0x01;

		// Every field around the value is host data.
		for (const std::size_t offset : {0x00u, 0x0Cu, 0x10u, 0x14u})
		{
			bytes[0x18 * 9 + offset] ^= 0x80;
			EXPECT_FALSE(HostDataAsShipped(9)) << "offset " << offset;
			bytes[0x18 * 9 + offset] ^= 0x80;
		}
	}
} // namespace
