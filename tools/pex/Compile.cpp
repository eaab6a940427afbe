// The compiler's steps: the parser (Parser.h) reads the source into declarations and statements,
// naming types as it meets them (Types.h, which reads the import path's scripts); the code
// generator (CodeGen.h) checks the statements' types and writes the code. The first fault stops it.

#include <string>
#include <unordered_set>

#include "CodeGen.h"
#include "Lexer.h"
#include "Parser.h"
#include "Pex.h"
#include "Types.h"

namespace pex
{
	// Turns the text of a declaration-only script into a Script, or into the position and message
	// of its first fault. Compile builds a Parser, which pulls tokens from its own Lexer one at a
	// time, so a lexical fault surfaces only when the parser reaches it. The Scriptname line and
	// its doc come first, then function after function until the file ends, filling script_ on the
	// way. Lexer and Parser report a fault by throwing a Failure, which Compile turns into a
	// CompileError with the file name added. The declared names and the distinct strings are
	// collected across functions, to refuse duplicates and an overfull string table.
	std::string CompileError::ToString() const
	{
		return file + "(" + std::to_string(line) + "," + std::to_string(column) + "): " + message;
	}

	namespace
	{
		constexpr std::size_t kMaxStrings = 65535;

		// Every distinct string the .pex will hold, to refuse a script too large for its table at
		// the function that goes past, so that Write never meets it.
		class StringCount
		{
		public:
			void Add(const std::string& text) { strings_.insert(text); }
			void Add(const Value& value)
			{
				if (value.kind == ValueKind::Identifier || value.kind == ValueKind::String)
				{
					Add(value.text);
				}
			}
			bool TooMany() const { return strings_.size() > kMaxStrings; }

		private:
			std::unordered_set<std::string> strings_;
		};

		void CheckStringCount(const Script& script, const ast::ScriptDecl& decl)
		{
			StringCount strings;
			for (const char* text : {"hidden", "conditional", ""})
			{
				strings.Add(text);
			}
			for (const auto* text : {&script.name, &script.parent, &script.doc})
			{
				strings.Add(*text);
			}
			const auto check = [&](int line, int column)
			{
				if (strings.TooMany())
				{
					throw lex::Failure{line, column,
					                   "too many distinct names and docs for one .pex file (at most 65535)"};
				}
			};
			for (std::size_t i = 0; i < script.variables.size(); ++i)
			{
				strings.Add(script.variables[i].name);
				strings.Add(script.variables[i].type);
				strings.Add(script.variables[i].initial);
			}
			for (std::size_t i = 0; i < script.properties.size(); ++i)
			{
				strings.Add(script.properties[i].name);
				strings.Add(script.properties[i].doc);
				check(decl.properties[i].line, decl.properties[i].column);
			}
			check(1, 1);
			for (std::size_t i = 0; i < script.functions.size(); ++i)
			{
				const auto& function = script.functions[i];
				strings.Add(function.name);
				strings.Add(function.returnType);
				strings.Add(function.doc);
				for (const auto& list : {&function.params, &function.locals})
				{
					for (const auto& entry : *list)
					{
						strings.Add(entry.name);
						strings.Add(entry.type);
					}
				}
				for (const auto& instruction : function.code)
				{
					for (const auto& value : instruction.args)
					{
						strings.Add(value);
					}
				}
				check(decl.functions[i].line, decl.functions[i].column);
			}
		}
	} // namespace

	std::variant<Script, CompileError> Compile(std::string_view source, const std::string& fileName,
	                                           const SourceFinder& findSource)
	{
		try
		{
			Types types(findSource);
			const ast::ScriptDecl decl = parse::Parse(source, fileName, types, false);
			types.SetOwn(&decl);
			Script script = gen::Generate(decl, types);
			CheckStringCount(script, decl);
			return script;
		}
		catch (const lex::Failure& failure)
		{
			return CompileError{fileName, failure.line, failure.column, failure.message};
		}
	}
} // namespace pex
