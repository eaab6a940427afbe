#pragma once

// Compiled scripts of the tests' own, as pex::Read gives them, for a VM to bind natives against.

#include <string>
#include <utility>
#include <vector>

#include "Pex.h"

namespace sim::testing
{
	// A function declaration: "RESULT Function NAME(PARAMS) [Global] [Native]".
	inline pex::Function Declare(std::string returnType, std::string name, std::vector<pex::Parameter> params,
	                             bool isGlobal = true, bool isNative = true)
	{
		pex::Function function;
		function.name = std::move(name);
		function.returnType = std::move(returnType);
		function.isGlobal = isGlobal;
		function.isNative = isNative;
		function.params = std::move(params);
		return function;
	}

	inline pex::Script ScriptOf(std::string name, std::vector<pex::Function> functions)
	{
		pex::Script script;
		script.sourceFileName = name + ".psc";
		script.name = std::move(name);
		script.userFlags = pex::kHiddenFlag;
		script.functions = std::move(functions);
		return script;
	}
} // namespace sim::testing
