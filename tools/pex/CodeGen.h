#pragma once

// The code generator: a parsed script, its names resolved and its types checked, into the .pex
// form (Pex.h), with temporaries, self, ::NoneVar and jump offsets as the game's compiler writes
// them.

#include "Ast.h"
#include "Pex.h"
#include "Types.h"

namespace pex::gen
{
	// Throws lex::Failure at the first expression or statement that does not check.
	Script Generate(const ast::ScriptDecl& script, Types& types);
} // namespace pex::gen
