// The parser of the subset: the Scriptname line, variables, auto properties, native functions, and
// functions and events with bodies. What the language has beyond the subset is refused where it
// starts, naming it.

#include "Parser.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "Lexer.h"

namespace pex::parse
{
	namespace
	{
		using lex::Describe;
		using lex::EqualsNoCase;
		using lex::Failure;
		using lex::Kind;
		using lex::Lowered;
		using lex::Token;

		constexpr std::size_t kMaxString = std::numeric_limits<std::uint16_t>::max();

		// Words of the language that name nothing; the built-in type names are words too.
		constexpr std::string_view kReservedWords[] = {
		    "As",       "Auto",        "AutoReadOnly", "Else",     "ElseIf",     "EndEvent", "EndFunction",
		    "EndIf",    "EndProperty", "EndState",     "EndWhile", "Event",      "Extends",  "False",
		    "Function", "Global",      "If",           "Import",   "Length",     "Native",   "New",
		    "None",     "Parent",      "Property",     "Return",   "ScriptName", "Self",     "State",
		    "True",     "While",       "Int",          "Float",    "Bool",       "String"};

		// Words that begin what the subset leaves out, and what to call it.
		constexpr std::pair<std::string_view, std::string_view> kOutside[] = {
		    {"State", "states"},     {"Auto", "states"},           {"Import", "imports"},
		    {"Struct", "structs"},   {"Group", "property groups"}, {"CustomEvent", "custom events"},
		    {"GoToState", "states"}, {"Var", "the Var type"},      {"Is", "the 'is' operator"},
		};

		bool IsReserved(std::string_view word)
		{
			return std::any_of(std::begin(kReservedWords), std::end(kReservedWords),
			                   [word](std::string_view reserved) { return EqualsNoCase(word, reserved); });
		}

		// The script's name that a file name asks for: no folder, no ".psc".
		std::string_view FileStem(std::string_view fileName)
		{
			if (const auto slash = fileName.find_last_of("/\\"); slash != std::string_view::npos)
			{
				fileName.remove_prefix(slash + 1);
			}
			constexpr std::string_view kExtension = ".psc";
			if (fileName.size() > kExtension.size() &&
			    EqualsNoCase(fileName.substr(fileName.size() - kExtension.size()), kExtension))
			{
				fileName.remove_suffix(kExtension.size());
			}
			return fileName;
		}

		[[noreturn]] void Fail(const Token& at, std::string message)
		{
			throw Failure{at.line, at.column, std::move(message)};
		}

		class Parser
		{
		public:
			Parser(std::string_view source, const std::string& fileName, Types& types, bool declarationsOnly)
			    : lexer_(source), fileName_(fileName), types_(types), declarationsOnly_(declarationsOnly)
			{
				script_.fileName = fileName;
			}

			ast::ScriptDecl Parse()
			{
				SkipNewlines();
				ParseScriptLine();
				script_.doc = ParseDoc("the script");
				for (;;)
				{
					SkipNewlines();
					if (Peek().kind == Kind::End)
					{
						return std::move(script_);
					}
					ParseItem();
				}
			}

		private:
			// --- tokens ------------------------------------------------------------------------

			const Token& Peek()
			{
				if (!peeked_)
				{
					next_ = lexer_.Next();
					peeked_ = true;
				}
				return next_;
			}

			Token Take()
			{
				Peek();
				peeked_ = false;
				return std::move(next_);
			}

			bool PeekKeyword(std::string_view keyword)
			{
				return Peek().kind == Kind::Identifier && EqualsNoCase(Peek().text, keyword);
			}

			bool PeekPunct(std::string_view punct) { return Peek().Is(punct); }

			void SkipNewlines()
			{
				while (Peek().kind == Kind::Newline)
				{
					Take();
				}
			}

			void Expect(std::string_view punct, const std::string& after)
			{
				const auto token = Take();
				if (!token.Is(punct))
				{
					Fail(token,
					     "expected '" + std::string(punct) + "' " + after + ", found " + Describe(token));
				}
			}

			void ExpectKeyword(std::string_view keyword, const std::string& after)
			{
				const auto token = Take();
				if (token.kind != Kind::Identifier || !EqualsNoCase(token.text, keyword))
				{
					Fail(token,
					     "expected " + std::string(keyword) + " " + after + ", found " + Describe(token));
				}
			}

			void ExpectEndOfLine(const std::string& after)
			{
				const auto& token = Peek();
				if (token.kind != Kind::Newline && token.kind != Kind::End)
				{
					Fail(token, "unexpected " + Describe(token) + " after " + after +
					                ": expected the end of the line");
				}
				Take();
			}

			Token ExpectName(const std::string& what)
			{
				auto token = Take();
				if (token.kind != Kind::Identifier)
				{
					Fail(token, "expected " + what + ", found " + Describe(token));
				}
				if (IsReserved(token.text))
				{
					Fail(token, "expected " + what + ", found the keyword '" + token.text + "'");
				}
				CheckLength(token, token.text);
				return token;
			}

			static void CheckLength(const Token& at, const std::string& text)
			{
				if (text.size() > kMaxString)
				{
					Fail(at, "this is " + std::to_string(text.size()) +
					             " bytes long, a string of a .pex file holds at most 65535");
				}
			}

			void RefuseOutside(const Token& token)
			{
				if (token.kind != Kind::Identifier)
				{
					return;
				}
				for (const auto& [word, what] : kOutside)
				{
					if (EqualsNoCase(token.text, word))
					{
						Fail(token,
						     "'" + token.text + "' begins " + std::string(what) +
						         ", which visora-pexc does not compile (docs/pex.md lists what it does)");
					}
				}
			}

			// --- types -------------------------------------------------------------------------

			// The type a word names, or empty; a script of the import path that does not compile is
			// refused where it is named.
			std::string TypeOf(const Token& token)
			{
				if (token.kind != Kind::Identifier)
				{
					return {};
				}
				try
				{
					return types_.Canonical(token.text);
				}
				catch (const ImportFailure& failure)
				{
					Fail(token, "the script " + token.text +
					                " on the import path does not compile: " + failure.message);
				}
			}

			std::string ParseType(const std::string& what)
			{
				const auto token = Take();
				if (token.kind != Kind::Identifier)
				{
					Fail(token, "expected " + what + ", found " + Describe(token));
				}
				auto type = TypeOf(token);
				if (type.empty())
				{
					Fail(token, "unknown type '" + token.text + "': the types are " + types_.KnownTypes());
				}
				if (PeekPunct("["))
				{
					Take();
					Expect("]", "after '[' in the array type " + type + "[]");
					type += "[]";
				}
				return type;
			}

			// Whether the next tokens are a type and a name: a declaration rather than an expression.
			bool PeekIsType() { return Peek().kind == Kind::Identifier && !TypeOf(Peek()).empty(); }

			// --- the Scriptname line and docs ------------------------------------------------

			void ParseScriptLine()
			{
				if (!PeekKeyword("Scriptname"))
				{
					Fail(Peek(), "missing Scriptname: a script starts with 'Scriptname NAME', found " +
					                 Describe(Peek()));
				}
				Take();
				const auto name = ExpectName("the script's name after Scriptname");
				if (!EqualsNoCase(name.text, FileStem(fileName_)))
				{
					Fail(name, "the script's name " + name.text + " does not match the file name " +
					               fileName_ + " (the game finds a script by its file name)");
				}
				script_.name = name.text;
				types_.SetOwn(&script_);
				bool canExtend = true;
				while (Peek().kind != Kind::Newline && Peek().kind != Kind::End && Peek().kind != Kind::Doc)
				{
					if (canExtend && PeekKeyword("extends"))
					{
						Take();
						const auto parent = ExpectName("the parent script's name after extends");
						if (EqualsNoCase(parent.text, script_.name))
						{
							Fail(parent, "the script " + script_.name + " cannot extend itself");
						}
						const auto type = TypeOf(parent);
						script_.parent = type.empty() || !Types::IsObject(type) ? parent.text : type;
						canExtend = false;
						continue;
					}
					const auto token = Take();
					const bool hidden = token.kind == Kind::Identifier && EqualsNoCase(token.text, "Hidden");
					const bool conditional =
					    token.kind == Kind::Identifier && EqualsNoCase(token.text, "Conditional");
					if (!hidden && !conditional)
					{
						Fail(token, "unexpected " + Describe(token) + " on the Scriptname line: expected " +
						                (canExtend ? "extends, " : "") +
						                "Hidden, Conditional or the end of the line");
					}
					const auto flag = hidden ? kHiddenFlag : kConditionalFlag;
					if ((script_.userFlags & flag) != 0)
					{
						Fail(token, std::string(hidden ? "Hidden" : "Conditional") + " is given twice");
					}
					script_.userFlags |= flag;
					canExtend = false;
				}
			}

			// The {doc} after an item, if any; a second one is a mistake, not a doc of the next item.
			std::string ParseDoc(const std::string& item)
			{
				SkipNewlines();
				if (Peek().kind != Kind::Doc)
				{
					return {};
				}
				auto doc = Take();
				CheckLength(doc, doc.text);
				SkipNewlines();
				if (Peek().kind == Kind::Doc)
				{
					Fail(Peek(), "a second doc comment for " + item + ", which has one already");
				}
				return std::move(doc.text);
			}

			// --- items -------------------------------------------------------------------------

			void ParseItem()
			{
				const auto& first = Peek();
				if (declarationsOnly_ && SkipOutsideItem())
				{
					return;
				}
				RefuseOutside(first);
				if (PeekKeyword("Function") || PeekKeyword("Event"))
				{
					ParseFunction("None", first);
					return;
				}
				if (!PeekIsType())
				{
					if (first.kind == Kind::Identifier && !IsReserved(first.text))
					{
						Fail(first,
						     "unknown type '" + first.text + "': the types are " + types_.KnownTypes());
					}
					Fail(first, "unexpected " + Describe(first) +
					                ": expected a variable, a property, or a function or event declaration");
				}
				const Token typeToken = Peek();
				const auto type = ParseType("a type");
				if (PeekKeyword("Function"))
				{
					ParseFunction(type, typeToken);
					return;
				}
				if (PeekKeyword("Property"))
				{
					ParseProperty(type, typeToken);
					return;
				}
				if (Peek().kind != Kind::Identifier || IsReserved(Peek().text))
				{
					Fail(Peek(),
					     "expected 'Function' after the return type " + type + ", found " + Describe(Peek()));
				}
				ParseVariable(type, typeToken);
			}

			// In a script of the import path, what the subset leaves out is passed over whole.
			bool SkipOutsideItem()
			{
				if (PeekKeyword("Import"))
				{
					SkipLine();
					return true;
				}
				if (PeekKeyword("Auto") || PeekKeyword("State"))
				{
					SkipTo("EndState");
					return true;
				}
				return false;
			}

			void SkipLine()
			{
				while (Peek().kind != Kind::Newline && Peek().kind != Kind::End)
				{
					Take();
				}
			}

			void SkipTo(std::string_view keyword)
			{
				const auto start = Peek();
				while (!PeekKeyword(keyword))
				{
					if (Peek().kind == Kind::End)
					{
						Fail(start, "no " + std::string(keyword) + " closes this");
					}
					Take();
				}
				Take();
				SkipLine();
			}

			Value ParseConstant(const std::string& type, const std::string& what)
			{
				const Token start = Peek();
				bool negative = false;
				if (PeekPunct("-"))
				{
					Take();
					negative = true;
				}
				auto token = Take();
				Value value;
				if (token.kind == Kind::Int && !negative && (type == "Float"))
				{
					value = Value::Float(static_cast<float>(IntValue(token, false)));
				}
				else if (token.kind == Kind::Int)
				{
					value = Value::Int(IntValue(token, negative));
					if (type == "Float")
					{
						value = Value::Float(static_cast<float>(value.integer));
					}
				}
				else if (token.kind == Kind::Float)
				{
					value = Value::Float(FloatValue(token) * (negative ? -1.0f : 1.0f));
				}
				else if (!negative && token.kind == Kind::String)
				{
					value = Value::String(token.text);
				}
				else if (!negative && token.kind == Kind::Identifier &&
				         (EqualsNoCase(token.text, "True") || EqualsNoCase(token.text, "False")))
				{
					value = Value::Bool(EqualsNoCase(token.text, "True"));
				}
				else if (!negative && token.kind == Kind::Identifier && EqualsNoCase(token.text, "None"))
				{
					value = Value::None();
				}
				else
				{
					Fail(token, "expected a literal value for " + what + ", found " + Describe(token));
				}
				const bool fits = (value.kind == ValueKind::Int && type == "Int") ||
				                  (value.kind == ValueKind::Float && type == "Float") ||
				                  (value.kind == ValueKind::String && type == "String") ||
				                  (value.kind == ValueKind::Bool && type == "Bool") ||
				                  (value.kind == ValueKind::None && !Types::IsBasic(type));
				if (!fits)
				{
					Fail(start, "the value " + Describe(token) + " is no " + type + ", the type of " + what);
				}
				return value;
			}

			std::int32_t IntValue(const Token& token, bool negative)
			{
				const bool hex = token.text.size() > 2 && (token.text[1] == 'x' || token.text[1] == 'X');
				const std::string digits = hex ? token.text.substr(2) : token.text;
				std::uint64_t magnitude = 0;
				const auto [end, error] =
				    std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, hex ? 16 : 10);
				const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
				if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
				    magnitude > limit)
				{
					Fail(token, "the integer " + std::string(negative ? "-" : "") + token.text +
					                " does not fit in an Int (-2147483648 to 2147483647)");
				}
				const auto bits = static_cast<std::uint32_t>(negative ? (~magnitude + 1) : magnitude);
				return static_cast<std::int32_t>(bits);
			}

			static float FloatValue(const Token& token) { return std::strtof(token.text.c_str(), nullptr); }

			void ParseVariable(const std::string& type, const Token& at)
			{
				ast::VariableDecl variable;
				variable.type = type;
				variable.line = at.line;
				variable.column = at.column;
				const auto name = ExpectName("the variable's name after its type " + type);
				variable.name = name.text;
				CheckNewMember(name);
				if (PeekPunct("="))
				{
					Take();
					variable.initial = ParseConstant(type, "the variable " + name.text);
				}
				if (PeekKeyword("Conditional") || PeekKeyword("Hidden"))
				{
					Take();
				}
				ExpectEndOfLine("the variable " + name.text);
				script_.variables.push_back(std::move(variable));
			}

			void ParseProperty(const std::string& type, const Token& at)
			{
				Take(); // Property
				ast::PropertyDecl property;
				property.type = type;
				property.line = at.line;
				property.column = at.column;
				const auto name = ExpectName("the property's name");
				property.name = name.text;
				CheckNewMember(name);
				if (PeekPunct("="))
				{
					Take();
					property.initial = ParseConstant(type, "the property " + name.text);
				}
				if (PeekKeyword("Auto"))
				{
					Take();
				}
				else if (declarationsOnly_ && PeekKeyword("AutoReadOnly"))
				{
					Take();
					property.isAuto = false;
				}
				else if (declarationsOnly_ && (Peek().kind == Kind::Newline || Peek().kind == Kind::Doc))
				{
					property.isAuto = false;
					SkipTo("EndProperty");
					script_.properties.push_back(std::move(property));
					return;
				}
				else
				{
					Fail(Peek(), "the property " + name.text +
					                 " is not Auto: only auto properties are compiled, found " +
					                 Describe(Peek()));
				}
				while (PeekKeyword("Hidden") || PeekKeyword("Conditional"))
				{
					property.userFlags |= PeekKeyword("Hidden") ? kHiddenFlag : kConditionalFlag;
					Take();
				}
				if (Peek().kind != Kind::Doc)
				{
					ExpectEndOfLine("the property " + name.text);
				}
				property.doc = ParseDoc("the property " + name.text);
				script_.properties.push_back(std::move(property));
			}

			// Variables, properties and functions share one namespace, letter case aside.
			void CheckNewMember(const Token& name)
			{
				if (const auto [it, added] = members_.try_emplace(Lowered(name.text), name.line); !added)
				{
					Fail(name, name.text + " is already declared on line " + std::to_string(it->second));
				}
			}

			void ParseFunction(const std::string& returnType, const Token& at)
			{
				ast::FunctionDecl function;
				function.returnType = returnType;
				function.line = at.line;
				function.column = at.column;
				function.isEvent = PeekKeyword("Event");
				if (function.isEvent && returnType != "None")
				{
					Fail(Peek(), "an event returns nothing: no type goes before Event");
				}
				Take();
				const auto name = ExpectName(function.isEvent ? "the event's name after Event"
				                                              : "the function's name after Function");
				function.name = name.text;
				if (const auto open = Take(); !open.Is("("))
				{
					Fail(open, "expected '(' after the function name " + function.name + ", found " +
					               Describe(open));
				}
				ParseParameters(function);
				ParseFunctionFlags(function);
				if (const auto [it, added] = members_.try_emplace(Lowered(function.name), name.line); !added)
				{
					Fail(name, "function " + function.name + " is already declared on line " +
					               std::to_string(it->second));
				}
				function.doc = ParseDoc("function " + function.name);
				if (!function.isNative)
				{
					const std::string end = function.isEvent ? "EndEvent" : "EndFunction";
					if (declarationsOnly_)
					{
						SkipTo(end);
					}
					else
					{
						function.body = ParseBlock({end}, function.name);
						Take();
						SkipLineAfterEnd(end);
					}
				}
				script_.functions.push_back(std::move(function));
			}

			void SkipLineAfterEnd(const std::string& end) { ExpectEndOfLine(end); }

			void ParseParameters(ast::FunctionDecl& function)
			{
				if (PeekPunct(")"))
				{
					Take();
					return;
				}
				std::unordered_set<std::string> names; // in lower case, as the game compares them
				for (;;)
				{
					ast::Param param;
					param.type = ParseType(function.params.empty() ? "a parameter type or ')'"
					                                               : "a parameter type after ','");
					const auto name = ExpectName("the parameter's name after its type " + param.type);
					if (!names.insert(Lowered(name.text)).second)
					{
						Fail(name,
						     "function " + function.name + " has a parameter " + name.text + " already");
					}
					param.name = name.text;
					if (PeekPunct("="))
					{
						Take();
						param.defaultValue = ParseConstant(param.type, "the parameter " + name.text);
					}
					else if (!function.params.empty() && function.params.back().defaultValue)
					{
						Fail(name, "the parameter " + name.text +
						               " needs a default value, as the parameters before it have one");
					}
					function.params.push_back(std::move(param));
					const auto next = Take();
					if (next.Is(")"))
					{
						return;
					}
					if (!next.Is(","))
					{
						Fail(next, "expected ',' or ')' after the parameter " + name.text + ", found " +
						               Describe(next));
					}
				}
			}

			void ParseFunctionFlags(ast::FunctionDecl& function)
			{
				while (Peek().kind != Kind::Newline && Peek().kind != Kind::End && Peek().kind != Kind::Doc)
				{
					const auto token = Take();
					const bool global = token.kind == Kind::Identifier && EqualsNoCase(token.text, "Global");
					const bool native = token.kind == Kind::Identifier && EqualsNoCase(token.text, "Native");
					if (!global && !native)
					{
						Fail(token, "unexpected " + Describe(token) + " after the declaration of " +
						                function.name + ": expected Global, Native or the end of the line");
					}
					if (function.isEvent && global)
					{
						Fail(token, "an event is never Global");
					}
					auto& flag = global ? function.isGlobal : function.isNative;
					if (flag)
					{
						Fail(token, std::string(global ? "Global" : "Native") + " is given twice");
					}
					flag = true;
				}
			}

			// --- statements --------------------------------------------------------------------

			// Statements up to one of `ends` (not taken).
			ast::Block ParseBlock(const std::vector<std::string>& ends, const std::string& function)
			{
				ast::Block block;
				for (;;)
				{
					SkipNewlines();
					for (const auto& end : ends)
					{
						if (PeekKeyword(end))
						{
							return block;
						}
					}
					if (Peek().kind == Kind::End)
					{
						Fail(Peek(), "the end of the file before " + ends.front() + " of " + function);
					}
					for (const char* closing : {"EndIf", "EndWhile", "EndFunction", "EndEvent"})
					{
						if (PeekKeyword(closing))
						{
							Fail(Peek(), "expected " + ends.front() + ", found '" + Peek().text + "'");
						}
					}
					block.push_back(ParseStatement(function));
				}
			}

			ast::Stmt ParseStatement(const std::string& function)
			{
				const Token first = Peek();
				ast::Stmt stmt;
				stmt.line = first.line;
				stmt.column = first.column;
				RefuseOutside(first);
				if (PeekKeyword("If"))
				{
					stmt.kind = ast::Stmt::Kind::If;
					Take();
					for (;;)
					{
						ast::Branch branch;
						branch.condition = ParseExpression();
						ExpectEndOfLine("the condition");
						branch.body = ParseBlock({"EndIf", "ElseIf", "Else"}, function);
						stmt.branches.push_back(std::move(branch));
						const auto word = Take();
						if (EqualsNoCase(word.text, "ElseIf"))
						{
							continue;
						}
						if (EqualsNoCase(word.text, "Else"))
						{
							ExpectEndOfLine("Else");
							ast::Branch otherwise;
							otherwise.body = ParseBlock({"EndIf"}, function);
							stmt.branches.push_back(std::move(otherwise));
							Take();
						}
						ExpectEndOfLine("EndIf");
						return stmt;
					}
				}
				if (PeekKeyword("While"))
				{
					stmt.kind = ast::Stmt::Kind::While;
					Take();
					stmt.value = ParseExpression();
					ExpectEndOfLine("the condition");
					stmt.body = ParseBlock({"EndWhile"}, function);
					Take();
					ExpectEndOfLine("EndWhile");
					return stmt;
				}
				if (PeekKeyword("Return"))
				{
					stmt.kind = ast::Stmt::Kind::Return;
					Take();
					if (Peek().kind != Kind::Newline && Peek().kind != Kind::End)
					{
						stmt.value = ParseExpression();
					}
					ExpectEndOfLine("Return");
					return stmt;
				}
				for (const char* word : {"Else", "ElseIf", "EndIf", "EndWhile", "EndFunction", "EndEvent"})
				{
					if (PeekKeyword(word))
					{
						Fail(first, "'" + first.text + "' without its opening statement");
					}
				}
				if (PeekIsType())
				{
					// "Int x", "Int[] a": a local. "MyScript.F()" is a call, not a declaration.
					const Token typeToken = Peek();
					const auto type = ParseType("a type");
					if (Peek().kind == Kind::Identifier && !IsReserved(Peek().text))
					{
						stmt.kind = ast::Stmt::Kind::Local;
						stmt.type = type;
						stmt.name = Take().text;
						if (PeekPunct("="))
						{
							Take();
							stmt.value = ParseExpression();
						}
						ExpectEndOfLine("the declaration of " + stmt.name);
						return stmt;
					}
					if (Types::IsArray(type) || !Types::IsObject(type))
					{
						Fail(Peek(),
						     "expected a name after the type " + type + ", found " + Describe(Peek()));
					}
					// A script's name that is also a variable's, or the class of a global call.
					pendingName_ = typeToken;
				}
				auto expr = ParseExpression();
				if (Peek().kind == Kind::Punct &&
				    (Peek().text == "=" ||
				     (Peek().text.size() == 2 && Peek().text[1] == '=' &&
				      std::string_view("+-*/%").find(Peek().text[0]) != std::string_view::npos)))
				{
					stmt.kind = ast::Stmt::Kind::Assign;
					stmt.op = Take().text;
					stmt.target = std::move(expr);
					stmt.value = ParseExpression();
				}
				else
				{
					stmt.kind = ast::Stmt::Kind::Expr;
					stmt.value = std::move(expr);
				}
				ExpectEndOfLine("the statement");
				return stmt;
			}

			// --- expressions -------------------------------------------------------------------

			ast::ExprPtr Make(ast::Expr::Kind kind, const Token& at)
			{
				auto expr = std::make_unique<ast::Expr>();
				expr->kind = kind;
				expr->line = at.line;
				expr->column = at.column;
				return expr;
			}

			ast::ExprPtr Binary(const Token& op, ast::ExprPtr left, ast::ExprPtr right)
			{
				auto expr = Make(ast::Expr::Kind::Binary, op);
				expr->name = op.text;
				expr->object = std::move(left);
				expr->right = std::move(right);
				return expr;
			}

			ast::ExprPtr ParseExpression() { return ParseOr(); }

			ast::ExprPtr ParseOr()
			{
				auto left = ParseAnd();
				while (PeekPunct("||"))
				{
					const auto op = Take();
					left = Binary(op, std::move(left), ParseAnd());
				}
				return left;
			}

			ast::ExprPtr ParseAnd()
			{
				auto left = ParseComparison();
				while (PeekPunct("&&"))
				{
					const auto op = Take();
					left = Binary(op, std::move(left), ParseComparison());
				}
				return left;
			}

			ast::ExprPtr ParseComparison()
			{
				auto left = ParseAdditive();
				while (PeekPunct("==") || PeekPunct("!=") || PeekPunct("<") || PeekPunct("<=") ||
				       PeekPunct(">") || PeekPunct(">="))
				{
					const auto op = Take();
					left = Binary(op, std::move(left), ParseAdditive());
				}
				return left;
			}

			ast::ExprPtr ParseAdditive()
			{
				auto left = ParseMultiplicative();
				while (PeekPunct("+") || PeekPunct("-"))
				{
					const auto op = Take();
					left = Binary(op, std::move(left), ParseMultiplicative());
				}
				return left;
			}

			ast::ExprPtr ParseMultiplicative()
			{
				auto left = ParseUnary();
				while (PeekPunct("*") || PeekPunct("/") || PeekPunct("%"))
				{
					const auto op = Take();
					left = Binary(op, std::move(left), ParseUnary());
				}
				return left;
			}

			ast::ExprPtr ParseUnary()
			{
				if (PeekPunct("-") || PeekPunct("!"))
				{
					const auto op = Take();
					auto operand = ParseUnary();
					// A minus before a number is part of the literal, so that -2147483648 is an Int.
					if (op.text == "-" && operand->kind == ast::Expr::Kind::Literal && negatable_)
					{
						negatable_ = false;
						if (operand->literal.kind == ValueKind::Int)
						{
							operand->literal.integer = IntValue(lastNumber_, true);
							return operand;
						}
						if (operand->literal.kind == ValueKind::Float)
						{
							operand->literal.number = -operand->literal.number;
							return operand;
						}
					}
					auto expr = Make(ast::Expr::Kind::Unary, op);
					expr->name = op.text;
					expr->object = std::move(operand);
					return expr;
				}
				return ParseCast();
			}

			ast::ExprPtr ParseCast()
			{
				auto expr = ParsePostfix();
				while (PeekKeyword("As"))
				{
					const auto as = Take();
					auto cast = Make(ast::Expr::Kind::Cast, as);
					cast->type = ParseType("a type after As");
					cast->object = std::move(expr);
					expr = std::move(cast);
				}
				return expr;
			}

			ast::ExprPtr ParseArguments(ast::ExprPtr call)
			{
				Take(); // (
				if (PeekPunct(")"))
				{
					Take();
					return call;
				}
				for (;;)
				{
					call->args.push_back(ParseExpression());
					const auto next = Take();
					if (next.Is(")"))
					{
						return call;
					}
					if (!next.Is(","))
					{
						Fail(next, "expected ',' or ')' in the arguments of " + call->name + ", found " +
						               Describe(next));
					}
				}
			}

			ast::ExprPtr ParsePostfix()
			{
				auto expr = ParsePrimary();
				for (;;)
				{
					if (PeekPunct("."))
					{
						Take();
						const auto name = Take();
						if (name.kind != Kind::Identifier)
						{
							Fail(name, "expected a name after '.', found " + Describe(name));
						}
						if (PeekPunct("("))
						{
							auto call = Make(ast::Expr::Kind::Call, name);
							call->name = name.text;
							call->object = std::move(expr);
							expr = ParseArguments(std::move(call));
						}
						else
						{
							auto member = Make(ast::Expr::Kind::Member, name);
							member->name = name.text;
							member->object = std::move(expr);
							expr = std::move(member);
						}
						continue;
					}
					if (PeekPunct("["))
					{
						const auto open = Take();
						auto index = Make(ast::Expr::Kind::Index, open);
						index->object = std::move(expr);
						index->right = ParseExpression();
						Expect("]", "after the index");
						expr = std::move(index);
						continue;
					}
					return expr;
				}
			}

			ast::ExprPtr ParsePrimary()
			{
				negatable_ = false;
				if (pendingName_)
				{
					// A type's name that stood first in a statement: the class of a global call.
					auto expr = Make(ast::Expr::Kind::Name, *pendingName_);
					expr->name = pendingName_->text;
					pendingName_.reset();
					return expr;
				}
				const auto token = Take();
				using EK = ast::Expr::Kind;
				switch (token.kind)
				{
					case Kind::Int:
					{
						auto expr = Make(EK::Literal, token);
						lastNumber_ = token;
						negatable_ = true;
						// The magnitude may be 2147483648 while a minus stands before it.
						const bool hex =
						    token.text.size() > 2 && (token.text[1] == 'x' || token.text[1] == 'X');
						expr->literal = Value::Int(hex || token.text != "2147483648"
						                               ? IntValue(token, false)
						                               : std::numeric_limits<std::int32_t>::min());
						return expr;
					}
					case Kind::Float:
					{
						auto expr = Make(EK::Literal, token);
						negatable_ = true;
						expr->literal = Value::Float(FloatValue(token));
						return expr;
					}
					case Kind::String:
					{
						CheckLength(token, token.text);
						auto expr = Make(EK::Literal, token);
						expr->literal = Value::String(token.text);
						return expr;
					}
					case Kind::Punct:
						if (token.text == "(")
						{
							auto expr = ParseExpression();
							Expect(")", "to close '('");
							return expr;
						}
						break;
					case Kind::Identifier:
					{
						RefuseOutside(token);
						if (EqualsNoCase(token.text, "True") || EqualsNoCase(token.text, "False"))
						{
							auto expr = Make(EK::Literal, token);
							expr->literal = Value::Bool(EqualsNoCase(token.text, "True"));
							return expr;
						}
						if (EqualsNoCase(token.text, "None"))
						{
							return Make(EK::Literal, token);
						}
						if (EqualsNoCase(token.text, "Self"))
						{
							return Make(EK::Self, token);
						}
						if (EqualsNoCase(token.text, "Parent"))
						{
							return Make(EK::Parent, token);
						}
						if (EqualsNoCase(token.text, "New"))
						{
							auto expr = Make(EK::New, token);
							const auto typeToken = Take();
							expr->type = TypeOf(typeToken);
							if (expr->type.empty() || Types::IsArray(expr->type))
							{
								Fail(typeToken,
								     "expected an element type after New, found " + Describe(typeToken));
							}
							Expect("[", "after the array's element type");
							const auto size = Take();
							if (size.kind != Kind::Int)
							{
								Fail(size, "the size of a new array is an Int literal from 1 to 128, found " +
								               Describe(size));
							}
							expr->size = IntValue(size, false);
							if (expr->size < 1 || expr->size > 128)
							{
								Fail(size, "the size of a new array is from 1 to 128, not " + size.text);
							}
							Expect("]", "after the array's size");
							return expr;
						}
						if (IsReserved(token.text) && types_.Canonical(token.text).empty())
						{
							break;
						}
						auto expr = Make(PeekPunct("(") ? EK::Call : EK::Name, token);
						expr->name = token.text;
						if (expr->kind == EK::Call)
						{
							return ParseArguments(std::move(expr));
						}
						return expr;
					}
					default:
						break;
				}
				Fail(token, "expected a value, found " + Describe(token));
			}

			lex::Lexer lexer_;
			const std::string& fileName_;
			Types& types_;
			bool declarationsOnly_;
			Token next_;
			bool peeked_ = false;
			ast::ScriptDecl script_;
			std::unordered_map<std::string, int> members_; // names in lower case, and their lines
			std::optional<Token> pendingName_;
			Token lastNumber_;
			bool negatable_ = false;
		};
	} // namespace

	ast::ScriptDecl Parse(std::string_view source, const std::string& fileName, Types& types,
	                      bool declarationsOnly)
	{
		return Parser(source, fileName, types, declarationsOnly).Parse();
	}
} // namespace pex::parse
