// The .pex reader: strict, so that a garbled or foreign file is refused at the byte where it stops
// making sense rather than read as a script that is not there.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Pex.h"
#include "PexFormat.h"

namespace pex
{
	// Turns the bytes of a .pex file into a Script in one forward pass, throwing ReadError at the
	// first thing it does not accept. One class holds the cursor and checks bounds; the other
	// walks the file's sections on top of it. Order matters: the string table comes before the
	// sections that name strings by index, and the debug lines come before the functions they
	// belong to, so they wait in a member until the object has been read. Errors mostly carry the
	// offset where the faulty field starts, which is why offsets are saved before reads.
	ReadError::ReadError(std::size_t offset, const std::string& problem)
	    : std::runtime_error("at byte offset " + std::to_string(offset) + ": " + problem), offset_(offset)
	{
	}

	namespace
	{
		std::string Hex(std::uint64_t value)
		{
			// Room for the longest result: "0x", 16 digits for 64 bits and the closing null make
			// 19.
			char text[19];
			std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
			return text;
		}

		// A bounds-checked cursor over the bytes. offset_ must never pass end_, since left()
		// subtracts them unsigned; reads therefore check the width before they move.
		class Reader
		{
		public:
			explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

			std::size_t offset() const { return offset_; }
			std::size_t left() const { return end_ - offset_; }

			// Takes the offset from the caller, because by the time a value proves wrong the
			// cursor already stands behind it. Being noreturn, it may also end a function that has
			// to return a value.
			[[noreturn]] void Fail(std::size_t at, const std::string& problem) const
			{
				throw ReadError(at, problem);
			}

			// Joins `width` bytes, the highest first: 0x01 0x02 gives 1 << 8 | 2 = 258. `width`
			// may be at most 8, or the upper bytes would be shifted out. `what` names the field in
			// the error.
			std::uint64_t Big(std::size_t width, const char* what)
			{
				Need(width, what);
				std::uint64_t value = 0;
				for (std::size_t i = 0; i < width; ++i)
				{
					value = value << 8 | bytes_[offset_ + i];
				}
				offset_ += width;
				return value;
			}

			std::uint8_t U8(const char* what) { return static_cast<std::uint8_t>(Big(1, what)); }
			std::uint16_t U16(const char* what) { return static_cast<std::uint16_t>(Big(2, what)); }
			std::uint32_t U32(const char* what) { return static_cast<std::uint32_t>(Big(4, what)); }
			std::uint64_t U64(const char* what) { return Big(8, what); }

			// A text stored in place: a 16-bit length, then that many bytes with no closing null.
			// A length of 0 gives an empty string. When the text would run past the limit, the
			// error points at the length, not at the text.
			std::string BString(const char* what)
			{
				const auto at = offset_;
				const std::size_t length = U16(what);
				if (length > left())
				{
					Fail(at, std::string(what) + " says " + std::to_string(length) + " bytes, " +
					             std::to_string(left()) + " are left");
				}
				std::string text(reinterpret_cast<const char*>(bytes_.data() + offset_), length);
				offset_ += length;
				return text;
			}

			// Reading stops at `size` bytes from here until EndLimit: the object's data is read
			// within the size its header gives.
			std::size_t Limit(std::size_t size)
			{
				const auto outer = end_;
				end_ = offset_ + size;
				return outer;
			}
			void EndLimit(std::size_t outer) { end_ = outer; }

		private:
			void Need(std::size_t width, const char* what) const
			{
				if (width > left())
				{
					// The end tells which bound was hit: one short of the file's end can only come
					// from Limit. An object that reaches right to the end of the file is therefore
					// reported as "file".
					Fail(offset_, std::string("the ") + (end_ == bytes_.size() ? "file" : "object's data") +
					                  " ends inside " + what + " (" + std::to_string(width) +
					                  " bytes needed, " + std::to_string(left()) + " left)");
				}
			}

			std::span<const std::uint8_t> bytes_;
			std::size_t offset_ = 0;
			// Initialized from bytes_, so it has to stay declared after it: members are
			// initialized in the order of their declaration.
			std::size_t end_ = bytes_.size();
		};

		// Reads the sections in file order. An instance serves one file, since the string table
		// and debug lines pile up in its members.
		class ScriptReader
		{
		public:
			explicit ScriptReader(std::span<const std::uint8_t> bytes) : in_(bytes) {}

			Script Read()
			{
				Script script;
				ReadHeader(script);
				ReadStrings();
				ReadDebugInfo();
				ReadUserFlags();
				ReadObject(script);
				// Only possible now: the debug information stands before the object in the file,
				// so no functions existed when its lines were read.
				AttachLines(script);
				if (in_.left() != 0)
				{
					in_.Fail(in_.offset(), std::to_string(in_.left()) + " bytes follow the object");
				}
				return script;
			}

		private:
			// Magic, version and game have fixed widths and open the file, so their errors can use
			// the constant offsets 0, 4 and 6. Of the rest only the source file name is kept; the
			// time and the two names are read just to move the cursor past them.
			void ReadHeader(Script& script)
			{
				if (const auto magic = in_.U32("the magic number"); magic != format::kMagic)
				{
					in_.Fail(0, "the magic number is " + Hex(magic) + ", a .pex file starts with " +
					                Hex(format::kMagic));
				}
				const auto major = in_.U8("the major version");
				const auto minor = in_.U8("the minor version");
				if (major != format::kMajorVersion || (minor != 1 && minor != 2))
				{
					in_.Fail(4, "version " + std::to_string(major) + "." + std::to_string(minor) +
					                ", expected 3.1 or 3.2");
				}
				if (const auto game = in_.U16("the game"); game != format::kGameSkyrim)
				{
					in_.Fail(6, "game " + std::to_string(game) + ", expected 1 (Skyrim)");
				}
				in_.U64("the compilation time");
				script.sourceFileName = in_.BString("the source file name");
				in_.BString("the user name");
				in_.BString("the machine name");
			}

			void ReadStrings()
			{
				const auto count = in_.U16("the string count");
				strings_.reserve(count);
				for (std::size_t i = 0; i < count; ++i)
				{
					strings_.push_back(in_.BString("a string of the string table"));
				}
			}

			// Reads a 16-bit index into the string table, so ReadStrings must have run. With 3
			// strings the indexes 0 to 2 are valid and 3 fails. The reference stays good because
			// the table no longer changes after ReadStrings.
			const std::string& String(const char* what)
			{
				const auto at = in_.offset();
				const auto index = in_.U16(what);
				if (index >= strings_.size())
				{
					in_.Fail(at, std::string(what) + " is string " + std::to_string(index) +
					                 ", the table has " + std::to_string(strings_.size()));
				}
				return strings_[index];
			}

			// For fields that must not be empty, such as names and types. Fields that may be, such
			// as a doc, a parent or a state, go through String instead.
			const std::string& Name(const char* what)
			{
				const auto at = in_.offset();
				const auto& name = String(what);
				if (name.empty())
				{
					in_.Fail(at, std::string(what) + " is empty");
				}
				return name;
			}

			// The debug information's lines of one function of the default state, by lower-case name.
			struct DebugLines
			{
				std::string function;
				std::vector<std::uint16_t> lines;
			};

			static std::string Lower(std::string text)
			{
				for (char& c : text)
				{
					// The cast to unsigned char is needed: std::tolower is undefined for negative
					// values other than EOF, and a plain char above 127 may be negative.
					c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
				}
				return text;
			}

			// Another compiler may give lines for getters or other states, which hold no code here:
			// only lines that fit a function's instructions one by one are kept.
			void AttachLines(Script& script) const
			{
				for (auto& function : script.functions)
				{
					for (const auto& debug : debugLines_)
					{
						if (debug.function == Lower(function.name) &&
						    debug.lines.size() == function.code.size())
						{
							for (std::size_t i = 0; i < debug.lines.size(); ++i)
							{
								function.code[i].line = debug.lines[i];
							}
						}
					}
				}
			}

			void ReadDebugInfo()
			{
				const auto at = in_.offset();
				const auto hasDebugInfo = in_.U8("the debug information flag");
				if (hasDebugInfo == 0)
				{
					// With flag 0 nothing else belongs to this section, not even the modification
					// time; the user flags follow at once.
					return;
				}
				if (hasDebugInfo != 1)
				{
					in_.Fail(at, "the debug information flag is " + std::to_string(hasDebugInfo) +
					                 ", not 0 or 1");
				}
				in_.U64("the modification time");
				const auto functions = in_.U16("the debug function count");
				for (std::size_t i = 0; i < functions; ++i)
				{
					// The object's name is not kept, but the call still moves the cursor and
					// checks the index.
					String("a debug function's object name");
					const bool defaultState = String("a debug function's state name").empty();
					DebugLines debug{Lower(String("a debug function's name")), {}};
					const bool method = in_.U8("a debug function's type") == format::kDebugMethod;
					const auto lines = in_.U16("a debug function's instruction count");
					// The lines are read even for an entry that is dropped below, as the next
					// entry starts right behind them.
					for (std::size_t line = 0; line < lines; ++line)
					{
						debug.lines.push_back(in_.U16("an instruction's line number"));
					}
					if (defaultState && method)
					{
						debugLines_.push_back(std::move(debug));
					}
				}
			}

			// Checks the table without keeping it: the script, its members and its functions carry
			// their flags as 32-bit masks, hence the highest bit 31.
			void ReadUserFlags()
			{
				const auto count = in_.U16("the user flag count");
				for (std::size_t i = 0; i < count; ++i)
				{
					Name("a user flag's name");
					const auto at = in_.offset();
					if (const auto bit = in_.U8("a user flag's bit"); bit > 31)
					{
						in_.Fail(at, "a user flag's bit is " + std::to_string(bit) + ", past bit 31");
					}
				}
			}

			void ReadObject(Script& script)
			{
				const auto countAt = in_.offset();
				if (const auto count = in_.U16("the object count"); count != 1)
				{
					in_.Fail(countAt, std::to_string(count) + " objects, a script has exactly 1");
				}
				script.name = Name("the object's name");
				const auto sizeAt = in_.offset();
				const auto size = in_.U32("the object's size");
				// The size counts its own 4 bytes, which are already read here: a size of 100
				// means 96 bytes follow. Sizes below 4 are refused first so that the unsigned
				// subtraction cannot wrap.
				if (size < 4 || size - 4 > in_.left())
				{
					in_.Fail(sizeAt, "the object's size is " + std::to_string(size) +
					                     " bytes (with its own 4), " + std::to_string(in_.left()) +
					                     " bytes follow it");
				}
				const auto outer = in_.Limit(size - 4);
				script.parent = String("the parent's name");
				script.doc = String("the object's doc");
				script.userFlags = in_.U32("the object's user flags");
				const auto autoStateAt = in_.offset();
				if (const auto& autoState = String("the auto state's name"); !autoState.empty())
				{
					in_.Fail(autoStateAt,
					         "the auto state is \"" + autoState + "\", only the default state is read");
				}
				ReadVariables(script);
				ReadProperties(script);
				const auto statesAt = in_.offset();
				const auto states = in_.U16("the state count");
				if (states > 1)
				{
					in_.Fail(statesAt, std::to_string(states) + " states, only the default state is read");
				}
				// An object without any state is accepted and gives a script with no functions.
				if (states == 1)
				{
					ReadDefaultState(script);
				}
				// The data must fill the size exactly: reading past it fails in the reader, and
				// stopping short of it fails here.
				if (in_.left() != 0)
				{
					in_.Fail(in_.offset(), "the object's size says " + std::to_string(in_.left()) +
					                           " more bytes than its data holds");
				}
				// Gives the reader the whole file again, so that the final check in Read can see
				// bytes behind the object.
				in_.EndLimit(outer);
			}

			// One type byte, then a payload that depends on it: none for None, a string index for
			// Identifier and String, 4 bytes for Int and Float, 1 byte for Bool. An unknown type
			// byte matches no case and reaches the Fail at the end.
			Value ReadValue(const char* what)
			{
				const auto at = in_.offset();
				const auto kind = in_.U8(what);
				switch (static_cast<ValueKind>(kind))
				{
					case ValueKind::None:
						return Value::None();
					case ValueKind::Identifier:
						return Value::Identifier(Name("an identifier"));
					case ValueKind::String:
						return Value::String(String("a string value"));
					case ValueKind::Int:
						// The same 32 bits read as signed: 0xFFFFFFFF becomes -1.
						return Value::Int(static_cast<std::int32_t>(in_.U32("an integer value")));
					case ValueKind::Float:
					{
						const std::uint32_t bits = in_.U32("a float value");
						float number;
						// Copies the bit pattern rather than converting the number: 0x3F800000
						// becomes 1.0, not 1065353216.
						std::memcpy(&number, &bits, sizeof number);
						return Value::Float(number);
					}
					case ValueKind::Bool:
					{
						const auto boolAt = in_.offset();
						const auto byte = in_.U8("a bool value");
						if (byte > 1)
						{
							in_.Fail(boolAt, "a bool value is " + std::to_string(byte) + ", not 0 or 1");
						}
						return Value::Bool(byte == 1);
					}
				}
				in_.Fail(at,
				         std::string(what) + " has the type byte " + std::to_string(kind) + ", not 0 to 5");
			}

			void ReadVariables(Script& script)
			{
				const auto count = in_.U16("the variable count");
				for (std::size_t i = 0; i < count; ++i)
				{
					Variable variable;
					variable.name = Name("a variable's name");
					variable.type = Name("a variable's type");
					variable.userFlags = in_.U32("a variable's user flags");
					variable.initial = ReadValue("a variable's initial value");
					script.variables.push_back(std::move(variable));
				}
			}

			void ReadProperties(Script& script)
			{
				const auto count = in_.U16("the property count");
				for (std::size_t i = 0; i < count; ++i)
				{
					Property property;
					property.name = Name("a property's name");
					property.type = Name("a property's type");
					property.doc = String("a property's doc");
					property.userFlags = in_.U32("a property's user flags");
					const auto flagsAt = in_.offset();
					const auto flags = in_.U8("a property's flags");
					// Only the auto bit decides: 0x07 (read, write, auto) passes, 0x03 fails. The
					// auto bit also means that a variable's name comes next, which is what the
					// read below relies on.
					if ((flags & format::kPropertyAuto) == 0)
					{
						in_.Fail(flagsAt, "property " + property.name + " has flags " + Hex(flags) +
						                      ", only auto properties (bit 2) are read");
					}
					property.autoVariable = Name("an auto property's variable");
					script.properties.push_back(std::move(property));
				}
			}

			Instruction ReadInstruction()
			{
				Instruction instruction;
				const auto at = in_.offset();
				const auto op = in_.U8("an opcode");
				// The opcodes run from 0 without gaps, so comparing with the last one is enough to
				// make the cast valid.
				if (op > kLastOpcode)
				{
					in_.Fail(at, "opcode " + Hex(op) + " is not one of Skyrim's (0x00 to 0x23)");
				}
				instruction.op = static_cast<Opcode>(op);
				const auto fixed = FixedOperandCount(instruction.op);
				for (std::size_t i = 0; i < fixed; ++i)
				{
					instruction.args.push_back(ReadValue("an operand"));
				}
				if (IsCall(instruction.op))
				{
					const auto countAt = in_.offset();
					// The count is itself a typed value, not a bare number: 2 arguments are
					// written as the type byte 3 and then 00 00 00 02. It is not stored, as it
					// equals args.size() minus the fixed operands.
					const Value count = ReadValue("a call's argument count");
					if (count.kind != ValueKind::Int || count.integer < 0)
					{
						in_.Fail(countAt, "a call's argument count is no integer of 0 or more");
					}
					// No room is reserved for the count the file claims, which can be as high as
					// 2147483647. Each argument takes at least one byte, so a count too large soon
					// fails at the end of the object's data.
					for (std::int32_t i = 0; i < count.integer; ++i)
					{
						instruction.args.push_back(ReadValue("a call's argument"));
					}
				}
				return instruction;
			}

			void ReadDefaultState(Script& script)
			{
				const auto nameAt = in_.offset();
				if (const auto& name = String("the state's name"); !name.empty())
				{
					in_.Fail(nameAt, "the state is \"" + name + "\", only the default state \"\" is read");
				}
				const auto count = in_.U16("the function count");
				script.functions.reserve(count);
				for (std::size_t i = 0; i < count; ++i)
				{
					script.functions.push_back(ReadFunction());
				}
			}

			Function ReadFunction()
			{
				Function function;
				function.name = Name("a function's name");
				function.returnType = Name("a function's return type");
				function.doc = String("a function's doc");
				function.userFlags = in_.U32("a function's user flags");
				const auto flagsAt = in_.offset();
				const auto flags = in_.U8("a function's flags");
				// Any bit besides the two known ones is refused: 3 is a global native function, 4
				// fails.
				if ((flags & ~(format::kGlobalFunction | format::kNativeFunction)) != 0)
				{
					in_.Fail(flagsAt, "function " + function.name + " has flags " + Hex(flags) +
					                      ", only bits 0 (global) and 1 (native) are known");
				}
				function.isGlobal = (flags & format::kGlobalFunction) != 0;
				function.isNative = (flags & format::kNativeFunction) != 0;
				const auto params = in_.U16("a function's parameter count");
				function.params.reserve(params);
				for (std::size_t i = 0; i < params; ++i)
				{
					Parameter param;
					param.name = Name("a parameter's name");
					param.type = Name("a parameter's type");
					function.params.push_back(std::move(param));
				}
				// Locals have the same form as parameters, a name and a type, and so share the
				// Parameter struct.
				const auto locals = in_.U16("a function's local count");
				for (std::size_t i = 0; i < locals; ++i)
				{
					Parameter local;
					local.name = Name("a local's name");
					local.type = Name("a local's type");
					function.locals.push_back(std::move(local));
				}
				const auto instructions = in_.U16("a function's instruction count");
				for (std::size_t i = 0; i < instructions; ++i)
				{
					function.code.push_back(ReadInstruction());
				}
				return function;
			}

			Reader in_;
			std::vector<std::string> strings_;
			std::vector<DebugLines> debugLines_;
		};
	} // namespace

	// The result owns copies of its strings, so `bytes` only has to live until this returns.
	Script Read(std::span<const std::uint8_t> bytes)
	{
		return ScriptReader(bytes).Read();
	}
} // namespace pex
