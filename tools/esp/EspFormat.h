#pragma once

// The numbers of the plug-in file format that the writer and the reader share (docs/esp.md).

#include <cstdint>
#include <string_view>

namespace esp::format
{
	inline constexpr std::size_t kRecordHeaderSize = 24; // also a group's header
	inline constexpr std::size_t kSubrecordHeaderSize = 6;

	// Every record's form version: Skyrim Special Edition's.
	inline constexpr std::uint16_t kFormVersion = 44;
	// TES4's HEDR version. 1.70 keeps light form ids at 0x800 to 0xFFF and loads on 1.5.97; the game
	// versions that brought 1.71 are the only ones that read it.
	inline constexpr float kHeaderVersion = 1.70f;
	inline constexpr std::uint32_t kLightFlag = 0x00000200;

	inline constexpr std::uint32_t kFirstObjectId = 0x800;
	inline constexpr std::uint32_t kLastLightObjectId = 0xFFF;

	// VMAD: the version and object format of the script data, the quest fragments' version.
	inline constexpr std::int16_t kScriptDataVersion = 5;
	inline constexpr std::int16_t kObjectFormat = 2;
	inline constexpr std::int8_t kFragmentVersion = 2;
	inline constexpr std::uint8_t kLocalScript = 0;
	inline constexpr std::uint8_t kPropertyEdited = 1;

	// VMAD property types.
	inline constexpr std::uint8_t kPropertyString = 2;
	inline constexpr std::uint8_t kPropertyInt = 3;
	inline constexpr std::uint8_t kPropertyFloat = 4;
	inline constexpr std::uint8_t kPropertyBool = 5;

	// The form id's top byte names the file that defines it: 0 to masters - 1 a master, masters this
	// file.
	inline constexpr std::uint32_t FileIndex(std::uint32_t formId)
	{
		return formId >> 24;
	}
} // namespace esp::format
