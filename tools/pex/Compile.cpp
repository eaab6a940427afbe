// The compiler of declaration-only scripts: a lexer that hands out one token at a time, so the first
// fault in the file is the one reported, and a parser of the Scriptname line and native function
// declarations. Papyrus is line-based: a declaration ends at the end of its line (or at "\" before
// the line break, which continues it).

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Pex.h"

namespace pex
{
	std::string CompileError::ToString() const
	{
		return file + "(" + std::to_string(line) + "," + std::to_string(column) + "): " + message;
	}

	namespace
	{
		constexpr std::size_t kMaxString = std::numeric_limits<std::uint16_t>::max();

		constexpr std::array<std::string_view, 4> kBuiltinTypes = {"Int", "Float", "Bool", "String"};

		// Words of the language that name nothing; the built-in type names are words too.
		constexpr std::string_view kReservedWords[] = {
		    "As",          "Auto",       "AutoReadOnly", "Else",     "ElseIf",   "EndEvent",
		    "EndFunction", "EndIf",      "EndProperty",  "EndState", "EndWhile", "Event",
		    "Extends",     "False",      "Function",     "Global",   "If",       "Import",
		    "Length",      "Native",     "New",          "None",     "Parent",   "Property",
		    "Return",      "ScriptName", "Self",         "State",    "True",     "While"};

		bool EqualsNoCase(std::string_view a, std::string_view b)
		{
			return a.size() == b.size() &&
			       std::equal(a.begin(), a.end(), b.begin(),
			                  [](char x, char y) {
				                  return std::tolower(static_cast<unsigned char>(x)) ==
				                         std::tolower(static_cast<unsigned char>(y));
			                  });
		}

		std::string Lowered(std::string_view text)
		{
			std::string lowered(text);
			std::transform(lowered.begin(), lowered.end(), lowered.begin(),
			               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return lowered;
		}

		bool IsReserved(std::string_view word)
		{
			const auto matches = [word](std::string_view reserved) { return EqualsNoCase(word, reserved); };
			return std::any_of(std::begin(kReservedWords), std::end(kReservedWords), matches) ||
			       std::any_of(kBuiltinTypes.begin(), kBuiltinTypes.end(), matches);
		}

		// The type in its canonical spelling, or empty when the word names no type.
		std::string_view CanonicalType(std::string_view word)
		{
			for (const auto type : kBuiltinTypes)
			{
				if (EqualsNoCase(word, type))
				{
					return type;
				}
			}
			for (const auto type : kObjectTypes)
			{
				if (EqualsNoCase(word, type))
				{
					return type;
				}
			}
			return {};
		}

		std::string KnownTypes()
		{
			std::string list;
			std::size_t i = 0;
			const auto add = [&](std::string_view type)
			{
				const auto count = kBuiltinTypes.size() + kObjectTypes.size();
				list += i == 0 ? "" : (i + 1 == count ? " and " : ", ");
				list += type;
				++i;
			};
			std::for_each(kBuiltinTypes.begin(), kBuiltinTypes.end(), add);
			std::for_each(kObjectTypes.begin(), kObjectTypes.end(), add);
			return list;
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

		enum class Kind
		{
			Identifier,
			LParen,
			RParen,
			Comma,
			Doc,
			Newline,
			End,
			Other,
		};

		struct Token
		{
			Kind kind = Kind::End;
			std::string text; // the identifier, the doc's text, or the character
			int line = 1;
			int column = 1;
		};

		struct Failure
		{
			int line;
			int column;
			std::string message;
		};

		// Doc text as written between the braces: line breaks as LF whatever the file uses, so a
		// checkout with CR LF gives the same .pex, and no blank space before the first or after the
		// last character.
		std::string DocText(std::string_view raw)
		{
			std::string text;
			text.reserve(raw.size());
			for (std::size_t i = 0; i < raw.size(); ++i)
			{
				if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
				{
					continue;
				}
				text += raw[i];
			}
			constexpr std::string_view kBlank = " \t\r\n\f\v";
			const auto first = text.find_first_not_of(kBlank);
			if (first == std::string::npos)
			{
				return {};
			}
			return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
		}

		class Lexer
		{
		public:
			explicit Lexer(std::string_view source) : source_(source)
			{
				if (source_.starts_with("\xEF\xBB\xBF"))
				{
					pos_ = 3; // the UTF-8 mark some editors put first
				}
			}

			Token Next()
			{
				for (;;)
				{
					while (!AtEnd() && IsBlank(Current()))
					{
						if (Current() == '\r' && At(1) == '\n')
						{
							break;
						}
						Advance();
					}
					Token token;
					token.line = line_;
					token.column = column_;
					if (AtEnd())
					{
						return token;
					}
					const char c = Current();
					if (c == ';')
					{
						SkipComment();
						continue;
					}
					if (c == '\\' && SkipLineContinuation())
					{
						continue;
					}
					if (c == '\r' || c == '\n')
					{
						Advance(c == '\r' ? 2 : 1);
						token.kind = Kind::Newline;
						return token;
					}
					if (c == '{')
					{
						token.kind = Kind::Doc;
						token.text = ReadDoc(token);
						return token;
					}
					if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
					{
						const auto start = pos_;
						while (!AtEnd() &&
						       (std::isalnum(static_cast<unsigned char>(Current())) || Current() == '_'))
						{
							Advance();
						}
						token.kind = Kind::Identifier;
						token.text = std::string(source_.substr(start, pos_ - start));
						return token;
					}
					token.kind = c == '('   ? Kind::LParen
					             : c == ')' ? Kind::RParen
					             : c == ',' ? Kind::Comma
					                        : Kind::Other;
					// One character, all of its UTF-8 bytes.
					const auto start = pos_;
					Advance();
					while (!AtEnd() && IsContinuationByte(Current()))
					{
						Advance();
					}
					token.text = std::string(source_.substr(start, pos_ - start));
					return token;
				}
			}

		private:
			static bool IsBlank(char c)
			{
				return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
			}
			static bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

			bool AtEnd() const { return pos_ >= source_.size(); }
			char Current() const { return source_[pos_]; }
			char At(std::size_t ahead) const
			{
				return pos_ + ahead < source_.size() ? source_[pos_ + ahead] : '\0';
			}

			// Columns count characters, not the bytes of their UTF-8 form.
			void Advance(std::size_t count = 1)
			{
				for (; count > 0 && !AtEnd(); --count)
				{
					const char c = source_[pos_++];
					if (c == '\n')
					{
						++line_;
						column_ = 1;
					}
					else if (AtEnd() || !IsContinuationByte(Current()))
					{
						++column_;
					}
				}
			}

			// ";" to the end of the line, or ";/" to "/;" across lines.
			void SkipComment()
			{
				if (At(1) != '/')
				{
					while (!AtEnd() && Current() != '\n' && !(Current() == '\r' && At(1) == '\n'))
					{
						Advance();
					}
					return;
				}
				const int line = line_;
				const int column = column_;
				const auto close = source_.find("/;", pos_ + 2);
				if (close == std::string_view::npos)
				{
					throw Failure{line, column, "this block comment ';/' is not closed with '/;'"};
				}
				Advance(close + 2 - pos_);
			}

			// "\" with nothing but blanks or a line comment before the line break joins the next line.
			bool SkipLineContinuation()
			{
				auto ahead = pos_ + 1;
				while (ahead < source_.size() && IsBlank(source_[ahead]))
				{
					++ahead;
				}
				if (ahead < source_.size() && source_[ahead] == ';' &&
				    (ahead + 1 >= source_.size() || source_[ahead + 1] != '/'))
				{
					ahead = std::min(source_.find('\n', ahead), source_.size());
				}
				if (ahead >= source_.size() || source_[ahead] != '\n')
				{
					return false;
				}
				Advance(ahead + 1 - pos_);
				return true;
			}

			std::string ReadDoc(const Token& start)
			{
				const auto close = source_.find('}', pos_ + 1);
				if (close == std::string_view::npos)
				{
					throw Failure{start.line, start.column, "this doc comment '{' is not closed with '}'"};
				}
				const auto raw = source_.substr(pos_ + 1, close - pos_ - 1);
				Advance(close + 1 - pos_);
				return DocText(raw);
			}

			std::string_view source_;
			std::size_t pos_ = 0;
			int line_ = 1;
			int column_ = 1;
		};

		std::string Describe(const Token& token)
		{
			switch (token.kind)
			{
				case Kind::Identifier:
				case Kind::LParen:
				case Kind::RParen:
				case Kind::Comma:
					return "'" + token.text + "'";
				case Kind::Doc:
					return "a doc comment";
				case Kind::Newline:
					return "the end of the line";
				case Kind::End:
					return "the end of the file";
				case Kind::Other:
					break;
			}
			const auto byte = static_cast<unsigned char>(token.text[0]);
			if (byte < 0x20 || byte == 0x7F)
			{
				char text[24];
				std::snprintf(text, sizeof text, "character 0x%02X", byte);
				return text;
			}
			return "'" + token.text + "'";
		}

		class Parser
		{
		public:
			Parser(std::string_view source, const std::string& fileName) : lexer_(source), fileName_(fileName)
			{
				script_.sourceFileName = fileName;
			}

			Script Parse()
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
					ParseFunction();
				}
			}

		private:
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

			void SkipNewlines()
			{
				while (Peek().kind == Kind::Newline)
				{
					Take();
				}
			}

			[[noreturn]] static void Fail(const Token& at, std::string message)
			{
				throw Failure{at.line, at.column, std::move(message)};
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

			// The end of a declaration: its line ends, or its doc follows on the same line.
			bool AtEndOfDeclaration()
			{
				const auto kind = Peek().kind;
				return kind == Kind::Newline || kind == Kind::End || kind == Kind::Doc;
			}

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
				bool canExtend = true;
				while (!AtEndOfDeclaration())
				{
					if (canExtend && PeekKeyword("extends"))
					{
						Take();
						const auto parent = ExpectName("the parent script's name after extends");
						if (EqualsNoCase(parent.text, script_.name))
						{
							Fail(parent, "the script " + script_.name + " cannot extend itself");
						}
						script_.parent = parent.text;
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
				Remember(script_.name);
				Remember(script_.parent);
				Remember("");
				Remember("hidden");
				Remember("conditional");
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
				Remember(doc.text);
				SkipNewlines();
				if (Peek().kind == Kind::Doc)
				{
					Fail(Peek(), "a second doc comment for " + item + ", which has one already");
				}
				return std::move(doc.text);
			}

			std::string ParseType(const std::string& what)
			{
				const auto token = Take();
				if (token.kind != Kind::Identifier)
				{
					Fail(token, "expected " + what + ", found " + Describe(token));
				}
				const auto type = CanonicalType(token.text);
				if (type.empty())
				{
					Fail(token, "unknown type '" + token.text + "': the types are " + KnownTypes());
				}
				return std::string(type);
			}

			void ParseFunction()
			{
				Function function;
				function.returnType = "None";
				const auto& first = Peek();
				if (first.kind != Kind::Identifier ||
				    (IsReserved(first.text) && CanonicalType(first.text).empty() &&
				     !EqualsNoCase(first.text, "Function")))
				{
					Fail(first, "unexpected " + Describe(first) +
					                ": expected a native function declaration, [TYPE] Function NAME(...) "
					                "[Global] Native");
				}
				if (!PeekKeyword("Function"))
				{
					function.returnType = ParseType("a return type");
					if (!PeekKeyword("Function"))
					{
						Fail(Peek(), "expected 'Function' after the return type " + function.returnType +
						                 ", found " + Describe(Peek()));
					}
				}
				Take();
				const auto name = ExpectName("the function's name after Function");
				function.name = name.text;
				if (const auto open = Take(); open.kind != Kind::LParen)
				{
					Fail(open, "expected '(' after the function name " + function.name + ", found " +
					               Describe(open));
				}
				ParseParameters(function);
				ParseFunctionFlags(function);
				if (!function.isNative)
				{
					Fail(name,
					     "function " + function.name +
					         " is not Native: only native functions, which have no body, can be compiled");
				}
				if (const auto [it, added] = declared_.try_emplace(Lowered(function.name), name.line); !added)
				{
					Fail(name, "function " + function.name + " is already declared on line " +
					               std::to_string(it->second));
				}
				Remember(function.name);
				Remember(function.returnType);
				for (const auto& param : function.params)
				{
					Remember(param.name);
					Remember(param.type);
				}
				function.doc = ParseDoc("function " + function.name);
				if (strings_.size() > kMaxString)
				{
					Fail(name, "too many distinct names and docs for one .pex file (at most 65535)");
				}
				script_.functions.push_back(std::move(function));
			}

			void ParseParameters(Function& function)
			{
				if (Peek().kind == Kind::RParen)
				{
					Take();
					return;
				}
				std::unordered_set<std::string> names; // in lower case, as the game compares them
				for (;;)
				{
					Parameter param;
					param.type = ParseType(function.params.empty() ? "a parameter type or ')'"
					                                               : "a parameter type after ','");
					const auto name = ExpectName("the parameter's name after its type " + param.type);
					if (!names.insert(Lowered(name.text)).second)
					{
						Fail(name,
						     "function " + function.name + " has a parameter " + name.text + " already");
					}
					param.name = name.text;
					function.params.push_back(std::move(param));
					const auto next = Take();
					if (next.kind == Kind::RParen)
					{
						return;
					}
					if (next.kind != Kind::Comma)
					{
						Fail(next, "expected ',' or ')' after the parameter " + name.text + ", found " +
						               Describe(next));
					}
				}
			}

			void ParseFunctionFlags(Function& function)
			{
				while (!AtEndOfDeclaration())
				{
					const auto token = Take();
					const bool global = token.kind == Kind::Identifier && EqualsNoCase(token.text, "Global");
					const bool native = token.kind == Kind::Identifier && EqualsNoCase(token.text, "Native");
					if (!global && !native)
					{
						Fail(token, "unexpected " + Describe(token) + " after the declaration of " +
						                function.name + ": expected Global, Native or the end of the line");
					}
					auto& flag = global ? function.isGlobal : function.isNative;
					if (flag)
					{
						Fail(token, std::string(global ? "Global" : "Native") + " is given twice");
					}
					flag = true;
				}
			}

			// Every distinct string the .pex will hold, to refuse a script too large for its table.
			void Remember(const std::string& text) { strings_.insert(text); }

			Lexer lexer_;
			const std::string& fileName_;
			Token next_;
			bool peeked_ = false;
			Script script_;
			std::unordered_map<std::string, int> declared_; // function names in lower case, and their lines
			std::unordered_set<std::string> strings_;
		};
	} // namespace

	std::variant<Script, CompileError> Compile(std::string_view source, const std::string& fileName,
	                                           const SourceFinder& /*findSource*/)
	{
		try
		{
			return Parser(source, fileName).Parse();
		}
		catch (const Failure& failure)
		{
			return CompileError{fileName, failure.line, failure.column, failure.message};
		}
	}
} // namespace pex
