#pragma once

// The type checker's knowledge: the types a script may name, the scripts it sees (its own, and
// those the import path holds, read on first use), and the rules by which one type becomes another
// as the game's compiler applies them.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Ast.h"
#include "Pex.h"

namespace pex
{
	// A script of the import path that does not compile: its own error, as text.
	struct ImportFailure
	{
		std::string message;
	};

	class Types
	{
	public:
		explicit Types(SourceFinder finder) : finder_(std::move(finder)) {}

		// The type in its canonical spelling ("Int", "Actor", "MyQuest", "Int[]" for an array), or
		// empty when the word names no type. An unseen script's name reads it from the import path;
		// throws ImportFailure when it does not compile.
		std::string Canonical(std::string_view word);
		// "Int, Float, Bool, String and Actor" (and the import path's scripts when there is one).
		std::string KnownTypes() const;

		void SetOwn(const ast::ScriptDecl* own);
		// The script of that name (letter case aside): the own one or one read from the import path.
		const ast::ScriptDecl* Find(std::string_view name);

		static bool IsArray(std::string_view type) { return type.ends_with("[]"); }
		static std::string Element(std::string_view type)
		{
			return std::string(type.substr(0, type.size() - 2));
		}
		static bool IsBasic(std::string_view type);
		static bool IsObject(std::string_view type)
		{
			return !IsArray(type) && !IsBasic(type) && type != "None";
		}
		static bool Same(std::string_view a, std::string_view b);
		static bool IsNumeric(std::string_view type) { return type == "Int" || type == "Float"; }

		// Whether `child` is `ancestor` or extends it.
		bool Extends(std::string_view child, std::string_view ancestor);
		// Whether a value of `from` goes where `to` is wanted without an explicit cast; `needsCast`
		// says whether the VM must convert it (Int to Float, anything to String or Bool).
		bool Assignable(std::string_view from, std::string_view to, bool& needsCast);
		// Whether `from as to` compiles.
		bool Castable(std::string_view from, std::string_view to);

	private:
		SourceFinder finder_;
		const ast::ScriptDecl* own_ = nullptr;
		// Scripts whose sources are being read, the compiled one first: types already, so that
		// scripts naming each other are read once each.
		std::vector<std::string> reading_;
		std::map<std::string, std::unique_ptr<ast::ScriptDecl>> imported_; // by lower-case name; null: none
	};
} // namespace pex
