// The compiler of bodies: the code it writes for each form of the subset (as a listing, so that a
// wrong operand, temporary or jump offset shows), the import path, and the sources it refuses.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "Pex.h"

namespace
{
	// Turns one operand into the text the expected listings use. Quotes keep a string literal "s"
	// apart from a variable s, and the trailing f keeps a Float 1 ("1.f") apart from an Int 1, so
	// an operand of the wrong kind shows up as different text. Text is not escaped, so a string
	// that itself holds quotes is printed as it is.
	std::string Show(const pex::Value& value)
	{
		switch (value.kind)
		{
			case pex::ValueKind::None:
				return "None";
			case pex::ValueKind::Identifier:
				return value.text;
			case pex::ValueKind::String:
				return "\"" + value.text + "\"";
			case pex::ValueKind::Int:
				return std::to_string(value.integer);
			case pex::ValueKind::Float:
			{
				// std::to_string writes six decimals, so 1 becomes "1.000000". Cutting after the
				// last character that is not a zero leaves "1." and the result is "1.f"; -1.5
				// gives "-1.5f". The point always stays for finite values. Literals that differ
				// only past the sixth decimal look alike here.
				std::string text = std::to_string(value.number);
				return text.substr(0, text.find_last_not_of('0') + 1) + "f";
			}
			case pex::ValueKind::Bool:
				return value.boolean ? "True" : "False";
		}
		// Reached only when the kind is none of those listed above; no expected listing holds a
		// "?", so such an operand fails the comparison.
		return "?";
	}

	// "iadd ::temp0 a 1", one line per instruction.
	std::vector<std::string> Listing(const pex::Function& function)
	{
		std::vector<std::string> lines;
		for (const auto& instruction : function.code)
		{
			std::string line(pex::OpcodeName(instruction.op));
			for (const auto& arg : instruction.args)
			{
				line += " " + Show(arg);
			}
			lines.push_back(line);
		}
		return lines;
	}

	// Sources of the import path, by lower-case name.
	const std::map<std::string, std::string> kImports = {
	    {"base", "Scriptname Base\n"
	             "String Property ModName Auto\n"
	             "Int Function Add(Int a, Int b = 2)\n  Return a + b\nEndFunction\n"
	             "State Busy\nEndState\n"},
	    {"lib", "Scriptname Lib Hidden\nFloat Function Get(String s, Float f = 1) Global Native\n"},
	    {"broken", "Scriptname Broken\nInt Function\n"},
	    // Two scripts that name each other, and the compiled one.
	    {"ping", "Scriptname Ping\nPong Function ToPong() Global Native\nS Function ToS() Global Native\n"},
	    {"pong", "Scriptname Pong\nPing Function ToPing() Global Native\n"},
	};

	// The finder hands out sources from kImports, and nothing for any other name. The compiled
	// script S is not in the table, so a reference to S has to be resolved from the script being
	// compiled. The lambda captures nothing and reads only the constant table, so it can outlive
	// this call.
	pex::SourceFinder Finder()
	{
		return [](std::string_view name) -> std::optional<std::string>
		{
			std::string lower(name);
			for (char& c : lower)
			{
				// The table's keys are lower case while sources write Base or Lib. The cast to
				// unsigned char matters because std::tolower is undefined for negative char
				// values.
				c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
			const auto it = kImports.find(lower);
			return it == kImports.end() ? std::nullopt : std::optional<std::string>(it->second);
		};
	}

	// Gives the compiled script by value. An error is recorded as a non-fatal failure, since
	// gtest's ASSERT macros cannot be used in a function that returns a value; the caller then
	// gets an empty script and stops at its own ASSERT on Find.
	pex::Script CompileOrFail(const std::string& source)
	{
		auto result = pex::Compile(source, "S.psc", Finder());
		if (const auto* error = std::get_if<pex::CompileError>(&result))
		{
			ADD_FAILURE() << error->ToString();
			return {};
		}
		return std::get<pex::Script>(result);
	}

	// The name must match exactly, letter case included. The pointer leads into the script's own
	// vector, so the script must be kept in a variable for as long as the function is used; null
	// means that no function has that name.
	const pex::Function* Find(const pex::Script& script, const std::string& name)
	{
		for (const auto& function : script.functions)
		{
			if (function.name == name)
			{
				return &function;
			}
		}
		return nullptr;
	}

	struct CodeCase
	{
		const char* name;
		// F returns Int, so the rows end in a Return with a value, even where the statement under
		// test does not need it.
		std::string body; // the statements of "Int Function F(Int a, Float x, String s) ... EndFunction"
		std::vector<std::string> listing;
	};

	// Jump offsets count from the jump itself. In the If row, "jmpf ::temp0 3" at index 1 goes to
	// index 4, the ElseIf test, and "jmp 7" at index 3 goes to index 10, the final return. In the
	// While row, "jmp -4" at index 4 goes back to the test at index 0. Temporary numbers are part
	// of the expectation too: in the && and || row the outer || takes ::temp0 before its left side
	// is compiled, so changing the order of allocation changes these listings.
	const CodeCase kCodeCases[] = {
	    {"arithmetic in temporaries, Int cast to Float, a literal folded",
	     "Return a * 2 + (x as Int)",
	     {"imul ::temp0 a 2", "cast ::temp1 x", "iadd ::temp2 ::temp0 ::temp1", "return ::temp2"}},
	    {"float arithmetic takes the Int through a cast; a literal Int becomes a float",
	     "x = x / a + 1\nReturn 0",
	     {"cast ::temp0 a", "fdiv ::temp1 x ::temp0", "fadd ::temp2 ::temp1 1.f", "assign x ::temp2",
	      "return 0"}},
	    {"If, ElseIf and Else: jmpf to the next branch, jmp past the rest",
	     "If a == 1\n a = 2\nElseIf a != 3\n a = 4\nElse\n a = 5\nEndIf\nReturn a",
	     {"cmp_eq ::temp0 a 1", "jmpf ::temp0 3", "assign a 2", "jmp 7", "cmp_eq ::temp0 a 3",
	      "not ::temp0 ::temp0", "jmpf ::temp0 3", "assign a 4", "jmp 2", "assign a 5", "return a"}},
	    {"While: the test at the top, a negative jump back",
	     "While a < 10\n a += 1\nEndWhile\nReturn a",
	     {"cmp_lt ::temp0 a 10", "jmpf ::temp0 4", "iadd ::temp1 a 1", "assign a ::temp1", "jmp -4",
	      "return a"}},
	    {"&& and || do not run the right side when the left settles it",
	     "Bool b = a > 0 && x < 1.0 || s\nReturn 0",
	     {"cmp_gt ::temp2 a 0", "assign ::temp1 ::temp2", "jmpf ::temp1 3", "cmp_lt ::temp3 x 1.f",
	      "assign ::temp1 ::temp3", "assign ::temp0 ::temp1", "jmpt ::temp0 3", "cast ::temp4 s",
	      "assign ::temp0 ::temp4", "assign b ::temp0", "return 0"}},
	    {"+ with a String joins, casting the other side",
	     "s = \"n=\" + a + x\nReturn 0",
	     {"cast ::temp0 a", "strcat ::temp1 \"n=\" ::temp0", "cast ::temp2 x",
	      "strcat ::temp3 ::temp1 ::temp2", "assign s ::temp3", "return 0"}},
	    {"arrays: new, set, get, Length, Find with its default start",
	     "Int[] v = new Int[3]\nv[0] = a\nReturn v[0] + v.Length + v.Find(a)",
	     {"array_create ::temp0 3", "assign v ::temp0", "array_setelement v 0 a",
	      "array_getelement ::temp1 v 0", "array_length ::temp2 v", "iadd ::temp3 ::temp1 ::temp2",
	      "array_findelement v ::temp4 a 0", "iadd ::temp5 ::temp3 ::temp4", "return ::temp5"}},
	    {"calls: a global of another script with its default, an own method, the parent's, a void one",
	     "Poke()\nReturn (Lib.Get(s) as Int) + Add(a) + Parent.Add(1, 2)",
	     {"callmethod Poke self ::NoneVar", "callstatic Lib Get ::temp0 s 1.f", "cast ::temp1 ::temp0",
	      "callmethod Add self ::temp2 a 2", "iadd ::temp3 ::temp1 ::temp2", "callparent Add ::temp4 1 2",
	      "iadd ::temp5 ::temp3 ::temp4", "return ::temp5"}},
	    {"own auto property through its variable, the parent's through propset and propget on self",
	     "Count = a\nModName = ModName + \"!\"\nReturn Count",
	     {"assign ::Count_var a", "propget ModName self ::temp0", "strcat ::temp1 ::temp0 \"!\"",
	      "propset ModName self ::temp1", "return ::Count_var"}},
	    {"literals of every type, None and negative numbers",
	     "Int[] n = None\nBool t = True\nx = -1.5\nReturn -2147483648",
	     {"assign n None", "assign t True", "assign x -1.5f", "return -2147483648"}},
	};

	TEST(PexBodies, WriteTheCodeOfEachForm)
	{
		for (const auto& row : kCodeCases)
		{
			SCOPED_TRACE(row.name);
			// The wrapper supplies what the bodies name: Count and Poke are the script's own,
			// while ModName and Add come from Base through the finder. Add's default of 2 is why
			// Add(a) is listed with the arguments "a 2".
			const auto script = CompileOrFail("Scriptname S extends Base\nInt Property Count Auto\n"
			                                  "Function Poke()\nEndFunction\n"
			                                  "Int Function F(Int a, Float x, String s)\n" +
			                                  row.body + "\nEndFunction\n");
			const auto* function = Find(script, "F");
			// A fatal check, since the next line dereferences the pointer; it ends the whole test,
			// so later rows do not run.
			ASSERT_NE(function, nullptr);
			EXPECT_EQ(Listing(*function), row.listing);
		}
	}

	TEST(PexBodies, WriteDeclarationsLocalsAndLines)
	{
		const auto script = CompileOrFail("Scriptname S extends Base Hidden\n"
		                                  "Float speed = 1\n"
		                                  "String Property Title = \"T\" Auto\n{Its doc}\n"
		                                  "Event OnInit()\n"
		                                  "  Int i = 3\n"
		                                  "  speed = i\n"
		                                  "EndEvent\n");
		// The Int literal 1 is expected as a Float, converted to the type of the variable. The
		// auto property adds a variable of its own, ::Title_var, which holds the initial value,
		// and the property refers to it by name.
		EXPECT_EQ(script.variables,
		          (std::vector<pex::Variable>{{"speed", "Float", 0, pex::Value::Float(1.0f)},
		                                      {"::Title_var", "String", 0, pex::Value::String("T")}}));
		EXPECT_EQ(script.properties,
		          (std::vector<pex::Property>{{"Title", "String", "Its doc", 0, "::Title_var"}}));
		const auto* event = Find(script, "OnInit");
		ASSERT_NE(event, nullptr);
		EXPECT_FALSE(event->isGlobal);
		EXPECT_EQ(event->returnType, "None");
		// Temporaries are declared as locals after the named ones, with their type: ::temp0 is the
		// Float that receives i before it is assigned to speed.
		EXPECT_EQ(event->locals, (std::vector<pex::Parameter>{{"i", "Int"}, {"::temp0", "Float"}}));
		// Three instructions: the assign for i, then a cast and an assign for speed. The count is
		// fatal because the lines below index the vector.
		ASSERT_EQ(event->code.size(), 3u);
		EXPECT_EQ(event->code[0].line, 6);
		EXPECT_EQ(event->code[2].line, 7);
		// What was written reads back the same, lines included.
		EXPECT_EQ(pex::Read(pex::Write(script)), script);
	}

	TEST(PexBodies, ReadScriptsOfTheImportPathThatNameEachOther)
	{
		// Ping and Pong each use the other as a return type, so a compiler that loaded every named
		// script to the end before going on would never finish. Ping also returns S, the script
		// still being compiled. No cast stands before the assigns, so each returned type is taken
		// as the very type of its local.
		const auto script = CompileOrFail("Scriptname S\nFunction F()\n  Ping p = Pong.ToPing()\n"
		                                  "  Pong q = Ping.ToPong()\n  S s = Ping.ToS()\nEndFunction\n");
		const auto* function = Find(script, "F");
		ASSERT_NE(function, nullptr);
		EXPECT_EQ(Listing(*function),
		          (std::vector<std::string>{"callstatic Pong ToPing ::temp0", "assign p ::temp0",
		                                    "callstatic Ping ToPong ::temp1", "assign q ::temp1",
		                                    "callstatic Ping ToS ::temp2", "assign s ::temp2"}));
	}

	struct RefusalCase
	{
		const char* name;
		std::string source; // after "Scriptname S extends Base\n"
		// Counted in the whole source, where the Scriptname line is 1, so the first line of the
		// row's source is 2.
		int line;
		int column;
		// A part of the message is enough; it is searched for, not compared whole.
		const char* message;
	};

	// Columns count from 1 and mark the offending token: in "  Int i = \"a\"" the literal starts
	// at column 11, and a dropped "a + 1" is reported at its operator. A missing EndIf is reported
	// where another word was found instead. Some rows pair with accepted code: 2147483648 is
	// refused although kCodeCases returns -2147483648, and a state is refused in S although the
	// imported Base has one.
	const RefusalCase kRefusals[] = {
	    {"a state", "State Busy\nEndState", 2, 1,
	     "'State' begins states, which visora-pexc does not compile"},
	    {"an import", "Import Debug", 2, 1, "'Import' begins imports"},
	    {"a struct", "Struct Point\nEndStruct", 2, 1, "'Struct' begins structs"},
	    {"a property that is not Auto", "Int Property P\nEndProperty", 2, 15,
	     "the property P is not Auto: only auto properties are compiled"},
	    {"an unknown name", "Function F()\n  x = 1\nEndFunction", 3, 3, "unknown name x"},
	    {"a String where an Int is wanted", "Function F()\n  Int i = \"a\"\nEndFunction", 3, 11,
	     "a value of type String cannot go where Int is wanted"},
	    {"a Float where an Int is wanted needs as", "Function F(Float f)\n  Int i = f\nEndFunction", 3, 11,
	     "without 'as Int'"},
	    {"a local declared twice", "Function F(Int a)\n  Int A\nEndFunction", 3, 3,
	     "the name A is declared already"},
	    {"self in a Global function",
	     "Function F() Global\n  Poke()\nEndFunction\nFunction Poke()\nEndFunction", 3, 3,
	     "F is Global and has no self"},
	    {"an unknown function", "Function F()\n  Nope()\nEndFunction", 3, 3, "unknown function Nope"},
	    {"a method called as a global", "Function F()\n  Base.Add(1)\nEndFunction", 3, 8,
	     "Add of Base is not Global"},
	    {"a missing argument", "Function F()\n  Lib.Get()\nEndFunction", 3, 7,
	     "Get needs an argument for its parameter s"},
	    {"too many arguments", "Function F()\n  Lib.Get(\"a\", 1, 2)\nEndFunction", 3, 7,
	     "Get takes 2 arguments, 3"},
	    {"a void result used", "Function F()\n  Int i = G()\nEndFunction\nFunction G()\nEndFunction", 3, 11,
	     "G gives no value to use"},
	    {"Return without a value", "Int Function F()\n  Return\nEndFunction", 3, 3, "Return needs a value"},
	    {"a value computed and dropped", "Function F(Int a)\n  a + 1\nEndFunction", 3, 5,
	     "computed and not used"},
	    {"an array of no literal size", "Function F(Int n)\n  Int[] a = new Int[n]\nEndFunction", 3, 21,
	     "an Int literal from 1 to 128"},
	    {"an array too large", "Function F()\n  Int[] a = new Int[129]\nEndFunction", 3, 21,
	     "from 1 to 128, not 129"},
	    {"a missing EndIf", "Function F()\n  If True\nEndFunction", 4, 1,
	     "expected EndIf, found 'EndFunction'"},
	    {"% on a Float", "Function F(Float x)\n  x = x % 2\nEndFunction", 3, 9, "'%' takes two Int values"},
	    {"an unclosed string", "Function F()\n  String s = \"ab\nEndFunction", 3, 14,
	     "this string is not closed"},
	    {"an Int literal too large", "Int i = 2147483648", 2, 9, "does not fit in an Int"},
	    {"a script of the import path that does not compile", "Broken b", 2, 1,
	     "the script Broken on the import path does not compile: Broken.psc(2,13):"},
	    {"an unknown script", "Function F()\n  Nowhere.Go()\nEndFunction", 3, 3, "unknown name Nowhere"},
	    {"a read-only array member", "Function F(Int[] a)\n  a.Length = 2\nEndFunction", 3, 5,
	     "an array has no member Length to set"},
	};

	TEST(PexBodies, RefuseWithLineColumnAndMessage)
	{
		for (const auto& row : kRefusals)
		{
			SCOPED_TRACE(row.name);
			// Compile is called directly, because here an error is the wanted result and
			// CompileOrFail would count it as a failure.
			const auto result = pex::Compile("Scriptname S extends Base\n" + row.source, "S.psc", Finder());
			const auto* error = std::get_if<pex::CompileError>(&result);
			if (error == nullptr)
			{
				ADD_FAILURE() << "compiled";
				// Moves on to the next row, so one source that wrongly compiles does not hide the
				// others, and the null error is not dereferenced below.
				continue;
			}
			EXPECT_EQ(error->line, row.line) << error->ToString();
			EXPECT_EQ(error->column, row.column) << error->ToString();
			EXPECT_NE(error->message.find(row.message), std::string::npos) << error->ToString();
		}
	}
} // namespace
