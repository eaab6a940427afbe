#pragma once

// The host's settings block (ID 507488) as the host owns it: an array of setting records, each with
// a value of the host's own. The plug-in writes the value field of 27 of them; everything else in
// the block is the host's and must stay as shipped.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim::host
{
	struct HostSettingRecord
	{
		const char* name;    // the host's name for the setting
		float value;         // what the host's face code reads
		float shippedValue;  // the value as shipped, kept to see a change
		std::uint32_t flags; // host data
		std::uint32_t check; // host data: kRecordCheck ^ slot
	};
	static_assert(offsetof(HostSettingRecord, name) == 0x00);
	static_assert(offsetof(HostSettingRecord, value) == 0x08);
	static_assert(offsetof(HostSettingRecord, shippedValue) == 0x0C);
	static_assert(offsetof(HostSettingRecord, flags) == 0x10);
	static_assert(offsetof(HostSettingRecord, check) == 0x14);
	static_assert(sizeof(HostSettingRecord) == 0x18);

	inline constexpr std::size_t kHostSettingRecordCount = 48;

	struct HostSettingsBlock
	{
		HostSettingRecord records[kHostSettingRecordCount];
	};
	static_assert(offsetof(HostSettingsBlock, records) == 0);
	static_assert(sizeof(HostSettingsBlock) == 0x480);

	extern HostSettingsBlock g_settingsBlock; // 507488

	// Whether record `slot` holds its shipped value and host data.
	bool ValueAsShipped(std::size_t slot);
	bool HostDataAsShipped(std::size_t slot);

	// The record of the host's setting `name` (the host's own name, such as "fTrackEyeXY"), whose
	// value is what the host's face code reads. Throws std::out_of_range for a name it lacks.
	const HostSettingRecord& HostSettingNamed(std::string_view name);

	// Prints every record: its slot, the offset of its value, its name and value, and the shipped
	// value where the value differs; a line for any record whose host data changed.
	void PrintHostSettings();
} // namespace sim::host
