#pragma once

// The tokens of a Papyrus source, one at a time, so that the first fault in the file is the one
// reported. Papyrus is line-based: a line break is a token, and "\" before it joins the next line.

#include <string>
#include <string_view>

#include "Pex.h"

namespace pex::lex
{
	enum class Kind
	{
		Identifier,
		Int,    // text holds the digits as written
		Float,  // likewise
		String, // text holds the value, escapes resolved
		Punct,  // ( ) [ ] , . = += -= *= /= %= + - * / % ! == != < <= > >= && ||
		Doc,
		Newline,
		End,
		Other,
	};

	struct Token
	{
		Kind kind = Kind::End;
		std::string text;
		int line = 1;
		int column = 1;

		bool Is(std::string_view punct) const { return kind == Kind::Punct && text == punct; }
	};

	// Thrown by the lexer, the parser and the code generator: where and what.
	struct Failure
	{
		int line;
		int column;
		std::string message;
	};

	class Lexer
	{
	public:
		explicit Lexer(std::string_view source);
		Token Next();

	private:
		bool AtEnd() const { return pos_ >= source_.size(); }
		char Current() const { return source_[pos_]; }
		char At(std::size_t ahead) const;
		void Advance(std::size_t count = 1);
		void SkipComment();
		bool SkipLineContinuation();
		std::string ReadDoc(const Token& start);
		void ReadNumber(Token& token);
		void ReadString(Token& token);

		std::string_view source_;
		std::size_t pos_ = 0;
		int line_ = 1;
		int column_ = 1;
	};

	// "'text'", "the end of the line", "character 0x01" and so on, for messages.
	std::string Describe(const Token& token);

	bool EqualsNoCase(std::string_view a, std::string_view b);
	std::string Lowered(std::string_view text);
} // namespace pex::lex
