/*
 * Turns a typed console line into command data and reads such data back through a handler's output
 * pointers. CompileLine splits the line into a reference, a command name and tokens, and stores
 * the tokens as length-prefixed text without converting them. ParseParameters matches that text in
 * order against the declared parameters and does the conversion, walking the block twice so that
 * checking is finished before the first write. Both directions go through the same pair of 16-bit
 * helpers, so a change to the layout has to be made on both sides.
 */
#include "ConsoleLine.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace sim::console
{
	namespace
	{
		struct KnownCommand
		{
			const char* name;
			std::uint16_t opcode;
		};
		constexpr KnownCommand kCommands[] = {
		    {kFaceCommandName, kFaceCommandOpcode},
		};

		constexpr std::string_view kBlanks = " \t";

		bool EqualIgnoringCase(std::string_view a, std::string_view b)
		{
			return std::ranges::equal(a, b,
			                          [](char x, char y) {
				                          // The cast comes first because tolower is undefined for
				                          // a negative value other than EOF, and char may be
				                          // signed.
				                          return std::tolower(static_cast<unsigned char>(x)) ==
				                                 std::tolower(static_cast<unsigned char>(y));
			                          });
		}

		void Append16(std::vector<char>& data, std::size_t value)
		{
			// Low byte first: 0x1143 is stored as 43 11. Higher bits are dropped without notice,
			// so CompileLine checks the block length before it appends anything.
			data.push_back(static_cast<char>(value & 0xFF));
			data.push_back(static_cast<char>((value >> 8) & 0xFF));
		}

		std::uint16_t Read16(const char* at)
		{
			// Without the unsigned cast, a byte such as 0x80 could sign-extend and set the bits of
			// the high byte.
			const auto low = static_cast<unsigned char>(at[0]);
			const auto high = static_cast<unsigned char>(at[1]);
			return static_cast<std::uint16_t>(low | (high << 8));
		}

		// Reads the parameter block from a start offset up to its end, never past it.
		class BlockReader
		{
		public:
			BlockReader(const char* data, std::uint32_t at, std::uint32_t end)
			    : _data(data), _at(at), _end(end)
			{
			}

			bool Read16(std::uint16_t& value)
			{
				// Comparing what is left, not `_at + 2`, avoids overflow near the top of the
				// range. The subtraction cannot wrap because Walk refuses a start beyond the end
				// and each read advances by no more than what is left.
				if (_end - _at < 2)
				{
					return false;
				}
				// The qualifier is needed: inside the class, plain Read16 names this member.
				value = console::Read16(_data + _at);
				_at += 2;
				return true;
			}

			bool ReadToken(std::string_view& token)
			{
				std::uint16_t length = 0;
				// A length that reaches past the block fails here, after the length itself was
				// consumed; Walk gives up at the first failure, so the reader is not used again.
				if (!Read16(length) || _end - _at < length)
				{
					return false;
				}
				// The view points into the block and has no terminator, so users must go by its
				// size.
				token = std::string_view(_data + _at, length);
				_at += length;
				return true;
			}

			bool AtEnd() const { return _at == _end; }

		private:
			const char* _data;
			std::uint32_t _at;
			std::uint32_t _end;
		};

		// An optional sign and at least one decimal digit, within int32.
		bool ParseInteger(std::string_view text, std::int32_t& value)
		{
			const bool negative = !text.empty() && text.front() == '-';
			if (!text.empty() && (text.front() == '-' || text.front() == '+'))
			{
				text.remove_prefix(1);
			}
			if (text.empty())
			{
				return false;
			}
			// The negative range reaches one further: -2147483648 is accepted, 2147483648 is not.
			// The minimum is widened before it is negated because its positive counterpart does
			// not fit in 32 bits.
			const std::int64_t limit =
			    negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
			             : std::numeric_limits<std::int32_t>::max();
			std::int64_t magnitude = 0;
			for (const char c : text)
			{
				if (c < '0' || c > '9')
				{
					return false;
				}
				// Checked at every digit, so a long run of digits cannot overflow the sum.
				magnitude = magnitude * 10 + (c - '0');
				if (magnitude > limit)
				{
					return false;
				}
			}
			value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
			return true;
		}

		// One walk over the block from `start`: checks every token against its parameter and, when
		// `write`, stores it. Gives the block's end in `end`.
		bool Walk(const ParameterList& parameters, const char* data, std::uint32_t start, va_list outputs,
		          bool write, std::uint32_t& end)
		{
			// The length field counts from offset 4. For `mfg reset` the block is 2 + 2 + 5 = 9
			// bytes, so the end is 13.
			end = kParametersOffset + Read16(data + 2);
			if (start < kParametersOffset || start > end)
			{
				return false;
			}
			BlockReader reader(data, start, end);
			std::uint16_t tokenCount = 0;
			if (!reader.Read16(tokenCount) || tokenCount > parameters.count)
			{
				return false;
			}
			for (std::uint32_t i = 0; i < parameters.count; ++i)
			{
				const Parameter& parameter = parameters.entries[i];
				char* text = nullptr;
				std::int32_t* number = nullptr;
				switch (parameter.type)
				{
					case ParameterType::String:
						// The pointer is taken before the test for a missing token, since variadic
						// arguments are positional: skipping one would hand its pointer to the
						// next parameter.
						text = va_arg(outputs, char*);
						break;
					case ParameterType::Integer:
						number = va_arg(outputs, std::int32_t*);
						break;
					default:
						// With an unknown type there is no telling which argument to take, so the
						// walk cannot go on.
						return false;
				}
				if (i >= tokenCount)
				{
					if (parameter.optional == 0)
					{
						return false;
					}
					// The loop goes on instead of stopping, so a required parameter declared after
					// an optional one is still noticed as missing.
					continue;
				}
				std::string_view token;
				if (!reader.ReadToken(token))
				{
					return false;
				}
				if (parameter.type == ParameterType::String)
				{
					// Equality is refused too, to keep a byte for the terminator: 511 characters
					// is the longest string. A null output pointer matters only when the line
					// gives a token for it.
					if (text == nullptr || token.size() >= kStringBufferSize)
					{
						return false;
					}
					if (write)
					{
						std::memcpy(text, token.data(), token.size());
						text[token.size()] = '\0';
					}
				}
				else
				{
					std::int32_t value = 0;
					if (number == nullptr || !ParseInteger(token, value))
					{
						return false;
					}
					if (write)
					{
						*number = value;
					}
				}
			}
			return reader.AtEnd();
		}
	} // namespace

	CompiledLine CompileLine(std::string_view line)
	{
		CompiledLine compiled;
		std::size_t at = line.find_first_not_of(kBlanks);
		if (at == std::string_view::npos)
		{
			compiled.error = "No command given.";
			return compiled;
		}

		// The first word is the command, with the reference it acts on before a dot.
		const std::size_t wordEnd = std::min(line.find_first_of(kBlanks, at), line.size());
		// `Lydia.mfg phoneme 3 50` gives the word `Lydia.mfg`, the target `Lydia`, the name `mfg`
		// and three tokens. Their block takes 2 + (2 + 7) + (2 + 1) + (2 + 2) = 18 bytes, which
		// makes 22 with the header.
		const std::string_view word = line.substr(at, wordEnd - at);
		std::string_view name = word;
		if (const std::size_t dot = word.find('.'); dot != std::string_view::npos)
		{
			compiled.target = std::string(word.substr(0, dot));
			name = word.substr(dot + 1);
			if (compiled.target.empty())
			{
				compiled.error = "No reference before \"" + std::string(word) + "\".";
				return compiled;
			}
			if (name.empty())
			{
				compiled.error = "No command after \"" + std::string(word) + "\".";
				return compiled;
			}
		}
		const auto known = std::ranges::find_if(kCommands, [&](const KnownCommand& c)
		                                        { return EqualIgnoringCase(name, c.name); });
		if (known == std::end(kCommands))
		{
			compiled.error = "Script command \"" + std::string(name) + "\" not found.";
			return compiled;
		}

		std::vector<std::string_view> tokens;
		at = wordEnd;
		for (;;)
		{
			at = line.find_first_not_of(kBlanks, at);
			if (at == std::string_view::npos)
			{
				break;
			}
			if (line[at] == '"')
			{
				const std::size_t close = line.find('"', at + 1);
				if (close == std::string_view::npos)
				{
					compiled.error = "Missing closing quote.";
					return compiled;
				}
				// An empty pair of quotes gives a token of length zero, which counts as given and
				// not as left out.
				tokens.push_back(line.substr(at + 1, close - at - 1));
				// No blank is required after the closing quote, so `"a"b` gives the two tokens a
				// and b.
				at = close + 1;
			}
			else
			{
				// When no blank follows, the search gives npos, the largest size, and min turns
				// that into the end of the line. A quote inside a bare word is kept as an ordinary
				// character.
				const std::size_t end = std::min(line.find_first_of(kBlanks, at), line.size());
				tokens.push_back(line.substr(at, end - at));
				at = end;
			}
		}

		std::size_t blockLength = 2;
		for (const std::string_view token : tokens)
		{
			blockLength += 2 + token.size();
		}
		// This one test covers the token count and the token lengths too, as the block length is
		// larger than either.
		if (blockLength > std::numeric_limits<std::uint16_t>::max())
		{
			compiled.error = "The line is too long.";
			return compiled;
		}
		compiled.opcode = known->opcode;
		compiled.data.reserve(kParametersOffset + blockLength);
		Append16(compiled.data, known->opcode);
		Append16(compiled.data, blockLength);
		Append16(compiled.data, tokens.size());
		for (const std::string_view token : tokens)
		{
			Append16(compiled.data, token.size());
			compiled.data.insert(compiled.data.end(), token.begin(), token.end());
		}
		return compiled;
	}

	bool ParseParameters(const ParameterList& parameters, const char* data, std::uint32_t* cursor,
	                     va_list outputs)
	{
		if (data == nullptr || cursor == nullptr || (parameters.count != 0 && parameters.entries == nullptr))
		{
			return false;
		}
		// Everything is checked before anything is written, so a rejected line leaves the caller's
		// presets and the cursor as they were.
		std::uint32_t end = 0;
		// Walking uses up a va_list, so each pass gets its own copy and starts at the first output
		// pointer.
		va_list check;
		va_copy(check, outputs);
		const bool valid = Walk(parameters, data, *cursor, check, false, end);
		va_end(check);
		if (!valid)
		{
			return false;
		}
		va_list write;
		va_copy(write, outputs);
		// The result is ignored because the same checks have just passed on the same input.
		Walk(parameters, data, *cursor, write, true, end);
		va_end(write);
		*cursor = end;
		return true;
	}
} // namespace sim::console
