/*
 * Builds the simulated settings block from one constant table and reports how the live block
 * differs from it. The table is the reference throughout: it fills the block at start, supplies
 * the names for lookups, and is what both comparisons measure against. Values and host data are
 * judged separately, because a changed value may be a legitimate write while changed host data is
 * damage.
 */
#include "HostSettings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Output.h"

namespace sim::host
{
	namespace
	{
		constexpr std::uint32_t kRecordCheck = 0x5E771265;
		constexpr std::uint32_t kFloatSetting = 0x66; // the host's type letter 'f'

		struct ShippedSetting
		{
			const char* name;
			float value;
		};

		// The host's own values, other than the plug-in's defaults wherever the plug-in mirrors one,
		// and obviously the host's (100 + slot) where it never may write.
		constexpr std::array<ShippedSetting, kHostSettingRecordCount> kShipped{{
		    {"fHostSetting00", 100.0f},
		    {"fHostSetting01", 101.0f},
		    {"fHostSetting02", 102.0f},
		    {"fBlinkDownTime", 0.06f},
		    {"fBlinkUpTime", 0.2f},
		    {"fBlinkDelayMin", 1.5f},
		    {"fBlinkDelayMax", 6.0f},
		    {"fTrackSpeed", 3.0f},
		    {"fHostSetting08", 108.0f},
		    {"fHostSetting09", 109.0f},
		    {"fHostSetting10", 110.0f},
		    {"fTrackEyeXY", 24.0f},
		    {"fTrackEyeZ", 12.0f},
		    {"fHostSetting13", 113.0f},
		    {"fHostSetting14", 114.0f},
		    {"fHostSetting15", 115.0f},
		    {"fHostSetting16", 116.0f},
		    {"fHostSetting17", 117.0f},
		    {"fHostSetting18", 118.0f},
		    {"fEyePitchMaxOffsetEmotionHappy", 0.2f},
		    {"fEyePitchMinOffsetEmotionHappy", -0.1f},
		    {"fEyeHeadingMaxOffsetEmotionHappy", 0.2f},
		    {"fEyeHeadingMinOffsetEmotionHappy", -0.2f},
		    {"fEyePitchMaxOffsetEmotionSad", -0.03f},
		    {"fEyePitchMinOffsetEmotionSad", -0.1f},
		    {"fEyeHeadingMaxOffsetEmotionSad", 0.15f},
		    {"fEyeHeadingMinOffsetEmotionSad", -0.15f},
		    {"fEyePitchMaxOffsetEmotionAngry", 0.15f},
		    {"fEyePitchMinOffsetEmotionAngry", -0.1f},
		    {"fEyeHeadingMaxOffsetEmotionAngry", 0.1f},
		    {"fEyeHeadingMinOffsetEmotionAngry", -0.1f},
		    {"fEyePitchMaxOffsetEmotionFear", 0.05f},
		    {"fEyePitchMinOffsetEmotionFear", -0.05f},
		    {"fEyeHeadingMaxOffsetEmotionFear", 0.25f},
		    {"fEyeHeadingMinOffsetEmotionFear", -0.25f},
		    {"fEyePitchMaxOffsetEmotionNeutral", 0.15f},
		    {"fEyePitchMinOffsetEmotionNeutral", -0.05f},
		    {"fEyeHeadingMaxOffsetEmotionNeutral", 0.15f},
		    {"fEyeHeadingMinOffsetEmotionNeutral", -0.15f},
		    {"fHostSetting39", 139.0f},
		    {"fHostSetting40", 140.0f},
		    {"fHostSetting41", 141.0f},
		    {"fHostSetting42", 142.0f},
		    {"fHostSetting43", 143.0f},
		    {"fHostSetting44", 144.0f},
		    {"fHostSetting45", 145.0f},
		    {"fHostSetting46", 146.0f},
		    {"fHostSetting47", 147.0f},
		}};

		// Rebuilds a slot's pristine record from the table, so the initial fill and the later
		// comparison share one definition. The table value goes in twice, as the live value and as
		// the shipped copy. The check word differs by slot: slot 5 gets 0x5E771265 ^ 5 =
		// 0x5E771260, so a record copied over another slot is noticed.
		constexpr HostSettingRecord Shipped(std::size_t slot)
		{
			return {kShipped[slot].name, kShipped[slot].value, kShipped[slot].value, kFloatSetting,
			        kRecordCheck ^ static_cast<std::uint32_t>(slot)};
		}

		constexpr HostSettingsBlock ShippedBlock()
		{
			HostSettingsBlock block{};
			for (std::size_t slot = 0; slot < kHostSettingRecordCount; ++slot)
			{
				block.records[slot] = Shipped(slot);
			}
			return block;
		}
	} // namespace

	// The initialiser is a constant expression, so the block is filled before any dynamic
	// initialiser runs and can be used from one.
	HostSettingsBlock g_settingsBlock = ShippedBlock();

	bool ValueAsShipped(std::size_t slot)
	{
		// Bit for bit, so that a copied NaN or a -0.0 over 0.0 shows as a change.
		const float value = g_settingsBlock.records[slot].value;
		return std::memcmp(&value, &kShipped[slot].value, sizeof(value)) == 0;
	}

	bool HostDataAsShipped(std::size_t slot)
	{
		const HostSettingRecord& record = g_settingsBlock.records[slot];
		const HostSettingRecord shipped = Shipped(slot);
		// The name is compared as a pointer: both sides come from the same table entry, so even a
		// different pointer to equal text counts as a change. The live value is left out, since
		// ValueAsShipped judges it.
		return record.name == shipped.name &&
		       std::memcmp(&record.shippedValue, &shipped.shippedValue, sizeof(float)) == 0 &&
		       record.flags == shipped.flags && record.check == shipped.check;
	}

	const HostSettingRecord& HostSettingNamed(std::string_view name)
	{
		for (std::size_t slot = 0; slot < kHostSettingRecordCount; ++slot)
		{
			// Searching the table instead of the live block keeps the lookup working when a
			// record's name pointer has been overwritten. The reference returned is to the live
			// record, so it shows later writes as well.
			if (kShipped[slot].name == name)
			{
				return g_settingsBlock.records[slot];
			}
		}
		throw std::out_of_range("the host has no setting \"" + std::string(name) + "\"");
	}

	void PrintHostSettings()
	{
		std::size_t changed = 0;
		std::size_t damaged = 0;
		for (std::size_t slot = 0; slot < kHostSettingRecordCount; ++slot)
		{
			changed += ValueAsShipped(slot) ? 0 : 1;
			damaged += HostDataAsShipped(slot) ? 0 : 1;
		}
		PrintLine("hostsettings: ID 507488, %zu records; %zu value%s changed, host data %s",
		          kHostSettingRecordCount, changed, changed == 1 ? "" : "s",
		          damaged == 0 ? "intact" : "CHANGED");
		for (std::size_t slot = 0; slot < kHostSettingRecordCount; ++slot)
		{
			const HostSettingRecord& record = g_settingsBlock.records[slot];
			std::string line = "  slot " + std::string(slot < 10 ? " " : "") + std::to_string(slot);
			char offset[16];
			// Adding 8 points at the value field within the 24-byte record: slot 11 gives 11 * 24
			// + 8 = 272, printed as +0x110. The last slot, 47, gives 0x470, so three digits are
			// enough and the text fits the buffer.
			std::snprintf(offset, sizeof(offset), " +0x%03zX ", slot * sizeof(HostSettingRecord) + 8);
			line += offset;
			line += kShipped[slot].name;
			// Pads to column 52, with at least one space after the name. The longest names have 34
			// characters and follow a 17-character prefix, which makes 51 and leaves exactly that
			// one space.
			line.resize(std::max<std::size_t>(line.size() + 1, 52), ' ');
			const std::string value = FormatFloat(record.value);
			// Right-aligns the value in nine columns; the test keeps the unsigned subtraction from
			// wrapping when the text is longer, and such a value is printed whole.
			line.append(value.size() < 9 ? 9 - value.size() : 0, ' ');
			line += value;
			if (!ValueAsShipped(slot))
			{
				line += "  (host's own " + FormatFloat(kShipped[slot].value) + ")";
			}
			if (!HostDataAsShipped(slot))
			{
				line += "  HOST DATA CHANGED";
			}
			PrintLine("%s", line.c_str());
		}
	}
} // namespace sim::host
