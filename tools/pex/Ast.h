#pragma once

// What the parser makes of a source: the script's declarations and the functions' statements and
// expressions, with the line and column of each. Types are spelt as Types::Canonical gives them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pex.h"

namespace pex::ast
{
	struct Expr;
	using ExprPtr = std::unique_ptr<Expr>;

	struct Expr
	{
		enum class Kind
		{
			Literal, // literal
			Name,    // name
			Self,
			Parent, // only before ".F(...)"
			Member, // object.name
			Call,   // [object.]name(args); object null for a bare call
			Index,  // object[right]
			New,    // new type[size]
			Unary,  // op object: "-" or "!"
			Binary, // object op right
			Cast,   // object as type
		};
		Kind kind = Kind::Literal;
		int line = 0;
		int column = 0;
		Value literal;
		std::string name; // a name, a member, a function, or an operator
		std::string type; // New's element type, Cast's target
		std::int32_t size = 0;
		ExprPtr object;
		ExprPtr right;
		std::vector<ExprPtr> args;
	};

	struct Stmt;
	using Block = std::vector<Stmt>;

	struct Branch
	{
		ExprPtr condition; // null for Else
		Block body;
	};

	struct Stmt
	{
		enum class Kind
		{
			Local,  // type name [= value]
			Assign, // target op value, op "=" or a compound form
			Expr,   // value, a call
			If,
			While,  // value is the condition
			Return, // value may be null
		};
		Kind kind = Kind::Expr;
		int line = 0;
		int column = 0;
		std::string type;
		std::string name;
		std::string op;
		ExprPtr target;
		ExprPtr value;
		std::vector<Branch> branches;
		Block body;
	};

	struct Param
	{
		std::string type;
		std::string name;
		std::optional<Value> defaultValue;
	};

	struct FunctionDecl
	{
		std::string name;
		std::string returnType = "None";
		std::string doc;
		bool isGlobal = false;
		bool isNative = false;
		bool isEvent = false;
		std::vector<Param> params;
		Block body;
		int line = 0;
		int column = 0;
	};

	struct VariableDecl
	{
		std::string type;
		std::string name;
		Value initial;
		int line = 0;
		int column = 0;
	};

	struct PropertyDecl
	{
		std::string type;
		std::string name;
		std::string doc;
		Value initial;
		bool isAuto = true; // else read-only: AutoReadOnly, or a property with its own functions
		std::uint32_t userFlags = 0;
		int line = 0;
		int column = 0;
	};

	struct ScriptDecl
	{
		std::string fileName;
		std::string name;
		std::string parent;
		std::string doc;
		std::uint32_t userFlags = 0;
		std::vector<VariableDecl> variables;
		std::vector<PropertyDecl> properties;
		std::vector<FunctionDecl> functions;
	};
} // namespace pex::ast
