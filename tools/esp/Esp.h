#pragma once

// Plug-in files (.esp), the game's data files, as far as the mod's own one needs them: a light
// plug-in whose quests carry scripts, their properties and player aliases (docs/esp.md). Portable,
// so visora-esp writes Visora.esp at build time and the checker and the tests read it back with
// one reader.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace esp
{
	// A script property's value as the plug-in file sets it: a String, Int, Float or Bool.
	using PropertyValue = std::variant<std::string, std::int32_t, float, bool>;

	struct Property
	{
		std::string name;
		PropertyValue value;

		bool operator==(const Property&) const = default;
	};

	// A script attached to a quest or an alias, with the properties the file sets on it.
	struct Script
	{
		std::string name;
		std::vector<Property> properties;

		bool operator==(const Script&) const = default;
	};

	// A reference alias of a quest, filled with one reference from the start (forced).
	struct Alias
	{
		std::uint32_t id = 0;
		std::string name;
		std::uint32_t flags = 0;
		std::uint32_t forcedReference = 0; // a form id, e.g. the player's 0x00000014
		std::vector<Script> scripts;

		bool operator==(const Alias&) const = default;
	};

	// Quest flags (the low half of DNAM's first word).
	inline constexpr std::uint16_t kStartGameEnabled = 0x0001;
	inline constexpr std::uint16_t kStartsEnabled = 0x0010;
	inline constexpr std::uint16_t kRunOnce = 0x0100;

	struct Quest
	{
		std::uint32_t formId = 0;
		std::string editorId;
		std::uint16_t flags = 0;
		std::uint8_t priority = 0;
		std::vector<Script> scripts;
		std::vector<Alias> aliases;

		bool operator==(const Quest&) const = default;
	};

	struct Plugin
	{
		bool light = false; // ESL-flagged: its own form ids are 0x800 to 0xFFF
		std::string author;
		std::vector<std::string> masters;
		std::vector<Quest> quests;

		bool operator==(const Plugin&) const = default;
	};

	// What the writer refuses: a plug-in the game could not load as it stands (a form id outside the
	// plug-in's own range, a name too long for its field).
	class WriteError : public std::runtime_error
	{
	public:
		using std::runtime_error::runtime_error;
	};

	// The file's bytes: TES4 with header version 1.70, then one group of the quests. No time stamps,
	// so the same plug-in always gives the same bytes. Throws WriteError.
	std::vector<std::uint8_t> Write(const Plugin& plugin);

	class ReadError : public std::runtime_error
	{
	public:
		// what() is "at byte offset OFFSET: PROBLEM".
		ReadError(std::size_t offset, const std::string& problem);

		std::size_t offset() const { return offset_; }

	private:
		std::size_t offset_ = 0;
	};

	// Reads a plug-in file, checking every size, count, flag and form id on the way. Only what Write
	// can write is accepted: uncompressed records, a TES4 of header version 1.70 and the quests'
	// subrecords in the order Write gives them. Throws ReadError.
	Plugin Read(std::span<const std::uint8_t> bytes);
} // namespace esp
