// The compiler of declaration-only sources: what it makes of the language's forms (letter case,
// comments, docs, line breaks), and where and why it refuses a source.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "Pex.h"

namespace
{
	// Builds the function a native declaration should compile to. The defaults fit the commonest
	// rows, a global native without a doc; the Poke row passes false because its source has no
	// Global. A declaration without a return type needs "None" here, not an empty string. Fields
	// not set here keep the defaults of pex::Function, so the comparison also checks that the
	// compiler leaves those alone.
	pex::Function Native(std::string name, std::string returnType, std::vector<pex::Parameter> params,
	                     std::string doc = "", bool isGlobal = true)
	{
		pex::Function function;
		function.name = std::move(name);
		function.returnType = std::move(returnType);
		function.doc = std::move(doc);
		function.isGlobal = isGlobal;
		function.isNative = true;
		function.params = std::move(params);
		return function;
	}

	// Builds the expected script of a row. The parent comes last with an empty default, since a
	// single row has an extends clause. The functions must be listed in source order, because the
	// scripts are compared as a whole.
	pex::Script Script(std::string name, std::uint32_t userFlags, std::string doc,
	                   std::vector<pex::Function> functions, std::string parent = "")
	{
		pex::Script script;
		// This has to come before the next line, which moves name away and leaves its content
		// unspecified.
		script.sourceFileName = name + ".psc";
		script.name = std::move(name);
		script.parent = std::move(parent);
		script.doc = std::move(doc);
		script.userFlags = userFlags;
		script.functions = std::move(functions);
		return script;
	}

	// One source that must compile, with the whole script expected from it. The name is only the
	// label shown when a row fails.
	struct CompileCase
	{
		const char* name;
		std::string source;
		pex::Script expected;
	};

	// Names are expected exactly as the source writes them, but types in the compiler's own
	// spelling: "sTrInG asText" gives the type String and the name asText. Flags are a bit mask,
	// so Hidden and Conditional in either order give the same value. In the docs row only the
	// outer ends are trimmed: the three spaces before "Second line" stay, while the two spaces and
	// the line break before the closing brace go.
	const CompileCase kCompileCases[] = {
	    {"keywords in any letter case; names as written; types in their own spelling",
	     "SCRIPTNAME MyScript HIDDEN conditional\n"
	     "int FUNCTION DoIt(actor akTarget, sTrInG asText, BOOL abFlag, float afX) gLoBaL NaTiVe\n",
	     Script(
	         "MyScript", pex::kHiddenFlag | pex::kConditionalFlag, "",
	         {Native("DoIt", "Int",
	                 {{"akTarget", "Actor"}, {"asText", "String"}, {"abFlag", "Bool"}, {"afX", "Float"}})})},
	    {"a parent; Conditional before Hidden; a member native; no return type",
	     "Scriptname MyScript extends Quest Conditional Hidden\nFunction Poke() Native\n",
	     Script("MyScript", pex::kHiddenFlag | pex::kConditionalFlag, "",
	            {Native("Poke", "None", {}, "", false)}, "Quest")},
	    {"docs across lines: inner lines as written, the ends trimmed, CR LF as LF",
	     "Scriptname MyScript\r\n{  The script.\r\n   Second line, indented.  \r\n}\r\n"
	     "Function A() Global Native\r\n{\tA's doc.\t}\r\n",
	     Script("MyScript", 0, "The script.\n   Second line, indented.",
	            {Native("A", "None", {}, "A's doc.")})},
	    {"a doc on the declaration's own line; an empty doc",
	     "Scriptname MyScript {On the line.}\nFunction A() Global Native {}\n",
	     Script("MyScript", 0, "On the line.", {Native("A", "None", {})})},
	    {"line comments, block comments across lines and between tokens, blank lines",
	     "; leading comment\n\n;/ a block\ncomment /;Scriptname MyScript ; trailing\n\n"
	     "Int Function A(Int ;/ inside /; aiX) Global Native ; why\n;/\n/;\n"
	     "Function B() Global Native\n",
	     Script("MyScript", 0, "", {Native("A", "Int", {{"aiX", "Int"}}), Native("B", "None", {})})},
	    {"a declaration continued on the next line after a backslash",
	     "Scriptname MyScript\nInt Function A(Int aiX, \\ ; the rest\n\tInt aiY) \\\r\n Global Native\n",
	     Script("MyScript", 0, "", {Native("A", "Int", {{"aiX", "Int"}, {"aiY", "Int"}})})},
	    {"a UTF-8 mark first; a file name in any letter case; a doc that is not UTF-8 clean",
	     "\xEF\xBB\xBFScriptname myscript\n{caf\xC3\xA9 \xFF}",
	     Script("myscript", 0, "caf\xC3\xA9 \xFF", {})},
	    {"the same name for a parameter in two functions, a parameter named like a flag",
	     "Scriptname MyScript\nFunction A(Int Hidden) Global Native\nFunction B(Int hidden) Global Native",
	     Script("MyScript", 0, "",
	            {Native("A", "None", {{"Hidden", "Int"}}), Native("B", "None", {{"hidden", "Int"}})})},
	};

	// Every row is compiled under the one file name MyScript.psc, so each source has to name its
	// script MyScript in some letter case. The row with "myscript" shows that the match ignores
	// case and that the script keeps the spelling of the source.
	TEST(PexCompile, CompilesTheLanguage)
	{
		for (const auto& row : kCompileCases)
		{
			SCOPED_TRACE(row.name);
			auto result = pex::Compile(row.source, "MyScript.psc");
			// A refused row is reported with the compiler's own message and skipped. Going on to
			// std::get would throw on the wrong alternative and end the test before the remaining
			// rows ran.
			if (const auto* error = std::get_if<pex::CompileError>(&result))
			{
				ADD_FAILURE() << error->ToString();
				continue;
			}
			// The row is const, so its script is copied before the file name is changed.
			auto expected = row.expected;
			// Script() derived this field from the script's name, which gives "myscript.psc" for
			// the lower-case row, while the compiler is expected to keep the file name it was
			// passed.
			expected.sourceFileName = "MyScript.psc";
			EXPECT_EQ(std::get<pex::Script>(result), expected);
		}
	}

	// One source that must be refused, with the place and the text of the error.
	struct RefusalCase
	{
		const char* name;
		std::string source;
		int line;
		// Counted from 1, in characters. Something missing at a line's end is placed just past the
		// last character: "Function F(Int a" has 16 characters, so the column is 17, and a CR
		// before the LF does not move it.
		int column;
		// A part of the expected message, not necessarily all of it.
		const char* message;
	};

	// The place is that of the offending token: in "Function F(Actr akActor)" the type starts at
	// column 12. An unclosed doc or block comment is placed at its opening mark, not at the end of
	// the file where the lack shows. In the last row the two accented letters take two bytes each
	// but one column each, so '@' stands at 6; counting bytes would give 8.
	const RefusalCase kRefusals[] = {
	    {"an unknown parameter type", "Scriptname S\nFunction F(Actr akActor) Global Native", 2, 12,
	     "unknown type 'Actr': the types are Int, Float, Bool, String and Actor"},
	    {"an unknown return type", "Scriptname S\nForm Function F() Global Native", 2, 1,
	     "unknown type 'Form'"},
	    {"Global without Native and no body's end", "Scriptname S\nFunction F() Global\n", 3, 1,
	     "the end of the file before EndFunction of F"},
	    {"no Scriptname before a function", "Function F() Global Native\n", 1, 1,
	     "missing Scriptname: a script starts with 'Scriptname NAME', found 'Function'"},
	    {"an empty source", "", 1, 1, "missing Scriptname"},
	    {"only a doc", "\n  {Doc}", 2, 3,
	     "missing Scriptname: a script starts with 'Scriptname NAME', found a doc comment"},
	    {"Scriptname without a name", "Scriptname\nFunction F() Global Native", 1, 11,
	     "expected the script's name after Scriptname, found the end of the line"},
	    {"a script named unlike its file", "Scriptname Other", 1, 12,
	     "the script's name Other does not match the file name S.psc"},
	    {"a script that extends itself", "Scriptname S extends s", 1, 22,
	     "the script S cannot extend itself"},
	    {"extends after a flag", "Scriptname S Hidden extends Actor", 1, 21,
	     "unexpected 'extends' on the Scriptname line: expected Hidden, Conditional or the end of the line"},
	    {"a flag given twice", "Scriptname S Hidden hidden", 1, 21, "Hidden is given twice"},
	    {"a stray character on the Scriptname line", "Scriptname S @", 1, 14,
	     "unexpected '@' on the Scriptname line: expected extends, Hidden, Conditional or the end of the "
	     "line"},
	    {"a stray character between items", "Scriptname S\n\n  # F\n", 3, 3,
	     "unexpected '#': expected a variable, a property, or a function or event declaration"},
	    {"a stray word after the declaration", "Scriptname S\nFunction F() Global Native Now", 2, 28,
	     "unexpected 'Now' after the declaration of F: expected Global, Native or the end of the line"},
	    {"a control character", "Scriptname S\nFunction F()\x01", 2, 13,
	     "unexpected character 0x01 after the declaration of F"},
	    {"a missing ')' at the end of the line", "Scriptname S\nFunction F(Int a\nFunction G() Global Native",
	     2, 17, "expected ',' or ')' after the parameter a, found the end of the line"},
	    {"the same line ending in CR LF: the same column", "Scriptname S\r\nFunction F(Int a\r\n", 2, 17,
	     "expected ',' or ')' after the parameter a, found the end of the line"},
	    {"a missing ')' before the flags", "Scriptname S\nFunction F(Int a Global Native", 2, 18,
	     "expected ',' or ')' after the parameter a, found 'Global'"},
	    {"a missing '('", "Scriptname S\nFunction F Global Native", 2, 12,
	     "expected '(' after the function name F, found 'Global'"},
	    {"a missing parameter after ','", "Scriptname S\nFunction F(Int a, ) Global Native", 2, 19,
	     "expected a parameter type after ',', found ')'"},
	    {"a parameter without a name", "Scriptname S\nFunction F(Int) Global Native", 2, 15,
	     "expected the parameter's name after its type Int, found ')'"},
	    {"a keyword as a name", "Scriptname S\nFunction Native() Global Native", 2, 10,
	     "expected the function's name after Function, found the keyword 'Native'"},
	    {"a second Scriptname", "Scriptname S\nScriptname T", 2, 1, "unexpected 'Scriptname'"},
	    {"a duplicate function, in another letter case",
	     "Scriptname S\nFunction Poke() Global Native\n\nInt Function POKE(Int a) Global Native", 4, 14,
	     "function POKE is already declared on line 2"},
	    {"a duplicate parameter", "Scriptname S\nFunction F(Int a, Float A) Global Native", 2, 25,
	     "function F has a parameter A already"},
	    {"Native given twice", "Scriptname S\nFunction F() native Global Native", 2, 28,
	     "Native is given twice"},
	    {"two docs for the script", "Scriptname S\n{One}\n\n{Two}", 4, 1,
	     "a second doc comment for the script, which has one already"},
	    {"two docs for a function", "Scriptname S\nFunction F() Global Native\n{One} {Two}", 3, 7,
	     "a second doc comment for function F, which has one already"},
	    {"a doc that is not closed", "Scriptname S\nFunction F() Global Native\n  {Open\n\n", 3, 3,
	     "this doc comment '{' is not closed with '}'"},
	    {"a block comment that is not closed", "Scriptname S ;/ open\n/", 1, 14,
	     "this block comment ';/' is not closed with '/;'"},
	    {"a backslash that continues nothing", "Scriptname S \\ Hidden", 1, 14, "unexpected '\\'"},
	    {"columns count characters, not bytes", "Scriptname S\n{\xC3\x84\xC3\x96} @", 2, 6, "unexpected '@'"},
	};

	// Sources are compiled as S.psc, so a row meant to fail for another reason has to name its
	// script S, or the name mismatch could be reported instead.
	TEST(PexCompile, RefusesWithFileLineAndColumn)
	{
		for (const auto& row : kRefusals)
		{
			SCOPED_TRACE(row.name);
			const auto result = pex::Compile(row.source, "S.psc");
			const auto* error = std::get_if<pex::CompileError>(&result);
			// The checks below dereference error, so a row that compiled is reported and skipped
			// here.
			if (error == nullptr)
			{
				ADD_FAILURE() << "compiled";
				continue;
			}
			EXPECT_EQ(error->file, "S.psc");
			EXPECT_EQ(error->line, row.line) << error->ToString();
			EXPECT_EQ(error->column, row.column) << error->ToString();
			// Searches for the row's text anywhere in the message, so a row may leave out the
			// wording it does not care about. The full error is printed on a mismatch.
			EXPECT_NE(error->message.find(row.message), std::string::npos) << error->ToString();
		}
	}

	// Compares the whole formatted line for equality, which the table above does not do. The path
	// is given with a folder: the error keeps it in full, while the script name S still matches
	// the file.
	TEST(PexCompile, ErrorLineIsFileLineColumnAndMessage)
	{
		const auto result = pex::Compile("Scriptname S\nFunction F(Actr a) Global Native", "dir/S.psc");
		ASSERT_TRUE(std::holds_alternative<pex::CompileError>(result));
		EXPECT_EQ(std::get<pex::CompileError>(result).ToString(),
		          "dir/S.psc(2,12): unknown type 'Actr': the types are Int, Float, Bool, String and Actor");
	}

	// The .pex string table holds 65535 strings and a string 65535 bytes: a source past either is
	// refused at the item that goes past, so that Write never meets it.
	TEST(PexCompile, RefusesWhatThePexFileCannotHold)
	{
		// The longest doc that fits, since 65535 is the largest value of a 16-bit length.
		const std::string longDoc(65535, 'd');
		EXPECT_TRUE(
		    std::holds_alternative<pex::Script>(pex::Compile("Scriptname S {" + longDoc + "}", "S.psc")));
		const auto tooLong = pex::Compile("Scriptname S\n{" + longDoc + "d}", "S.psc");
		ASSERT_TRUE(std::holds_alternative<pex::CompileError>(tooLong));
		EXPECT_EQ(std::get<pex::CompileError>(tooLong).line, 2);
		EXPECT_NE(std::get<pex::CompileError>(tooLong).message.find("65536 bytes long"), std::string::npos);

		// "hidden", "conditional", "S", "" and "None" and one name per function.
		const auto functions = [](int count)
		{
			std::string source = "Scriptname S\n";
			for (int i = 0; i < count; ++i)
			{
				// No parameters, doc or return type, so each function adds just its own name to
				// the string table; a parameter would bring further strings and upset the counts
				// below.
				source += "Function F" + std::to_string(i) + "() Native\n";
			}
			return source;
		};
		// 65530 names and the 5 shared strings make 65535, a table that is exactly full.
		const auto fits = pex::Compile(functions(65530), "S.psc");
		ASSERT_TRUE(std::holds_alternative<pex::Script>(fits));
		// The compiler's count has to agree with the writer's: a script accepted at the limit must
		// also be written without an exception.
		EXPECT_NO_THROW(pex::Write(std::get<pex::Script>(fits)));
		// One function more needs 65536 strings, one past the limit.
		const auto tooMany = pex::Compile(functions(65531), "S.psc");
		ASSERT_TRUE(std::holds_alternative<pex::CompileError>(tooMany));
		EXPECT_EQ(std::get<pex::CompileError>(tooMany).line, 65532);
		EXPECT_NE(std::get<pex::CompileError>(tooMany).message.find("too many distinct"), std::string::npos);
	}
} // namespace
