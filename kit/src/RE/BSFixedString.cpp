/*
 * Holds strings as pointers into the game's string pool, whose entries count their references.
 * Building from text and Release call the game's code, while a copy raises the count in place
 * through AddReference and a move hands the pointer over without touching it.
 */
#include "RE/BSFixedString.h"

#include <atomic>

#include "RE/GameCall.h"
#include "RE/GameIds.h"
#include "REL/Relocation.h"

namespace RE
{
	RE_CALLS_GAME_CODE BSFixedString::BSFixedString(const char* text) noexcept
	{
		if (text == nullptr)
		{
			return;
		}
		using Intern = BSFixedString* (*)(BSFixedString * self, const char* text);
		reinterpret_cast<Intern>(REL::ID(kStringInternId).address())(this, text);
	}

	BSFixedString::BSFixedString(const BSFixedString& other) noexcept : _data(other._data)
	{
		AddReference(_data);
	}

	BSFixedString& BSFixedString::operator=(const BSFixedString& other) noexcept
	{
		// Equal pointers mean the same pool entry, so self-assignment never reaches Release, which
		// could give up the last reference before a new one is taken.
		if (_data != other._data)
		{
			Release();
			_data = other._data;
			AddReference(_data);
		}
		return *this;
	}

	BSFixedString& BSFixedString::operator=(BSFixedString&& other) noexcept
	{
		if (this != &other)
		{
			Release();
			_data = other._data;
			other._data = nullptr;
		}
		return *this;
	}

	RE_CALLS_GAME_CODE void BSFixedString::Release() noexcept
	{
		if (_data == nullptr)
		{
			return;
		}
		using ReleaseEntry = void (*)(const char** data);
		reinterpret_cast<ReleaseEntry>(REL::ID(kStringReleaseId).address())(&_data);
		_data = nullptr;
	}

	void BSFixedString::AddReference(const char* data) noexcept
	{
		if (data == nullptr)
		{
			return;
		}
		std::atomic_ref<std::uint16_t> flags(StringPoolEntry::Of(data)->flags);
		// A failed exchange reloads the value seen, so the saturation test runs again on the fresh
		// count.
		std::uint16_t seen = flags.load(std::memory_order_relaxed);
		// The game's pool never lets a count reach past its 15 bits: a saturated entry stays.
		while ((seen & StringPoolEntry::kCountMask) != StringPoolEntry::kCountMask &&
		       !flags.compare_exchange_weak(seen, static_cast<std::uint16_t>(seen + 1),
		                                    std::memory_order_relaxed))
		{
		}
	}
} // namespace RE
