// The .pex writer: one object, its variables, properties and its functions in the default state, strings in
// first-use order so that the same script always gives the same bytes.

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Pex.h"
#include "PexFormat.h"

namespace pex
{
	namespace
	{
		constexpr std::size_t kU16Max = std::numeric_limits<std::uint16_t>::max();

		// A growing run of bytes in which every number goes in with its high byte first. A count
		// or a string length that does not fit two bytes throws std::length_error instead of
		// losing its upper bits.
		class Buffer
		{
		public:
			void U8(std::uint8_t value) { bytes_.push_back(value); }

			// Takes a std::size_t so that a container's size arrives whole and can be checked
			// before it is narrowed; `what` is the plural noun of the error message.
			void U16(std::size_t value, const char* what)
			{
				if (value > kU16Max)
				{
					throw std::length_error(std::string("too many ") + what +
					                        " for a .pex file: " + std::to_string(value) + ", at most 65535");
				}
				Big(value, 2);
			}

			// No range check here: bits above the low 32 are dropped, so a caller whose value may
			// be larger checks it first, as Write does for the object's size.
			void U32(std::uint64_t value) { Big(value, 4); }
			void U64(std::uint64_t value) { Big(value, 8); }

			// Two bytes of length, then the bytes themselves without a terminator. The error
			// message quotes only the first 40 bytes, so that it stays readable.
			void BString(const std::string& text)
			{
				if (text.size() > kU16Max)
				{
					throw std::length_error("a string of " + std::to_string(text.size()) +
					                        " bytes is too long for a .pex file (at most 65535): \"" +
					                        text.substr(0, 40) + "...\"");
				}
				Big(text.size(), 2);
				bytes_.insert(bytes_.end(), text.begin(), text.end());
			}

			void Append(const Buffer& other)
			{
				bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
			}

			std::size_t size() const { return bytes_.size(); }
			std::vector<std::uint8_t>& bytes() { return bytes_; }

		private:
			void Big(std::uint64_t value, int width)
			{
				// Highest byte first: 0x1234 at width 2 gives 0x12 at shift 8, then 0x34 at shift
				// 0.
				for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
				{
					bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
				}
			}

			std::vector<std::uint8_t> bytes_;
		};

		// Hands out string indices in the order the strings are first used.
		class StringTable
		{
		public:
			std::uint16_t Index(const std::string& text)
			{
				// The next free index is the number of strings so far, and try_emplace keeps the
				// old index of a known text: "a", "b", "a" give 0, 1, 0.
				const auto [it, added] = indices_.try_emplace(text, order_.size());
				if (added)
				{
					// Indices 0 to 65535 are all taken at this point, and one more would wrap to 0
					// in the cast below.
					if (order_.size() == kU16Max + 1)
					{
						throw std::length_error("more than 65535 distinct strings for one .pex file");
					}
					// The table points at the map's own keys, which an unordered_map leaves in
					// place when it rehashes, so each text is stored once.
					order_.push_back(&it->first);
				}
				return static_cast<std::uint16_t>(it->second);
			}

			// Call this only after the last Index: a string added later would have an index that
			// the written table lacks.
			void WriteTo(Buffer& out) const
			{
				out.U16(order_.size(), "strings");
				for (const auto* text : order_)
				{
					out.BString(*text);
				}
			}

		private:
			std::unordered_map<std::string, std::size_t> indices_; // the order lives in order_
			std::vector<const std::string*> order_;
		};

		// One byte for the kind, then a payload whose size follows from it: nothing for None, a
		// two-byte string index for text, four bytes for Int and Float, one for Bool.
		void WriteValue(const Value& value, StringTable& strings, Buffer& out)
		{
			out.U8(static_cast<std::uint8_t>(value.kind));
			switch (value.kind)
			{
				case ValueKind::None:
					break;
				case ValueKind::Identifier:
				case ValueKind::String:
					out.U16(strings.Index(value.text), "strings");
					break;
				case ValueKind::Int:
					// The cast keeps the two's complement bits, so -1 is written as FF FF FF FF.
					out.U32(static_cast<std::uint32_t>(value.integer));
					break;
				case ValueKind::Float:
				{
					std::uint32_t bits;
					static_assert(sizeof bits == sizeof value.number);
					// The bits are copied, not the number converted: 1.0 is written as 3F 80 00
					// 00, where a cast would give the integer 1.
					std::memcpy(&bits, &value.number, sizeof bits);
					out.U32(bits);
					break;
				}
				case ValueKind::Bool:
					out.U8(value.boolean ? 1 : 0);
					break;
			}
		}

		// A call has its fixed operands, then any number of arguments, with their count as an Int
		// value between the two. Any other instruction has exactly its fixed operands.
		void WriteInstruction(const Instruction& instruction, StringTable& strings, Buffer& out)
		{
			out.U8(static_cast<std::uint8_t>(instruction.op));
			const std::size_t fixed = FixedOperandCount(instruction.op);
			if (instruction.args.size() < fixed ||
			    (!IsCall(instruction.op) && instruction.args.size() != fixed))
			{
				throw std::invalid_argument(std::string(OpcodeName(instruction.op)) + " takes " +
				                            std::to_string(fixed) + " operands, not " +
				                            std::to_string(instruction.args.size()));
			}
			for (std::size_t i = 0; i < instruction.args.size(); ++i)
			{
				// With 3 fixed operands and 5 in `args`, the count 2 goes in just before the
				// operand at index 3.
				if (i == fixed && IsCall(instruction.op))
				{
					WriteValue(Value::Int(static_cast<std::int32_t>(instruction.args.size() - fixed)),
					           strings, out);
				}
				WriteValue(instruction.args[i], strings, out);
			}
			// Without arguments the loop ends before it reaches index `fixed`, so the count of
			// zero, which a call still needs, is written here.
			if (IsCall(instruction.op) && instruction.args.size() == fixed)
			{
				WriteValue(Value::Int(0), strings, out);
			}
		}

		// The order of the fields is the file's layout, and it also decides which index a string
		// gets when it is first used here.
		void WriteFunction(const Function& function, StringTable& strings, Buffer& out)
		{
			out.U16(strings.Index(function.name), "strings");
			out.U16(strings.Index(function.returnType), "strings");
			out.U16(strings.Index(function.doc), "strings");
			out.U32(function.userFlags);
			out.U8(static_cast<std::uint8_t>((function.isGlobal ? format::kGlobalFunction : 0) |
			                                 (function.isNative ? format::kNativeFunction : 0)));
			out.U16(function.params.size(), "parameters");
			for (const auto& param : function.params)
			{
				out.U16(strings.Index(param.name), "strings");
				out.U16(strings.Index(param.type), "strings");
			}
			out.U16(function.locals.size(), "locals");
			for (const auto& local : function.locals)
			{
				out.U16(strings.Index(local.name), "strings");
				out.U16(strings.Index(local.type), "strings");
			}
			out.U16(function.code.size(), "instructions");
			for (const auto& instruction : function.code)
			{
				WriteInstruction(instruction, strings, out);
			}
		}

		// Line numbers for every function with a body, so the game's error lines name the source
		// line; a declaration-only script has none, as it always had.
		void WriteDebugInfo(const Script& script, StringTable& strings, Buffer& out)
		{
			// The count precedes the records, so this loop and the one below must skip the same
			// functions.
			std::size_t count = 0;
			for (const auto& function : script.functions)
			{
				count += function.isNative ? 0 : 1;
			}
			if (count == 0)
			{
				// A single zero byte says that no debug information follows.
				out.U8(0);
				return;
			}
			out.U8(1);
			out.U64(0); // modification time: none, as the compilation time
			out.U16(count, "functions");
			for (const auto& function : script.functions)
			{
				if (function.isNative)
				{
					continue;
				}
				out.U16(strings.Index(script.name), "strings");
				out.U16(strings.Index(""), "strings"); // the default state
				out.U16(strings.Index(function.name), "strings");
				out.U8(format::kDebugMethod);
				out.U16(function.code.size(), "instructions");
				for (const auto& instruction : function.code)
				{
					// One number for each instruction, in the order of the code, so that the
					// position alone ties a line to its instruction. A line above 65535 throws.
					out.U16(instruction.line, "lines");
				}
			}
		}
	} // namespace

	// The string table stands near the front of the file but is complete only once everything
	// after it has been built. So the header, the rest and the object grow in buffers of their own
	// and are joined at the end.
	std::vector<std::uint8_t> Write(const Script& script)
	{
		Buffer header;
		header.U32(format::kMagic);
		header.U8(format::kMajorVersion);
		header.U8(format::kMinorVersion);
		header.U16(format::kGameSkyrim, "games");
		header.U64(0); // compilation time: none, so that a rebuild gives the same bytes
		header.BString(script.sourceFileName);
		header.BString(""); // user name
		header.BString(""); // machine name

		StringTable strings;
		Buffer rest;
		WriteDebugInfo(script, strings, rest);
		rest.U16(format::kUserFlags.size(), "user flags");
		for (const auto& flag : format::kUserFlags)
		{
			rest.U16(strings.Index(std::string(flag.name)), "strings");
			rest.U8(flag.bit);
		}

		rest.U16(1, "objects");
		// The name goes to `rest`, since it stands before the object's size; what the size covers
		// is collected in `object`.
		rest.U16(strings.Index(script.name), "strings");
		Buffer object;
		object.U16(strings.Index(script.parent), "strings");
		object.U16(strings.Index(script.doc), "strings");
		object.U32(script.userFlags);
		object.U16(strings.Index(""), "strings"); // auto state: the default one
		object.U16(script.variables.size(), "variables");
		for (const auto& variable : script.variables)
		{
			object.U16(strings.Index(variable.name), "strings");
			object.U16(strings.Index(variable.type), "strings");
			object.U32(variable.userFlags);
			WriteValue(variable.initial, strings, object);
		}
		object.U16(script.properties.size(), "properties");
		for (const auto& property : script.properties)
		{
			object.U16(strings.Index(property.name), "strings");
			object.U16(strings.Index(property.type), "strings");
			object.U16(strings.Index(property.doc), "strings");
			object.U32(property.userFlags);
			// Each property is written as an auto one, readable and writable, so it names the
			// variable that holds its value and has no function bodies.
			object.U8(format::kPropertyRead | format::kPropertyWrite | format::kPropertyAuto);
			object.U16(strings.Index(property.autoVariable), "strings");
		}
		object.U16(1, "states");
		object.U16(strings.Index(""), "strings"); // the default state holds every function
		object.U16(script.functions.size(), "functions");
		for (const auto& function : script.functions)
		{
			WriteFunction(function, strings, object);
		}
		// The size counts its own four bytes.
		const auto objectSize = object.size() + 4;
		// U32 would silently cut a larger size, so it is refused first.
		if (objectSize > std::numeric_limits<std::uint32_t>::max())
		{
			throw std::length_error("the object's data is too large for a .pex file");
		}
		rest.U32(objectSize);
		rest.Append(object);

		Buffer file;
		file.Append(header);
		// From here on no string may be added: each index in `rest` already refers to this table.
		strings.WriteTo(file);
		file.Append(rest);
		// bytes() returns a reference, so without the move the whole file would be copied.
		return std::move(file.bytes());
	}
} // namespace pex
