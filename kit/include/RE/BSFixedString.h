#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The game's pooled string: a pointer to the text of a string-pool entry, or null for "". Each
// BSFixedString holds one reference to its entry, as the game's own do, so a copy counts up and a
// release counts down; the game compares pool strings by pointer.
namespace RE
{
	class BSFixedString
	{
	public:
		constexpr BSFixedString() noexcept = default;
		// Interns `text` in the game's pool; null gives the string without text.
		explicit BSFixedString(const char* text) noexcept;
		BSFixedString(const BSFixedString& other) noexcept;
		BSFixedString(BSFixedString&& other) noexcept : _data(other._data) { other._data = nullptr; }
		BSFixedString& operator=(const BSFixedString& other) noexcept;
		BSFixedString& operator=(BSFixedString&& other) noexcept;
		~BSFixedString() { Release(); }

		// The text; "" for the string without text.
		const char* data() const noexcept { return _data != nullptr ? _data : ""; }
		// The entry's text pointer as the game keeps it: null for the string without text.
		const char* pooled() const noexcept { return _data; }

		// Drops this string's reference; the string is then without text.
		void Release() noexcept;

		// A counted copy of pooled text the game holds (a string variable's value, for one).
		static BSFixedString Share(const char* pooled) noexcept
		{
			BSFixedString copy;
			copy._data = pooled;
			AddReference(pooled);
			return copy;
		}

		// One more reference to the entry of pooled text `data` (null does nothing).
		static void AddReference(const char* data) noexcept;

	private:
		const char* _data = nullptr;
	};
	static_assert(sizeof(BSFixedString) == 8);
	static_assert(std::is_standard_layout_v<BSFixedString> && !std::is_polymorphic_v<BSFixedString>);

	// The header that sits right before a pool entry's text.
	struct StringPoolEntry
	{
		StringPoolEntry* next;
		std::uint16_t flags; // bits 0-14 the reference count, bit 15 wide text
		std::uint16_t hash;
		std::uint32_t pad0C;
		std::uint32_t length; // low 24 bits
		std::uint32_t pad14;

		static constexpr std::uint16_t kCountMask = 0x7FFF; // a count at the mask stays there

		static StringPoolEntry* Of(const char* data) noexcept
		{
			return reinterpret_cast<StringPoolEntry*>(const_cast<char*>(data) - sizeof(StringPoolEntry));
		}
	};
	static_assert(offsetof(StringPoolEntry, flags) == 0x08);
	static_assert(offsetof(StringPoolEntry, hash) == 0x0A);
	static_assert(offsetof(StringPoolEntry, length) == 0x10);
	static_assert(sizeof(StringPoolEntry) == 0x18);
} // namespace RE
