#pragma once

// The parser: a source's tokens into its declarations and statements (Ast.h). Names of types are
// resolved as they are met (Types), so the first fault in the file is the one reported.

#include <string>
#include <string_view>

#include "Ast.h"
#include "Types.h"

namespace pex::parse
{
	// With `declarationsOnly` (a script of the import path) function bodies, states and properties
	// with functions are passed over: only the declarations are used, and the script may use all of
	// the language. Throws lex::Failure.
	ast::ScriptDecl Parse(std::string_view source, const std::string& fileName, Types& types,
	                      bool declarationsOnly);
} // namespace pex::parse
