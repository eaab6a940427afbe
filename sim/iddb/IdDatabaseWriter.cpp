/*
 * Encodes ID database entries into bytes, writes them to a file, and counts the codes an encoded
 * file uses. Encode walks the entries once, carrying the previous ID and offset, and gives each
 * entry two codes with operands, either forced by the entry or the shortest that fit. CodesUsed
 * steps through such bytes by operand size alone. Both directions share one size table, so a
 * change to it alters what is written and how it is walked.
 */
#include "IdDatabaseWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace sim::iddb
{
	namespace
	{
		constexpr std::int32_t kFormat = 1;
		constexpr std::uint8_t kScaled = 0x8;
		constexpr std::uint8_t kOperationMask = 0x7;
		constexpr std::uint8_t kOffsetCodeCount = 16;

		// Operand bytes after the control byte, by operation (the low three bits of a code).
		constexpr std::array<std::size_t, 8> kOperandBytes{8, 0, 1, 1, 2, 2, 2, 4};
		constexpr std::array<const char*, 8> kOperationNames{
		    "a full uint64",     "previous + 1",      "previous + uint8",   "previous - uint8",
		    "previous + uint16", "previous - uint16", "an absolute uint16", "an absolute uint32"};

		std::string Hex(std::uint64_t value)
		{
			// Room for 0x, the 16 hex digits of the largest uint64 and the ending null.
			char text[19];
			std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
			return text;
		}

		// The operand that makes `operation` give `target` from `previous`, or none when it cannot.
		std::optional<std::uint64_t> OperandFor(std::uint8_t operation, std::uint64_t previous,
		                                        std::uint64_t target)
		{
			constexpr std::uint64_t kMax8 = 0xFF;
			constexpr std::uint64_t kMax16 = 0xFFFF;
			constexpr std::uint64_t kMax32 = 0xFFFF'FFFF;
			const bool up = target >= previous;
			const bool down = target <= previous;
			// Taking the smaller from the larger keeps the unsigned distance from wrapping. Equal
			// values set both flags, so operations 2 to 5 can each encode a repeat with operand 0.
			const auto distance = up ? target - previous : previous - target;
			const auto given = [](bool fits, std::uint64_t operand)
			{ return fits ? std::optional(operand) : std::nullopt; };
			switch (operation)
			{
				case 0:
					return target;
				case 1:
					// The 0 says that the operation fits; it takes no operand bytes, so nothing is
					// written for it.
					return given(up && distance == 1, 0);
				case 2:
					return given(up && distance <= kMax8, distance);
				case 3:
					return given(down && distance <= kMax8, distance);
				case 4:
					return given(up && distance <= kMax16, distance);
				case 5:
					return given(down && distance <= kMax16, distance);
				case 6:
					return given(target <= kMax16, target);
				// Only 7 arrives here, as callers check or mask the operation to 0..7.
				default:
					return given(target <= kMax32, target);
			}
		}

		struct Encoding
		{
			std::uint8_t code = 0;
			std::uint64_t operand = 0;
		};

		// The operand of an offset code, or none when the code cannot give `offset`.
		std::optional<std::uint64_t> OffsetOperand(std::uint8_t code, std::uint64_t previous,
		                                           std::uint64_t offset, std::uint64_t pointerSize)
		{
			if (!(code & kScaled))
			{
				return OperandFor(code, previous, offset);
			}
			if (offset % pointerSize != 0)
			{
				return std::nullopt;
			}
			// Division drops the previous offset's remainder. With pointer size 8, going from
			// 0x1004 to 0x1010 is unit 512 to unit 514, so code 10 gets operand 2 although the
			// offsets differ by 12.
			return OperandFor(code & kOperationMask, previous / pointerSize, offset / pointerSize);
		}

		std::string EntryName(std::size_t index, std::size_t count, std::uint64_t id)
		{
			return "entry " + std::to_string(index + 1) + " of " + std::to_string(count) + " (ID " +
			       std::to_string(id) + ")";
		}

		std::string OffsetCodeName(std::uint8_t code, std::uint64_t pointerSize)
		{
			std::string name = std::string("offset code ") + std::to_string(code) + " (" +
			                   kOperationNames[code & kOperationMask];
			if (code & kScaled)
			{
				name += ", counted in units of the pointer size " + std::to_string(pointerSize);
			}
			return name + ")";
		}

		Encoding EncodeId(std::size_t index, std::size_t count, const Entry& entry, std::uint64_t previous)
		{
			if (entry.idCode)
			{
				const auto code = *entry.idCode;
				if (code >= kOperandBytes.size())
				{
					throw std::invalid_argument(EntryName(index, count, entry.id) + ": ID code " +
					                            std::to_string(code) + " is not defined (0..7)");
				}
				// Tested before the operand is sought, because a first entry with ID 0 would fit
				// code 3 with a distance of 0.
				if (std::ranges::find(kRisingIdCodes, code) == kRisingIdCodes.end())
				{
					throw std::invalid_argument(EntryName(index, count, entry.id) + ": ID code " +
					                            std::to_string(code) + " (" + kOperationNames[code] +
					                            ") would make IDs fall");
				}
				const auto operand = OperandFor(code, previous, entry.id);
				if (!operand)
				{
					throw std::invalid_argument(EntryName(index, count, entry.id) + ": ID code " +
					                            std::to_string(code) + " (" + kOperationNames[code] +
					                            ") cannot give ID " + std::to_string(entry.id) +
					                            " after ID " + std::to_string(previous));
				}
				return {code, *operand};
			}
			std::optional<Encoding> best;
			for (const auto code : kRisingIdCodes)
			{
				const auto operand = OperandFor(code, previous, entry.id);
				// The strict comparison keeps the earlier code on a tie. After ID 100, ID 110
				// first gets code 0 with 8 bytes, then code 2 with 1 byte, which codes 4, 6 and 7
				// do not beat.
				if (operand && (!best || kOperandBytes[code] < kOperandBytes[best->code]))
				{
					best = Encoding{code, *operand};
				}
			}
			return *best; // code 0 holds any ID
		}

		Encoding EncodeOffset(std::size_t index, std::size_t count, const Entry& entry,
		                      std::uint64_t previous, std::uint64_t pointerSize)
		{
			if (entry.offsetCode)
			{
				const auto code = *entry.offsetCode;
				if (code >= kOffsetCodeCount)
				{
					throw std::invalid_argument(EntryName(index, count, entry.id) + ": offset code " +
					                            std::to_string(code) + " is not defined (0..15)");
				}
				const auto operand = OffsetOperand(code, previous, entry.offset, pointerSize);
				if (!operand)
				{
					throw std::invalid_argument(EntryName(index, count, entry.id) + ": " +
					                            OffsetCodeName(code, pointerSize) + " cannot give offset " +
					                            Hex(entry.offset) + " after offset " + Hex(previous));
				}
				return {code, *operand};
			}
			std::optional<Encoding> best;
			// Unscaled codes come first and win ties, so a scaled one is chosen only when it is
			// shorter. With pointer size 8, a step from 0x1000 to 0x1400 needs 2 bytes in code 4,
			// but as 128 units it takes 1 byte in code 10.
			for (std::uint8_t code = 0; code < kOffsetCodeCount; ++code)
			{
				const auto operand = OffsetOperand(code, previous, entry.offset, pointerSize);
				if (operand && (!best || kOperandBytes[code & kOperationMask] <
				                             kOperandBytes[best->code & kOperationMask]))
				{
					best = Encoding{code, *operand};
				}
			}
			return *best; // code 0 holds any offset
		}

		// Collects the file's bytes, with numbers going in lowest byte first whatever the
		// machine's own order.
		class Output
		{
		public:
			void Int32(std::int32_t value) { Unsigned(static_cast<std::uint32_t>(value), 4); }

			// Writes 0x1234 with a count of 2 as 34 12, and nothing for a count of 0. Higher bytes
			// are dropped without notice, so the value must already fit.
			void Unsigned(std::uint64_t value, std::size_t byteCount)
			{
				for (std::size_t i = 0; i < byteCount; ++i)
				{
					bytes.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
				}
			}

			std::vector<std::byte> bytes;
		};

		// A larger value would turn negative in the header, and CodesUsed refuses negative lengths
		// and counts.
		std::int32_t CheckedInt32(std::size_t value, const char* what)
		{
			if (value > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
			{
				throw std::invalid_argument(std::string(what) + " " + std::to_string(value) +
				                            " does not fit the header's int32");
			}
			return static_cast<std::int32_t>(value);
		}
	} // namespace

	std::vector<std::byte> Encode(const Header& header, std::span<const Entry> entries)
	{
		// A scaled code divides by this, so 0 must not get through, and a negative size would
		// become a huge unsigned one in the conversion below.
		if (header.pointerSize < 1)
		{
			throw std::invalid_argument("pointer size " + std::to_string(header.pointerSize) +
			                            " cannot scale offsets; it must be at least 1");
		}
		const auto pointerSize = static_cast<std::uint64_t>(header.pointerSize);

		Output out;
		out.bytes.reserve(7 * 4 + header.moduleName.size() + entries.size() * 3);
		out.Int32(header.format);
		for (const auto part : header.version)
		{
			out.Int32(part);
		}
		out.Int32(CheckedInt32(header.moduleName.size(), "module name length"));
		for (const char c : header.moduleName)
		{
			out.bytes.push_back(static_cast<std::byte>(c));
		}
		out.Int32(header.pointerSize);
		out.Int32(CheckedInt32(entries.size(), "entry count"));

		std::uint64_t previousId = 0;
		std::uint64_t previousOffset = 0;
		for (std::size_t index = 0; index < entries.size(); ++index)
		{
			const auto& entry = entries[index];
			// The first entry is exempt, so it may have ID 0 although the starting value is also
			// 0.
			if (index > 0 && entry.id <= previousId)
			{
				throw std::invalid_argument(EntryName(index, entries.size(), entry.id) +
				                            ": IDs must rise, but the previous ID is " +
				                            std::to_string(previousId));
			}
			const auto id = EncodeId(index, entries.size(), entry, previousId);
			const auto offset = EncodeOffset(index, entries.size(), entry, previousOffset, pointerSize);
			// The offset code takes the high half: offset code 10 with ID code 1 gives 0xA1. The
			// operands follow in the opposite order, ID first.
			out.bytes.push_back(static_cast<std::byte>(offset.code << 4 | id.code));
			out.Unsigned(id.operand, kOperandBytes[id.code]);
			out.Unsigned(offset.operand, kOperandBytes[offset.code & kOperationMask]);
			// The next entry is encoded against these values, so they change only after both
			// halves are done.
			previousId = entry.id;
			previousOffset = entry.offset;
		}
		// The vector is a member of a local object, so a plain return would copy it.
		return std::move(out.bytes);
	}

	void WriteFile(const std::string& path, const Header& header, std::span<const Entry> entries)
	{
		// Encoding comes before the open, so invalid entries throw while an existing file still
		// has its content.
		const auto bytes = Encode(header, entries);
		const auto fail = [&](int error)
		{
			throw std::runtime_error("cannot write the ID database \"" + path +
			                         "\": " + std::generic_category().message(error));
		};
		std::FILE* file = std::fopen(path.c_str(), "wb");
		if (!file)
		{
			fail(errno);
		}
		const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
		// Saved at once, because fclose may change errno.
		const int writeError = errno;
		// fclose stands first so that the file is closed even after a failed write. It also
		// flushes, so it can fail when fwrite did not.
		if (std::fclose(file) != 0 || !written)
		{
			fail(written ? errno : writeError);
		}
	}

	bool CodeUse::usesEveryEncoding() const noexcept
	{
		return std::ranges::all_of(kRisingIdCodes, [this](std::uint8_t code) { return idCodes[code] > 0; }) &&
		       std::ranges::all_of(offsetCodes, [](std::size_t uses) { return uses > 0; });
	}

	CodeUse CodesUsed(std::span<const std::byte> file)
	{
		std::size_t pos = 0;
		const auto need = [&](std::size_t count, const auto& what)
		{
			// Run before each read or skip, this keeps pos within the file, so the subtraction
			// cannot wrap. The description is a callable, so its text is built only on failure.
			if (file.size() - pos < count)
			{
				throw std::invalid_argument("the ID database is truncated: " + what() + " needs " +
				                            std::to_string(count) + " bytes at offset " + Hex(pos));
			}
		};
		const auto int32 = [&](const char* field)
		{
			need(4, [&] { return std::string("the header's ") + field; });
			std::uint32_t value = 0;
			for (std::size_t i = 0; i < 4; ++i)
			{
				value |= static_cast<std::uint32_t>(file[pos + i]) << (8 * i);
			}
			pos += 4;
			return static_cast<std::int32_t>(value);
		};

		const auto format = int32("format");
		if (format != kFormat)
		{
			throw std::invalid_argument("the ID database has format " + std::to_string(format) +
			                            "; only format 1 is known");
		}
		for (int part = 0; part < 4; ++part)
		{
			int32("version");
		}
		const auto nameLength = int32("module name length");
		// Must precede the cast to size_t, which would turn a negative length into a huge one.
		if (nameLength < 0)
		{
			throw std::invalid_argument("the ID database has a negative module name length");
		}
		need(static_cast<std::size_t>(nameLength), [] { return std::string("the header's module name"); });
		pos += static_cast<std::size_t>(nameLength);
		int32("pointer size");
		const auto count = int32("entry count");
		if (count < 0)
		{
			throw std::invalid_argument("the ID database has a negative entry count");
		}

		CodeUse use;
		for (std::int32_t index = 0; index < count; ++index)
		{
			const auto entry = [&] { return "entry " + std::to_string(index + 1); };
			need(1, entry);
			const auto control = static_cast<std::uint8_t>(file[pos++]);
			const std::uint8_t idCode = control & 0xF;
			const std::uint8_t offsetCode = control >> 4;
			// The low half can hold 8..15, for which the size table has no entry. The offset half
			// needs no such test, as all its 16 values are defined and the mask brings them to
			// 0..7.
			if (idCode >= kOperandBytes.size())
			{
				throw std::invalid_argument("the ID database's " + entry() + " has the undefined ID code " +
				                            std::to_string(idCode));
			}
			const auto operandBytes = kOperandBytes[idCode] + kOperandBytes[offsetCode & kOperationMask];
			need(operandBytes, entry);
			pos += operandBytes;
			++use.idCodes[idCode];
			++use.offsetCodes[offsetCode];
		}
		// A file that is too short has already thrown, so a difference here means extra bytes.
		if (pos != file.size())
		{
			throw std::invalid_argument("the ID database has " + std::to_string(file.size() - pos) +
			                            " bytes after its last entry");
		}
		return use;
	}
} // namespace sim::iddb
