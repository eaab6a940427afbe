// The .pex writer against bytes laid out by hand from the format, and the reader against those
// bytes, every truncation of them and a table of garbled and foreign variants.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "Pex.h"

namespace
{
	using Bytes = std::vector<std::uint8_t>;

	// A bstring: big-endian uint16 length, then the bytes.
	Bytes S(const std::string& text)
	{
		Bytes bytes(2 + text.size());
		bytes[0] = static_cast<std::uint8_t>(text.size() >> 8);
		bytes[1] = static_cast<std::uint8_t>(text.size());
		std::copy(text.begin(), text.end(), bytes.begin() + 2);
		return bytes;
	}

	Bytes Concat(std::initializer_list<Bytes> parts)
	{
		Bytes all;
		for (const auto& part : parts)
		{
			all.insert(all.end(), part.begin(), part.end());
		}
		return all;
	}

	pex::Script CompileOrFail(const std::string& source, const std::string& fileName)
	{
		auto result = pex::Compile(source, fileName);
		if (const auto* error = std::get_if<pex::CompileError>(&result))
		{
			ADD_FAILURE() << error->ToString();
			return {};
		}
		return std::get<pex::Script>(result);
	}

	// The worked example of docs/pex.md, T.psc:
	//   Scriptname T Hidden
	//   {Doc}
	//   Bool Function F(Actor a) Global Native
	const Bytes kExample = Concat({
	    // header
	    {0xFA, 0x57, 0xC0, 0xDE}, // 0: magic
	    {0x03, 0x02},             // 4: version 3.2
	    {0x00, 0x01},             // 6: game 1, Skyrim
	    {0, 0, 0, 0, 0, 0, 0, 0}, // 8: compilation time 0
	    S("T.psc"),               // 16: source file name
	    S(""),                    // 23: user name
	    S(""),                    // 25: machine name
	    // string table, in first-use order
	    {0x00, 0x09},     // 27: 9 strings
	    S("hidden"),      // 29: 0
	    S("conditional"), // 37: 1
	    S("T"),           // 50: 2
	    S(""),            // 53: 3
	    S("Doc"),         // 55: 4
	    S("F"),           // 60: 5
	    S("Bool"),        // 63: 6
	    S("a"),           // 69: 7
	    S("Actor"),       // 72: 8
	    {0x00},           // 79: no debug information
	    // user flags
	    {0x00, 0x02},       // 80: 2 flags
	    {0x00, 0x00, 0x00}, // 82: "hidden", bit 0
	    {0x00, 0x01, 0x01}, // 85: "conditional", bit 1
	    // objects
	    {0x00, 0x01},             // 88: 1 object
	    {0x00, 0x02},             // 90: name "T"
	    {0x00, 0x00, 0x00, 0x2D}, // 92: size 45, from here to the end
	    {0x00, 0x03},             // 96: parent "" (none)
	    {0x00, 0x04},             // 98: doc "Doc"
	    {0x00, 0x00, 0x00, 0x01}, // 100: user flags: hidden
	    {0x00, 0x03},             // 104: auto state "" (the default)
	    {0x00, 0x00},             // 106: no variables
	    {0x00, 0x00},             // 108: no properties
	    {0x00, 0x01},             // 110: 1 state
	    {0x00, 0x03},             // 112: state "" (the default)
	    {0x00, 0x01},             // 114: 1 function
	    {0x00, 0x05},             // 116: name "F"
	    {0x00, 0x06},             // 118: return type "Bool"
	    {0x00, 0x03},             // 120: doc "" (none)
	    {0x00, 0x00, 0x00, 0x00}, // 122: user flags
	    {0x03},                   // 126: flags: global (bit 0), native (bit 1)
	    {0x00, 0x01},             // 127: 1 parameter
	    {0x00, 0x07, 0x00, 0x08}, // 129: "a" of type "Actor"
	    {0x00, 0x00},             // 133: no locals
	    {0x00, 0x00},             // 135: no instructions
	});                           // 137 bytes

	const pex::Script kExampleScript = []
	{
		pex::Script script;
		script.sourceFileName = "T.psc";
		script.name = "T";
		script.doc = "Doc";
		script.userFlags = pex::kHiddenFlag;
		pex::Function function;
		function.name = "F";
		function.returnType = "Bool";
		function.isGlobal = true;
		function.isNative = true;
		function.params = {{"a", "Actor"}};
		script.functions = {function};
		return script;
	}();

	// --- Write ---------------------------------------------------------------------------------

	struct WriteCase
	{
		const char* name;
		const char* fileName;
		const char* source;
		Bytes expected;
	};

	const Bytes kNoDebugAndUserFlags = {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01};

	const WriteCase kWriteCases[] = {
	    {"the worked example", "T.psc",
	     "Scriptname T Hidden\n{Doc}\nBool Function F(Actor a) Global Native\n", kExample},
	    {"a script without functions, flags or docs", "A.psc", "Scriptname A",
	     Concat({{0xFA, 0x57, 0xC0, 0xDE, 0x03, 0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0},
	             S("A.psc"),
	             S(""),
	             S(""),
	             {0x00, 0x04},
	             S("hidden"),
	             S("conditional"),
	             S("A"),
	             S(""),
	             kNoDebugAndUserFlags,
	             {0x00, 0x01, 0x00, 0x02},                // 1 object "A"
	             {0x00, 0x00, 0x00, 0x18},                // size 24
	             {0x00, 0x03, 0x00, 0x03},                // parent "", doc ""
	             {0x00, 0x00, 0x00, 0x00},                // no user flags
	             {0x00, 0x03, 0x00, 0x00, 0x00, 0x00},    // auto state "", no variables or properties
	             {0x00, 0x01, 0x00, 0x03, 0x00, 0x00}})}, // the default state, no functions
	    // A parent used as a type too is one string; a member native has only bit 1; no return
	    // type is "None"; a type used twice is one string.
	    {"a member native of a conditional script with a parent", "B.psc",
	     "Scriptname B extends Actor Conditional\nFunction G(Float x, Actor y) Native",
	     Concat({{0xFA, 0x57, 0xC0, 0xDE, 0x03, 0x02, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0},
	             S("B.psc"),
	             S(""),
	             S(""),
	             {0x00, 0x0A},
	             S("hidden"),
	             S("conditional"),
	             S("B"),
	             S("Actor"),
	             S(""),
	             S("G"),
	             S("None"),
	             S("x"),
	             S("Float"),
	             S("y"),
	             kNoDebugAndUserFlags,
	             {0x00, 0x01, 0x00, 0x02}, // 1 object "B"
	             {0x00, 0x00, 0x00, 0x31}, // size 49
	             {0x00, 0x03, 0x00, 0x04}, // parent "Actor", doc ""
	             {0x00, 0x00, 0x00, 0x02}, // user flags: conditional
	             {0x00, 0x04, 0x00, 0x00, 0x00, 0x00},
	             {0x00, 0x01, 0x00, 0x04, 0x00, 0x01}, // the default state, 1 function
	             {0x00, 0x05, 0x00, 0x06, 0x00, 0x04}, // "G" returns "None", doc ""
	             {0x00, 0x00, 0x00, 0x00, 0x02},       // native, not global
	             {0x00, 0x02, 0x00, 0x07, 0x00, 0x08, 0x00, 0x09, 0x00, 0x03}, // (Float x, Actor y)
	             {0x00, 0x00, 0x00, 0x00}})},
	};

	TEST(PexWrite, GivesTheBytesOfTheFormat)
	{
		for (const auto& row : kWriteCases)
		{
			SCOPED_TRACE(row.name);
			EXPECT_EQ(pex::Write(CompileOrFail(row.source, row.fileName)), row.expected);
		}
	}

	TEST(PexWrite, RefusesWhatTheFormatCannotHold)
	{
		auto script = kExampleScript;
		script.doc = std::string(65535, 'd');
		EXPECT_NO_THROW(pex::Write(script));
		script.doc += 'd';
		EXPECT_THROW(pex::Write(script), std::length_error);

		script = kExampleScript;
		script.functions.front().params.assign(65536, {"a", "Int"});
		EXPECT_THROW(pex::Write(script), std::length_error);
	}

	// --- Read ----------------------------------------------------------------------------------

	TEST(PexRead, ReadsTheWorkedExample)
	{
		EXPECT_EQ(pex::Read(kExample), kExampleScript);
	}

	// A script with everything a body brings: variables of each initial value, an auto property,
	// locals, every kind of operand, a call with arguments, and line numbers.
	const pex::Script kBodyScript = []
	{
		pex::Script script;
		script.sourceFileName = "B.psc";
		script.name = "B";
		script.parent = "Quest";
		script.variables = {{"::Count_var", "Int", 0, pex::Value::Int(-7)},
		                    {"f", "Float", 0, pex::Value::Float(1.5f)},
		                    {"s", "String", 0, pex::Value::String("text")},
		                    {"b", "Bool", 0, pex::Value::Bool(true)},
		                    {"a", "Int[]", 0, pex::Value::None()}};
		script.properties = {{"Count", "Int", "The count", 0, "::Count_var"}};
		pex::Function function;
		function.name = "Run";
		function.returnType = "Int";
		function.params = {{"x", "Int"}};
		function.locals = {{"::temp0", "Int"}, {"::NoneVar", "None"}};
		using pex::Opcode;
		using pex::Value;
		function.code = {
		    {Opcode::IAdd, {Value::Identifier("::temp0"), Value::Identifier("x"), Value::Int(1)}, 3},
		    {Opcode::CallMethod,
		     {Value::Identifier("Poke"), Value::Identifier("self"), Value::Identifier("::NoneVar"),
		      Value::Identifier("::temp0"), Value::Float(0.5f), Value::String("t"), Value::Bool(false)},
		     4},
		    {Opcode::CallStatic, {Value::Identifier("Debug"), Value::Identifier("Trace"), Value::None()}, 5},
		    {Opcode::Return, {Value::Identifier("::temp0")}, 6},
		};
		script.functions = {function};
		return script;
	}();

	TEST(PexRead, ReadsBackWhatWriteWrote)
	{
		pex::Script busy;
		busy.sourceFileName = "Busy.psc";
		busy.name = "Busy";
		busy.parent = "Actor";
		busy.doc = "Lines\nand \"quotes\", \xC3\xA9";
		busy.userFlags = pex::kHiddenFlag | pex::kConditionalFlag | 0x80000000u;
		for (int i = 0; i < 3; ++i)
		{
			pex::Function function;
			function.name = "hidden" + std::to_string(i); // names that meet the table's own strings
			function.returnType = i == 0 ? "None" : "String";
			function.doc = i == 1 ? "" : "Same doc";
			function.userFlags = static_cast<std::uint32_t>(i);
			function.isGlobal = i != 1;
			function.isNative = i != 2;
			for (int p = 0; p < i + 1; ++p)
			{
				function.params.push_back({"p" + std::to_string(p), p == 0 ? "Actor" : "Float"});
			}
			busy.functions.push_back(function);
		}
		for (const auto& script : {kExampleScript, busy, kBodyScript})
		{
			SCOPED_TRACE(script.name);
			EXPECT_EQ(pex::Read(pex::Write(script)), script);
		}
	}

	TEST(PexWrite, WritesACallsArgumentCountAsAnIntegerValue)
	{
		// The call of B8 on the facts page: 17, three fixed operands, the count (type 3), then the
		// arguments.
		pex::Script script;
		script.sourceFileName = "C.psc";
		script.name = "C";
		pex::Function function;
		function.name = "F";
		function.returnType = "None";
		using pex::Value;
		function.code = {{pex::Opcode::CallMethod,
		                  {Value::Identifier("SetSliderOptionValue"), Value::Identifier("self"),
		                   Value::Identifier("::NoneVar"), Value::Identifier("a_option"),
		                   Value::Identifier("a_value"), Value::String("{2}"), Value::Bool(false)}}};
		script.functions = {function};
		const auto bytes = pex::Write(script);
		const Bytes tail(bytes.end() - 26, bytes.end());
		// Strings: hidden 0, conditional 1... are indexed after the debug information's C, "", F.
		const Bytes expected = {0x17, 0x01, 0x00, 0x06, 0x01, 0x00, 0x07, 0x01, 0x00, 0x08, 0x03, 0x00, 0x00,
		                        0x00, 0x04, 0x01, 0x00, 0x09, 0x01, 0x00, 0x0A, 0x02, 0x00, 0x0B, 0x05, 0x00};
		EXPECT_EQ(tail, expected);
	}

	TEST(PexRead, RefusesUnknownOpcodesAndValueTypes)
	{
		auto script = kBodyScript;
		script.functions[0].code = {{pex::Opcode::Return, {pex::Value::None()}, 1}};
		const auto bytes = pex::Write(script);
		const std::size_t last = bytes.size() - 1;

		auto badOpcode = bytes;
		badOpcode[last - 1] = 0x24;
		auto badType = bytes;
		badType[last] = 9;
		for (const auto& [garbled, offset, problem] :
		     {std::tuple{badOpcode, last - 1, "opcode 0x24"}, std::tuple{badType, last, "type byte 9"}})
		{
			try
			{
				pex::Read(garbled);
				ADD_FAILURE() << "read without an error: " << problem;
			}
			catch (const pex::ReadError& error)
			{
				EXPECT_EQ(error.offset(), offset) << error.what();
				EXPECT_NE(std::string(error.what()).find(problem), std::string::npos) << error.what();
			}
		}
	}

	TEST(PexRead, RefusesEveryTruncation)
	{
		for (std::size_t size = 0; size < kExample.size(); ++size)
		{
			SCOPED_TRACE(size);
			const Bytes truncated(kExample.begin(), kExample.begin() + static_cast<std::ptrdiff_t>(size));
			EXPECT_THROW(pex::Read(truncated), pex::ReadError);
		}
	}

	struct GarbledCase
	{
		const char* name;
		std::function<void(Bytes&)> garble;
		std::size_t offset;
		const char* problem;
	};

	void Put16(Bytes& bytes, std::size_t at, unsigned value)
	{
		bytes[at] = static_cast<std::uint8_t>(value >> 8);
		bytes[at + 1] = static_cast<std::uint8_t>(value);
	}

	const GarbledCase kGarbledCases[] = {
	    {"a wrong magic number", [](Bytes& b) { b[0] = 0xDE; }, 0, "magic number is 0xDE57C0DE"},
	    {"another major version", [](Bytes& b) { b[4] = 4; }, 4, "version 4.2"},
	    {"another game", [](Bytes& b) { Put16(b, 6, 2); }, 6, "game 2"},
	    {"a source name past the end", [](Bytes& b) { Put16(b, 16, 200); }, 16, "says 200 bytes"},
	    {"a string past the end", [](Bytes& b) { Put16(b, 72, 0xFFFF); }, 72, "says 65535 bytes"},
	    {"a debug flag that is no flag", [](Bytes& b) { b[79] = 2; }, 79, "flag is 2"},
	    {"a user flag's name past the table", [](Bytes& b) { Put16(b, 82, 9); }, 82,
	     "string 9, the table has 9"},
	    {"a user flag past bit 31", [](Bytes& b) { b[87] = 32; }, 87, "bit is 32"},
	    {"no object", [](Bytes& b) { Put16(b, 88, 0); }, 88, "0 objects"},
	    {"two objects", [](Bytes& b) { Put16(b, 88, 2); }, 88, "2 objects"},
	    {"an object without a name", [](Bytes& b) { Put16(b, 90, 3); }, 90, "the object's name is empty"},
	    {"an object size past the end", [](Bytes& b) { b[95] = 0x2E; }, 92, "size is 46"},
	    {"an object size below its own 4 bytes", [](Bytes& b) { b[95] = 3; }, 92, "size is 3"},
	    {"an object size short of its data", [](Bytes& b) { b[95] = 0x2C; }, 135, "ends inside"},
	    {"bytes after the object", [](Bytes& b) { b.push_back(0); }, 137, "1 bytes follow the object"},
	    {"an auto state", [](Bytes& b) { Put16(b, 104, 5); }, 104, "auto state is \"F\""},
	    {"two states", [](Bytes& b) { Put16(b, 110, 2); }, 110, "2 states"},
	    {"a state of another name", [](Bytes& b) { Put16(b, 112, 2); }, 112, "the state is \"T\""},
	    {"a variable that is not there", [](Bytes& b) { Put16(b, 106, 1); }, 119, "string 1536"},
	    {"a function without a name", [](Bytes& b) { Put16(b, 116, 3); }, 116, "function's name is empty"},
	    {"a parameter of no type", [](Bytes& b) { Put16(b, 131, 3); }, 131, "parameter's type is empty"},
	    {"an unknown function flag", [](Bytes& b) { b[126] = 0x07; }, 126, "flags 0x7"},
	};

	TEST(PexRead, RefusesGarbledFilesAtTheFaultyByte)
	{
		for (const auto& row : kGarbledCases)
		{
			SCOPED_TRACE(row.name);
			auto bytes = kExample;
			row.garble(bytes);
			try
			{
				pex::Read(bytes);
				ADD_FAILURE() << "read without an error";
			}
			catch (const pex::ReadError& error)
			{
				EXPECT_EQ(error.offset(), row.offset) << error.what();
				EXPECT_NE(std::string(error.what()).find(row.problem), std::string::npos) << error.what();
				EXPECT_EQ(
				    std::string(error.what()).rfind("at byte offset " + std::to_string(row.offset) + ": ", 0),
				    0u)
				    << error.what();
			}
		}
	}

	TEST(PexRead, AcceptsAnyTimeUserMachineAndDebugInformation)
	{
		// Another compiler's header: a time, a user, a machine and version 3.1.
		const Bytes header =
		    Concat({{0xFA, 0x57, 0xC0, 0xDE, 0x03, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0x65, 0x43, 0x21, 0x0F},
		            S("T.psc"),
		            S("someone"),
		            S("SOMEWHERE")});
		const Bytes strings(kExample.begin() + 27, kExample.begin() + 79);
		const Bytes rest(kExample.begin() + 80, kExample.end());
		const Bytes debugInfo = Concat({
		    {0x01},                               // debug information follows
		    {0, 0, 0, 0, 0x65, 0x43, 0x21, 0x00}, // modification time
		    {0x00, 0x01},                         // 1 function
		    {0x00, 0x02, 0x00, 0x03, 0x00, 0x05}, // object "T", state "", function "F"
		    {0x00},                               // an ordinary function
		    {0x00, 0x02, 0x00, 0x03, 0x00, 0x03}, // 2 instructions, on lines 3 and 3
		});
		EXPECT_EQ(pex::Read(Concat({header, strings, {0x00}, rest})), kExampleScript);
		EXPECT_EQ(pex::Read(Concat({header, strings, debugInfo, rest})), kExampleScript);

		auto badDebugInfo = debugInfo;
		Put16(badDebugInfo, 15, 9); // the debug function's name past the table
		EXPECT_THROW(pex::Read(Concat({header, strings, badDebugInfo, rest})), pex::ReadError);
	}
} // namespace
