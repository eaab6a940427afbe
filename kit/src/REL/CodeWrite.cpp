/*
 * Overwrites host code by making the range writable, storing the bytes and restoring the former
 * protection.
 */
#include <cstring>

#include "CodeWrite.platform.h"
#include "REL/CodeWrite.h"

namespace REL
{
	namespace
	{
		// Patch sites need not be aligned; x86 stores them in one go all the same.
		template <class T> void StoreOnce(std::uintptr_t address, const void* bytes)
		{
			using Unaligned [[gnu::aligned(1)]] = T;
			T value;
			// The source may be unaligned too, so it is copied to a local first.
			std::memcpy(&value, bytes, sizeof value);
			*reinterpret_cast<volatile Unaligned*>(address) = value;
		}
	} // namespace

	void WriteProtected(std::uintptr_t address, const void* bytes, std::size_t size)
	{
		const auto previous = detail::MakeWritable(address, size);
		switch (size)
		{
			case 1:
				StoreOnce<std::uint8_t>(address, bytes);
				break;
			case 2:
				StoreOnce<std::uint16_t>(address, bytes);
				break;
			case 4:
				StoreOnce<std::uint32_t>(address, bytes);
				break;
			case 8:
				StoreOnce<std::uint64_t>(address, bytes);
				break;
			default:
				// Other sizes, such as 5, have no single store, so another thread may see them
				// half written.
				std::memcpy(reinterpret_cast<void*>(address), bytes, size);
				break;
		}
		detail::RestoreProtection(address, size, previous);
	}
} // namespace REL
