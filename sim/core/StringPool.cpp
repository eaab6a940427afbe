/*
 * Keeps one reference-counted entry per text and hands out pointers to the text right behind each
 * entry's header. One mutex guards the two indexes, the entry list and the block storage, while
 * counts change by atomic operations outside it or under it. A count that falls to 0 removes
 * nothing, so an entry's address stays valid and a later intern of the same text raises the count
 * again.
 */
#include "StringPool.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace sim::pool
{
	namespace
	{
		char Lower(char c)
		{
			return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
		}

		// The pool's own hash of a text, letter case ignored as its lookup ignores it.
		std::uint32_t FoldedHash(std::string_view text)
		{
			// FNV-1a over the lowered bytes, so "ABC" and "abc" hash alike, which the byText
			// lookup depends on.
			std::uint32_t hash = 2166136261u;
			for (const char c : text)
			{
				// The unsigned cast keeps bytes above 0x7F from being sign-extended into the upper
				// 24 bits.
				hash = (hash ^ static_cast<unsigned char>(Lower(c))) * 16777619u;
			}
			return hash;
		}

		struct FoldedTextHash
		{
			std::size_t operator()(std::string_view text) const noexcept { return FoldedHash(text); }
		};
		struct FoldedTextEqual
		{
			bool operator()(std::string_view a, std::string_view b) const
			{
				return std::ranges::equal(a, b, [](char x, char y) { return Lower(x) == Lower(y); });
			}
		};

		struct Pool
		{
			std::mutex mutex;
			// One entry per text whatever its ASCII letter case: the spelling interned first is the
			// entry's text, and every later intern of the same letters gives it back.
			std::unordered_map<std::string_view, Entry*, FoldedTextHash, FoldedTextEqual> byText;
			std::unordered_map<const char*, Entry*> byPointer;
			std::vector<std::unique_ptr<std::uint8_t[]>> blocks; // entries stay for the process's life
			Entry* newest = nullptr;
		};

		Pool& ThePool()
		{
			static Pool pool;
			return pool;
		}

		// Entry and text share one block; this and EntryOf are inverse steps of sizeof(Entry)
		// bytes.
		char* TextOf(Entry* entry)
		{
			return reinterpret_cast<char*>(entry) + sizeof(Entry);
		}

		Entry* EntryOf(const char* data)
		{
			return reinterpret_cast<Entry*>(const_cast<char*>(data) - sizeof(Entry));
		}

		std::uint16_t Hash(std::string_view text)
		{
			const std::uint32_t hash = FoldedHash(text);
			// Folds the high half into the low one: 0x12345678 becomes 0x1234 ^ 0x5678 = 0x444C.
			return static_cast<std::uint16_t>(hash ^ (hash >> 16));
		}

		[[noreturn]] void PoolFault(const char* what, const char* data)
		{
			std::fflush(stdout);
			if (data == nullptr)
			{
				std::fprintf(stderr, "SkyrimSE: string pool: %s\n", what);
			}
			else
			{
				std::fprintf(stderr, "SkyrimSE: string pool: %s \"%s\"\n", what, data);
			}
			std::fflush(stderr);
			std::abort();
		}

		void Increment(Entry* entry)
		{
			std::atomic_ref<std::uint16_t> flags(entry->flags);
			std::uint16_t old = flags.load();
			// A failed exchange reloads old, so saturation is tested again on each try. Since a
			// count of 0x7FFF is left alone, adding 1 cannot carry into bit 15.
			while ((old & kCountMask) != kSaturated && !flags.compare_exchange_weak(old, old + 1))
			{
			}
		}

		Entry* FindEntry(const char* data)
		{
			Pool& pool = ThePool();
			// The mutex is not recursive, so a caller must not hold it already. The entry may be
			// used after the unlock because entries are not removed.
			const std::lock_guard lock(pool.mutex);
			const auto it = pool.byPointer.find(data);
			return it == pool.byPointer.end() ? nullptr : it->second;
		}
	} // namespace

	const char* Intern(std::string_view text)
	{
		if (text.empty())
		{
			return nullptr;
		}
		Pool& pool = ThePool();
		const std::lock_guard lock(pool.mutex);
		if (const auto it = pool.byText.find(text); it != pool.byText.end())
		{
			Increment(it->second);
			return TextOf(it->second);
		}
		// Header, text and terminator in one block: "fTrackSpeed" takes 24 + 11 + 1 = 36 bytes.
		auto block = std::make_unique<std::uint8_t[]>(sizeof(Entry) + text.size() + 1);
		auto* entry = new (block.get())
		    Entry{pool.newest, 1, Hash(text), 0, static_cast<std::uint32_t>(text.size() & 0xFFFFFF), 0};
		char* copy = TextOf(entry);
		std::memcpy(copy, text.data(), text.size());
		copy[text.size()] = '\0';
		pool.newest = entry;
		// The key views the entry's own copy, not the caller's text, which may be gone after the
		// call. Moving the block into blocks later leaves its address unchanged.
		pool.byText.emplace(std::string_view(copy, text.size()), entry);
		pool.byPointer.emplace(copy, entry);
		pool.blocks.push_back(std::move(block));
		return copy;
	}

	void Release(const char*& data)
	{
		if (data == nullptr)
		{
			return;
		}
		Entry* entry = FindEntry(data);
		if (entry == nullptr)
		{
			// No text is passed on, since an unknown pointer may not be readable.
			PoolFault("release of a pointer that is no pool string", nullptr);
		}
		std::atomic_ref<std::uint16_t> flags(entry->flags);
		std::uint16_t old = flags.load();
		for (;;)
		{
			const std::uint16_t count = old & kCountMask;
			if (count == kSaturated)
			{
				// A saturated count is not lowered, yet the caller's pointer is still nulled
				// below.
				break;
			}
			if (count == 0)
			{
				PoolFault("release of a string whose count is 0 already:", data);
			}
			if (flags.compare_exchange_weak(old, old - 1))
			{
				break;
			}
		}
		data = nullptr;
	}

	void AddReference(const char* data)
	{
		if (data != nullptr)
		{
			// Goes straight to the header without a lookup, so data must be null or a pool text.
			Increment(EntryOf(data));
		}
	}

	bool IsPoolText(const char* data)
	{
		return data != nullptr && FindEntry(data) != nullptr;
	}

	std::uint16_t CountOf(const char* data)
	{
		Entry* entry = data == nullptr ? nullptr : FindEntry(data);
		return entry == nullptr ? 0 : std::atomic_ref<std::uint16_t>(entry->flags).load() & kCountMask;
	}

	std::map<const char*, std::uint16_t> Counts()
	{
		Pool& pool = ThePool();
		const std::lock_guard lock(pool.mutex);
		std::map<const char*, std::uint16_t> counts;
		for (const auto& [text, entry] : pool.byPointer)
		{
			// The lock keeps the index still, but counts can change while the loop runs. Entries
			// at 0 are listed too.
			counts.emplace(text, std::atomic_ref<std::uint16_t>(entry->flags).load() & kCountMask);
		}
		return counts;
	}
} // namespace sim::pool
