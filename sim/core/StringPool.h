#pragma once

// The game's string pool as plug-ins meet it (docs/game-interface.md, the string pool): a string is a
// pointer to the text of a pool entry, or null for "". The entry's 0x18-byte header sits right before
// the text and holds its reference count, which plug-ins raise themselves when they copy a string.
// Every function here is safe to call from several threads at once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace sim::pool
{
	// The header right before an entry's text.
	struct Entry
	{
		Entry* next;          // the entry interned before this one
		std::uint16_t flags;  // bits 0-14 the reference count (saturating), bit 15 wide text
		std::uint16_t hash;   //
		std::uint32_t pad0C;  //
		std::uint32_t length; // low 24 bits
		std::uint32_t pad14;  //
	};
	static_assert(sizeof(Entry) == 0x18);
	static_assert(offsetof(Entry, flags) == 0x08);
	static_assert(offsetof(Entry, hash) == 0x0A);
	static_assert(offsetof(Entry, length) == 0x10);

	inline constexpr std::uint16_t kCountMask = 0x7FFF;
	// A count that reached this stays there: the entry lives for good.
	inline constexpr std::uint16_t kSaturated = 0x7FFF;

	// One new reference on the entry of `text`, made first if needed; null (the string "") for null and
	// for an empty text. The pool ignores ASCII letter case, as the game's does: "FTRACKSPEED" gives
	// the entry of "fTrackSpeed" when that spelling was interned first, and its text is that spelling.
	const char* Intern(std::string_view text);

	// Drops the reference `data` holds and nulls it; null is "" and holds none. Ends the process for a
	// pointer that is no pool text and for an entry whose count is 0 already: either is a plug-in's
	// fault that would corrupt the game's pool.
	void Release(const char*& data);

	// A copy as plug-ins make it: one more reference, no pool call.
	void AddReference(const char* data);

	// True when `data` is the text of a pool entry.
	bool IsPoolText(const char* data);

	// The entry's reference count; 0 for null and for a pointer that is no pool text.
	std::uint16_t CountOf(const char* data);

	// Every entry's count by its text pointer, for checking that a call gave back what it took.
	std::map<const char*, std::uint16_t> Counts();
} // namespace sim::pool
