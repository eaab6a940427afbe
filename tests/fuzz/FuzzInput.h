#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz
{
	// Reads the next value of type T from the input, or zero bytes past its end.
	template <class T> T Next(const std::uint8_t*& data, std::size_t& size)
	{
		T value{};
		const std::size_t n = size < sizeof(T) ? size : sizeof(T);
		std::memcpy(&value, data, n);
		data += n;
		size -= n;
		return value;
	}
} // namespace fuzz
