#pragma once

// The host's interned string: a pointer to text that the host keeps for as long as the string is
// in use. A string may have no text at all.
namespace RE
{
	class BSFixedString
	{
	public:
		constexpr BSFixedString() noexcept = default;
		constexpr explicit BSFixedString(const char* text) noexcept : _data(text) {}

		// The text, or null when the string has none.
		constexpr const char* data() const noexcept { return _data; }

	private:
		const char* _data = nullptr;
	};
	static_assert(sizeof(BSFixedString) == 8);
} // namespace RE
