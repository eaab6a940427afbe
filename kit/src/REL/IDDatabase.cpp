#include "REL/IDDatabase.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>

namespace REL
{
	namespace
	{
		// Operands are read as little-endian words: the host is x86-64.
		static_assert(std::endian::native == std::endian::little);

		constexpr std::int32_t kKnownFormat = 1;
		constexpr std::int32_t kKnownPointerSize = 8;

		// Bytes that follow the control byte for each code of a half (the offset half uses its low
		// three bits here; bit 3 only scales).
		constexpr std::array<std::size_t, 8> kOperandBytes{8, 0, 1, 1, 2, 2, 2, 4};
		constexpr std::uint8_t kHighestIdCode = 7;
		constexpr std::uint8_t kScaledOffset = 0x8;

		std::string Hex(std::uint64_t value)
		{
			char text[19];
			std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
			return text;
		}

		std::string Bytes(std::size_t count)
		{
			return std::to_string(count) + (count == 1 ? " byte" : " bytes");
		}

		// The end of a message about a read that runs past the end of the file.
		std::string Left(std::size_t remaining)
		{
			return remaining == 0 ? "the file ends there"
			                      : "the file has only " + std::to_string(remaining) + " left";
		}

		std::string Quoted(const std::string& source)
		{
			return "\"" + source + "\"";
		}

		// Reads one file; every failure names the file and where in it the fault lies.
		class Decoder
		{
		public:
			Decoder(std::span<const std::byte> bytes, const std::string& source)
			    : _data(reinterpret_cast<const std::uint8_t*>(bytes.data())), _size(bytes.size()),
			      _source(source)
			{
			}

			IDDatabaseHeader ReadHeader()
			{
				if (_size == 0)
				{
					Fail("is empty");
				}
				IDDatabaseHeader header;
				header.format = ReadInt32("format");
				if (header.format != kKnownFormat)
				{
					Fail("has format " + std::to_string(header.format) + "; only format " +
					     std::to_string(kKnownFormat) + " is known");
				}
				for (auto& part : header.version)
				{
					part = ReadInt32("version");
				}
				if (std::ranges::any_of(header.version, [](std::int32_t part) { return part < 0; }))
				{
					Fail("has a version part below 0 (" + IDDatabase::VersionString(header.version, '.') +
					     ")");
				}
				const auto nameLength = ReadInt32("module name length");
				if (nameLength < 0)
				{
					Fail("has a negative module name length (" + std::to_string(nameLength) + ")");
				}
				if (static_cast<std::size_t>(nameLength) > Remaining())
				{
					Fail("has a module name length of " + std::to_string(nameLength) + ", but " +
					     Left(Remaining()) + " at offset " + Hex(_pos));
				}
				header.moduleName.assign(reinterpret_cast<const char*>(_data + _pos),
				                         static_cast<std::size_t>(nameLength));
				_pos += static_cast<std::size_t>(nameLength);
				header.pointerSize = ReadInt32("pointer size");
				if (header.pointerSize != kKnownPointerSize)
				{
					Fail("has pointer size " + std::to_string(header.pointerSize) + "; only " +
					     std::to_string(kKnownPointerSize) + " is known");
				}
				header.entryCount = ReadInt32("entry count");
				if (header.entryCount < 0)
				{
					Fail("has a negative entry count (" + std::to_string(header.entryCount) + ")");
				}
				return header;
			}

			// One pass over the entries. Each entry's length is known from its control byte, so the
			// bounds are checked once per entry and the fields are then read without further checks.
			// Offsets counted in pointers are counted in the header's pointer size, which ReadHeader has
			// held to the one known size: a constant, so scaling is a shift rather than a division.
			// The position and the entry number live in locals: stored to the decoder, every ID and
			// offset appended (64-bit stores, like the position) would make the compiler reload them.
			// They go back to the decoder only for a failure's message.
			void ReadEntries(std::int32_t count, std::vector<std::uint64_t>& ids,
			                 std::vector<std::uint64_t>& offsets)
			{
				constexpr std::uint64_t pointerSize = kKnownPointerSize;
				// Every entry takes at least its control byte: a count that the file cannot hold must
				// not reserve gigabytes before the truncation is found.
				const auto expected = std::min(static_cast<std::size_t>(count), Remaining());
				ids.reserve(expected);
				offsets.reserve(expected);

				_count = count;
				const std::uint8_t* const data = _data;
				const std::size_t size = _size;
				std::size_t pos = _pos;
				const auto at = [&](std::int32_t index)
				{
					_pos = pos;
					_entry = index;
				};
				std::uint64_t previousId = 0;
				std::uint64_t previousOffset = 0;
				for (std::int32_t index = 0; index < count; ++index)
				{
					if (pos == size)
					{
						at(index);
						Fail("is truncated: entry " + EntryName() + " needs its control byte at offset " +
						     Hex(_pos) + ", but the file ends there");
					}
					const auto control = data[pos];
					const std::uint8_t idCode = control & 0xF;
					const std::uint8_t offsetCode = control >> 4;
					if (idCode > kHighestIdCode)
					{
						at(index);
						Fail("is corrupt: entry " + EntryName() + " has control byte " + Hex(control) +
						     " at offset " + Hex(_pos) + ", whose ID code " + std::to_string(idCode) +
						     " is not defined");
					}
					const auto operandBytes = kOperandBytes[idCode] + kOperandBytes[offsetCode & 0x7];
					++pos;
					if (operandBytes > size - pos)
					{
						at(index);
						Fail("is truncated: entry " + EntryName() + " needs " + std::to_string(operandBytes) +
						     (operandBytes == 1 ? " more byte" : " more bytes") + " at offset " + Hex(_pos) +
						     ", but " + Left(Remaining()));
					}

					const auto id = Apply(idCode, previousId, data, pos, index, Half::Id);
					if (index > 0 && id <= previousId)
					{
						at(index);
						Fail("is corrupt: IDs do not rise at entry " + EntryName() + " (ID " +
						     std::to_string(id) + " after ID " + std::to_string(previousId) + ")");
					}

					std::uint64_t offset = 0;
					if (offsetCode & kScaledOffset)
					{
						const auto units = Apply(offsetCode & 0x7, previousOffset / pointerSize, data, pos,
						                         index, Half::ScaledOffset);
						if (units > std::numeric_limits<std::uint64_t>::max() / pointerSize)
						{
							at(index);
							Fail("is corrupt: entry " + EntryName() + " gives an offset of " + Hex(units) +
							     " pointers, beyond 64 bits");
						}
						offset = units * pointerSize;
					}
					else
					{
						offset = Apply(offsetCode, previousOffset, data, pos, index, Half::Offset);
					}

					ids.push_back(id);
					offsets.push_back(offset);
					previousId = id;
					previousOffset = offset;
				}
				_pos = pos;
				if (Remaining() != 0)
				{
					Fail("has " + Bytes(Remaining()) +
					     (count == 0 ? " after its header, which counts no entries"
					                 : " after its last entry"));
				}
			}

		private:
			std::size_t Remaining() const noexcept { return _size - _pos; }

			std::string EntryName() const
			{
				return std::to_string(_entry + 1) + " of " + std::to_string(_count);
			}

			[[noreturn]] void Fail(const std::string& what) const
			{
				throw FatalError(kDatabaseHeadline, Quoted(_source) + " " + what);
			}

			std::int32_t ReadInt32(const char* field)
			{
				if (Remaining() < 4)
				{
					Fail(std::string("is truncated: the header's ") + field + " needs 4 bytes at offset " +
					     Hex(_pos) + ", but " + Left(Remaining()));
				}
				const auto value = Operand(_data + _pos, 4);
				_pos += 4;
				return static_cast<std::int32_t>(value);
			}

			// Which half of an entry a value belongs to, for messages: IDs read in decimal, offsets in hex.
			enum class Half
			{
				Id,
				Offset,
				ScaledOffset
			};

			static std::string Show(Half half, std::uint64_t value)
			{
				switch (half)
				{
					case Half::Id:
						return "ID " + std::to_string(value);
					case Half::Offset:
						return "offset " + Hex(value);
					default:
						return "offset " + Hex(value) + " (counted in pointers)";
				}
			}

			// A little-endian operand of `bytes` bytes (0, 1, 2, 4 or 8; in bounds) at `at`.
			static std::uint64_t Operand(const std::uint8_t* at, std::size_t bytes) noexcept
			{
				switch (bytes)
				{
					case 0:
						return 0;
					case 1:
						return at[0];
					case 2:
						return static_cast<std::uint64_t>(at[0]) | static_cast<std::uint64_t>(at[1]) << 8;
					case 4:
					{
						std::uint32_t value;
						std::memcpy(&value, at, sizeof value);
						return value;
					}
					default:
					{
						std::uint64_t value;
						std::memcpy(&value, at, sizeof value);
						return value;
					}
				}
			}

			// The value one half of the control byte gives from the previous value; its operand bytes
			// (in bounds) are read at `pos`, which moves past them. A step past either end of 64 bits
			// is corruption, not wrap-around. Inlined into the entry loop, where the code is mostly
			// known: a call per half was a sixth of the decode.
			[[gnu::always_inline]] std::uint64_t Apply(std::uint8_t code, std::uint64_t previous,
			                                           const std::uint8_t* data, std::size_t& pos,
			                                           std::int32_t index, Half half)
			{
				const auto operand = Operand(data + pos, kOperandBytes[code]);
				pos += kOperandBytes[code];
				const auto fail = [&](const std::string& what)
				{
					_pos = pos;
					_entry = index;
					Fail("is corrupt: entry " + EntryName() + what);
				};
				switch (code)
				{
					case 0:
					case 6:
					case 7:
						return operand;
					case 1:
					case 2:
					case 4:
					{
						const std::uint64_t step = code == 1 ? 1 : operand;
						if (step > std::numeric_limits<std::uint64_t>::max() - previous)
						{
							fail(" adds " + std::to_string(step) + " to " + Show(half, previous) +
							     ", beyond 64 bits");
						}
						return previous + step;
					}
					default: // 3 and 5 subtract
						if (operand > previous)
						{
							fail(" takes " + std::to_string(operand) + " from " + Show(half, previous) +
							     ", below 0");
						}
						return previous - operand;
				}
			}

			const std::uint8_t* _data;
			std::size_t _size;
			std::size_t _pos = 0;
			const std::string& _source;
			std::int32_t _entry = 0;
			std::int32_t _count = 0;
		};

		std::string SystemMessage(int error)
		{
			return std::generic_category().message(error);
		}
	} // namespace

	IDDatabase IDDatabase::Parse(std::span<const std::byte> bytes, const std::string& source)
	{
		Decoder decoder(bytes, source);
		IDDatabase database;
		database._header = decoder.ReadHeader();
		database._source = source;
		decoder.ReadEntries(database._header.entryCount, database._ids, database._offsets);
		return database;
	}

	IDDatabase IDDatabase::LoadFile(const std::string& path)
	{
		std::FILE* file = std::fopen(path.c_str(), "rb");
		if (!file)
		{
			throw FatalError(kDatabaseHeadline, Quoted(path) + " cannot be opened: " + SystemMessage(errno));
		}
		// The whole file in memory at once, so decoding is a single pass over one buffer. The size is
		// only a hint (there is none for what is not a regular file); reading decides.
		constexpr std::uintmax_t kLargestSizeHint = 256 * 1024 * 1024;
		std::vector<std::byte> bytes;
		try
		{
			std::error_code sizeError;
			if (const auto size = std::filesystem::file_size(path, sizeError);
			    !sizeError && size <= kLargestSizeHint)
			{
				// Straight into place: the file is read once, not copied again from a chunk.
				bytes.resize(static_cast<std::size_t>(size));
				bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
			}
			std::byte chunk[64 * 1024];
			while (const auto got = std::fread(chunk, 1, sizeof chunk, file))
			{
				bytes.insert(bytes.end(), chunk, chunk + got);
			}
		}
		catch (const std::bad_alloc&)
		{
			std::fclose(file);
			throw FatalError(kDatabaseHeadline, Quoted(path) + " is too large to read into memory");
		}
		const bool failed = std::ferror(file) != 0;
		const int error = errno;
		std::fclose(file);
		if (failed)
		{
			throw FatalError(kDatabaseHeadline, Quoted(path) + " cannot be read: " + SystemMessage(error));
		}
		return Parse(bytes, path);
	}

	std::optional<std::uint64_t> IDDatabase::offset(std::uint64_t id) const noexcept
	{
		const auto found = std::ranges::lower_bound(_ids, id);
		if (found == _ids.end() || *found != id)
		{
			return std::nullopt;
		}
		return _offsets[static_cast<std::size_t>(found - _ids.begin())];
	}

	std::uint64_t IDDatabase::offsetOrThrow(std::uint64_t id) const
	{
		if (const auto found = offset(id))
		{
			return *found;
		}
		throw FatalError(kDatabaseHeadline, Quoted(_source) + " does not hold ID " + std::to_string(id));
	}

	std::string IDDatabase::VersionString(const std::array<std::int32_t, 4>& version, char separator)
	{
		std::string text;
		for (std::size_t i = 0; i < version.size(); ++i)
		{
			if (i > 0)
			{
				text += separator;
			}
			text += std::to_string(version[i]);
		}
		return text;
	}
} // namespace REL
