// Console lines compiled into command data and read back by the host's parameter parser with the
// face command's parameters, as the host's handler and a plug-in's handler read them.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ConsoleLine.h"

namespace
{
	using namespace sim::console;

	// Stands in for a handler that receives its output pointers as variadic arguments: it packs
	// them into a va_list, which ParseParameters takes. The compiler checks neither their number
	// nor their types, so the caller must pass one pointer per entry of the list, in list order:
	// char* for a string, std::int32_t* for an integer.
	bool ParseWith(const ParameterList& parameters, const char* data, std::uint32_t* cursor, ...)
	{
		va_list outputs;
		va_start(outputs, cursor);
		const bool parsed = ParseParameters(parameters, data, cursor, outputs);
		va_end(outputs);
		return parsed;
	}

	// The face command's outputs with presets that no line below writes, and a word buffer filled
	// so that every byte the parser writes shows.
	constexpr std::int32_t kIndexPreset = 1234;
	constexpr std::int32_t kValuePreset = -5678;
	struct FaceOutputs
	{
		char word[kStringBufferSize];
		std::int32_t index = kIndexPreset;
		std::int32_t value = kValuePreset;
		// Starts behind the opcode and the block length, at the token count.
		std::uint32_t cursor = kParametersOffset;

		FaceOutputs() { std::memset(word, 'Z', sizeof(word)); }

		bool Parse(const std::vector<char>& data)
		{
			// No size is passed along: the parser learns where the data ends only from the block
			// length inside it.
			return ParseWith(kFaceCommandParameters, data.data(), &cursor, word, &index, &value);
		}

		// Scans the whole buffer, so even a lone terminator written at word[0] shows. It holds
		// only for an object whose cursor was left at its default.
		bool Untouched() const
		{
			for (const char c : word)
			{
				if (c != 'Z')
				{
					return false;
				}
			}
			return index == kIndexPreset && value == kValuePreset && cursor == kParametersOffset;
		}
	};

	struct LineCase
	{
		std::string line;
		std::string target;
		bool parses;
		std::string word;
		// A line that omits a number keeps these defaults, so the test then expects the output to
		// hold its preset still.
		std::int32_t index = kIndexPreset;
		std::int32_t value = kValuePreset;
	};

	std::vector<LineCase> LineCases()
	{
		// The number cases separate value from length: 22 digits with leading zeros still give 42,
		// while 2147483648 is one too large. A word of kStringBufferSize - 1 characters just
		// leaves room for its terminator; one more is rejected. The lowest integer is written as
		// -2147483647 - 1 because the literal 2147483648 does not fit an int.
		return {
		    {"mfg expression 3 50", "", true, "expression", 3, 50},
		    {"MFG Info", "", true, "Info"},
		    {"Lydia.mfg modifier 3 50", "Lydia", true, "modifier", 3, 50},
		    {"  mfg\tphoneme\t\t+12   -0 ", "", true, "phoneme", 12, 0},
		    {"mfg \"two words\" 1", "", true, "two words", 1},
		    {"mfg \"\" \"5\" 6", "", true, "", 5, 6},
		    {"mfg a\"b 7", "", true, "a\"b", 7},
		    {"mfg reset 2147483647 -2147483648", "", true, "reset", 2147483647, -2147483647 - 1},
		    {"mfg reset 0000000000000000000042", "", true, "reset", 42},
		    {"mfg " + std::string(kStringBufferSize - 1, 'w'), "", true,
		     std::string(kStringBufferSize - 1, 'w')},
		    // Each rejection leaves every output and the cursor as they were.
		    {"mfg", "", false, ""},
		    {"mfg expression x 5", "", false, ""},
		    {"mfg expression 3x", "", false, ""},
		    {"mfg expression - 1", "", false, ""},
		    {"mfg expression 1.5", "", false, ""},
		    {"mfg expression \"\"", "", false, ""},
		    {"mfg a 1 2 3", "", false, ""},
		    {"mfg a 2147483648", "", false, ""},
		    {"mfg a 1 -2147483649", "", false, ""},
		    {"mfg a 99999999999999999999999", "", false, ""},
		    {"mfg " + std::string(kStringBufferSize, 'w'), "", false, ""},
		};
	}
} // namespace

TEST(ConsoleLine, CompilesToTheOpcodeTheBlockLengthAndCountedTokens)
{
	const CompiledLine compiled = CompileLine("Lydia.mfg a \"b c\"");
	ASSERT_TRUE(compiled.ok()) << compiled.error;
	EXPECT_EQ(compiled.opcode, kFaceCommandOpcode);
	// The block length 10 counts what follows it: 2 bytes of token count, 2 + 1 for "a" and 2 + 3
	// for "b c". With the 4 bytes before the block that makes 14. Tokens carry a length and no
	// terminator, and the quotes are gone.
	const std::vector<char> expected = {0x43, 0x11, 10, 0, 2, 0, 1, 0, 'a', 3, 0, 'b', ' ', 'c'};
	EXPECT_EQ(compiled.data, expected);
}

TEST(ConsoleLine, ParsesGoodLinesAndRejectsBadOnesWithoutWritingAnything)
{
	for (const LineCase& c : LineCases())
	{
		SCOPED_TRACE(c.line.substr(0, 60));
		const CompiledLine compiled = CompileLine(c.line);
		// The bad lines must compile too: a wrong type, range or number of arguments is for the
		// parser to reject, not the compiler.
		ASSERT_TRUE(compiled.ok()) << compiled.error;
		EXPECT_EQ(compiled.target, c.target);

		FaceOutputs out;
		EXPECT_EQ(out.Parse(compiled.data), c.parses);
		if (!c.parses)
		{
			EXPECT_TRUE(out.Untouched());
			continue;
		}
		EXPECT_EQ(std::string(out.word), c.word);
		// The longest word fills the buffer with its terminator, so there is no byte behind it to
		// look at.
		if (c.word.size() + 1 < kStringBufferSize)
		{
			EXPECT_EQ(out.word[c.word.size() + 1], 'Z') << "the word is written with one terminator, no more";
		}
		EXPECT_EQ(out.index, c.index);
		EXPECT_EQ(out.value, c.value);
		EXPECT_EQ(out.cursor, compiled.data.size()) << "the cursor ends just after the parameter block";
	}
}

// A token's length takes two bytes, which hold at most 65535; the word of 65536 characters is one
// past that.
TEST(ConsoleLine, ReportsLinesItCannotCompile)
{
	const struct
	{
		std::string line;
		const char* error;
	} cases[] = {
	    {"", "No command given."},
	    {" \t ", "No command given."},
	    {"xyz 1", "Script command \"xyz\" not found."},
	    {"Lydia.xyz", "Script command \"xyz\" not found."},
	    {"mfgx", "Script command \"mfgx\" not found."},
	    {"mfg \"open", "Missing closing quote."},
	    {"mfg a \"", "Missing closing quote."},
	    {".mfg info", "No reference before \".mfg\"."},
	    {"Lydia. info", "No command after \"Lydia.\"."},
	    {"mfg " + std::string(65536, 'w'), "The line is too long."},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.line.substr(0, 60));
		const CompiledLine compiled = CompileLine(c.line);
		EXPECT_FALSE(compiled.ok());
		EXPECT_EQ(compiled.error, c.error);
		// A failed line leaves no partly built data behind.
		EXPECT_TRUE(compiled.data.empty());
	}
}

// Data from elsewhere than the compiler (a fuzzer, a plug-in's bug) is bounded by the block length
// at +2; each buffer is exactly as long as its bytes, so a read past them shows under AddressSanitizer.
TEST(ConsoleLine, ParserStaysInsideTheBlockAndRejectsMalformedOnes)
{
	// In the well formed case the block is 5 bytes: 2 for the count, 2 for the token length, 1 for
	// 'a'. It ends at 4 + 5 = 9, which is why a cursor of 9 is already at the end. The left-over
	// case declares 6 bytes, but its one token uses up only 5.
	const struct
	{
		const char* what;
		std::vector<char> data;
		std::uint32_t cursor;
		bool parses;
	} cases[] = {
	    {"well formed", {0x43, 0x11, 5, 0, 1, 0, 1, 0, 'a'}, kParametersOffset, true},
	    {"token longer than the block", {0x43, 0x11, 5, 0, 1, 0, 9, 0, 'a'}, kParametersOffset, false},
	    {"token length cut off", {0x43, 0x11, 3, 0, 1, 0, 1}, kParametersOffset, false},
	    {"count cut off", {0x43, 0x11, 1, 0, 1}, kParametersOffset, false},
	    {"empty block", {0x43, 0x11, 0, 0}, kParametersOffset, false},
	    {"bytes left over", {0x43, 0x11, 6, 0, 1, 0, 1, 0, 'a', 'X'}, kParametersOffset, false},
	    {"number longer than the block",
	     {0x43, 0x11, 8, 0, 2, 0, 1, 0, 'a', 9, 0, '1'},
	     kParametersOffset,
	     false},
	    // Read from +0, this header would pass for a block of one 3-byte word.
	    {"cursor on the header", {1, 0, 3, 0, 1, 0, 'a'}, 0, false},
	    {"cursor at the end, not put back", {0x43, 0x11, 5, 0, 1, 0, 1, 0, 'a'}, 9, false},
	    {"cursor past the end", {0x43, 0x11, 5, 0, 1, 0, 1, 0, 'a'}, 1000, false},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		FaceOutputs out;
		out.cursor = c.cursor;
		EXPECT_EQ(out.Parse(c.data), c.parses);
		// Success moves the cursor to the end of the data; a rejection leaves even an unusable
		// start such as 1000 as it was.
		EXPECT_EQ(out.cursor, c.parses ? c.data.size() : c.cursor);
	}
}

TEST(ConsoleLine, ParserTakesOneOutputPerDeclaredParameterInOrder)
{
	// A list of the parser's own, so the outputs' order and types are not only the face command's.
	const Parameter entries[] = {
	    {"first", ParameterType::Integer, 0},
	    {"second", ParameterType::String, 0},
	    {"third", ParameterType::Integer, 1},
	};
	// The 3 must match the number of entries. The last entry's 1 marks it optional, the zeros mark
	// the others required.
	const ParameterList list = {3, entries};
	const CompiledLine compiled = CompileLine("mfg -9 word");
	ASSERT_TRUE(compiled.ok());

	std::int32_t first = 0;
	char second[kStringBufferSize] = {};
	// The line gives no third argument, so 77 must survive the parse.
	std::int32_t third = 77;
	std::uint32_t cursor = kParametersOffset;
	ASSERT_TRUE(ParseWith(list, compiled.data.data(), &cursor, &first, second, &third));
	EXPECT_EQ(first, -9);
	EXPECT_STREQ(second, "word");
	EXPECT_EQ(third, 77);

	const CompiledLine onlyOne = CompileLine("mfg 5");
	// The successful parse above moved the cursor to its own data's end, so it has to be put back
	// before other data is read.
	cursor = kParametersOffset;
	EXPECT_FALSE(ParseWith(list, onlyOne.data.data(), &cursor, &first, second, &third))
	    << "the second parameter is required";
}
