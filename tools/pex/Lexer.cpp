// The lexer: identifiers, numbers, strings, operators, docs and line breaks; comments and line
// continuations are skipped. Columns count characters, not the bytes of their UTF-8 form.

#include "Lexer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace pex::lex
{
	bool EqualsNoCase(std::string_view a, std::string_view b)
	{
		return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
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

	namespace
	{
		bool IsBlank(char c)
		{
			return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
		}
		bool IsContinuationByte(char c)
		{
			return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
		}
		bool IsDigit(char c)
		{
			return std::isdigit(static_cast<unsigned char>(c)) != 0;
		}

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

		// Two-character operators first, so that "==" is not "=" twice.
		constexpr std::string_view kPunct2[] = {
		    "+=", "-=", "*=", "/=", "%=", "==", "!=", "<=", ">=", "&&", "||"};
		constexpr std::string_view kPunct1 = "()[],.=+-*/%!<>";
	} // namespace

	Lexer::Lexer(std::string_view source) : source_(source)
	{
		if (source_.starts_with("\xEF\xBB\xBF"))
		{
			pos_ = 3; // the UTF-8 mark some editors put first
		}
	}

	char Lexer::At(std::size_t ahead) const
	{
		return pos_ + ahead < source_.size() ? source_[pos_ + ahead] : '\0';
	}

	Token Lexer::Next()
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
				while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Current())) || Current() == '_'))
				{
					Advance();
				}
				token.kind = Kind::Identifier;
				token.text = std::string(source_.substr(start, pos_ - start));
				return token;
			}
			if (IsDigit(c) || (c == '.' && IsDigit(At(1))))
			{
				ReadNumber(token);
				return token;
			}
			if (c == '"')
			{
				ReadString(token);
				return token;
			}
			for (const auto punct : kPunct2)
			{
				if (source_.substr(pos_, 2) == punct)
				{
					Advance(2);
					token.kind = Kind::Punct;
					token.text = std::string(punct);
					return token;
				}
			}
			token.kind = kPunct1.find(c) != std::string_view::npos ? Kind::Punct : Kind::Other;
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

	void Lexer::ReadNumber(Token& token)
	{
		const auto start = pos_;
		token.kind = Kind::Int;
		if (Current() == '0' && (At(1) == 'x' || At(1) == 'X'))
		{
			Advance(2);
			while (!AtEnd() && std::isxdigit(static_cast<unsigned char>(Current())))
			{
				Advance();
			}
		}
		else
		{
			while (!AtEnd() && IsDigit(Current()))
			{
				Advance();
			}
			if (!AtEnd() && Current() == '.' && IsDigit(At(1)))
			{
				token.kind = Kind::Float;
				Advance();
				while (!AtEnd() && IsDigit(Current()))
				{
					Advance();
				}
			}
			else if (!AtEnd() && Current() == '.' && !std::isalpha(static_cast<unsigned char>(At(1))))
			{
				token.kind = Kind::Float; // "1." is a float too
				Advance();
			}
		}
		token.text = std::string(source_.substr(start, pos_ - start));
		if (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Current())) || Current() == '_'))
		{
			throw Failure{token.line, token.column,
			              "the number " + token.text + " runs into '" + std::string(1, Current()) + "'"};
		}
	}

	void Lexer::ReadString(Token& token)
	{
		token.kind = Kind::String;
		Advance(); // the opening quote
		for (;;)
		{
			if (AtEnd() || Current() == '\n' || Current() == '\r')
			{
				throw Failure{token.line, token.column, "this string is not closed with '\"' on its line"};
			}
			const char c = Current();
			Advance();
			if (c == '"')
			{
				return;
			}
			if (c == '\\')
			{
				const char escaped = AtEnd() ? '\0' : Current();
				if (std::strchr("nt\\\"", escaped) == nullptr || escaped == '\0')
				{
					throw Failure{line_, column_ - 1,
					              "unknown escape in a string: the escapes are \\n, \\t, \\\\ and \\\""};
				}
				Advance();
				token.text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
				continue;
			}
			token.text += c;
		}
	}

	// Columns count characters, not the bytes of their UTF-8 form.
	void Lexer::Advance(std::size_t count)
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
	void Lexer::SkipComment()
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
	bool Lexer::SkipLineContinuation()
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

	std::string Lexer::ReadDoc(const Token& start)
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

	std::string Describe(const Token& token)
	{
		switch (token.kind)
		{
			case Kind::Identifier:
			case Kind::Int:
			case Kind::Float:
			case Kind::Punct:
				return "'" + token.text + "'";
			case Kind::String:
				return "the string \"" + token.text + "\"";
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
} // namespace pex::lex
