#pragma once

// A script's call of a bound native, as the `script` command makes it: the function looked up in
// the loaded scripts (or, without any, among the natives), the arguments typed by its declared
// parameters, the call through its slot 9, and the report of what it gave.

#include <string>
#include <string_view>
#include <vector>

#include "ScriptVM.h"

namespace sim::vm
{
	// The native as scripts declare it: Ellowyn.SetPhonemeModifier(Actor, Int, Int, Int).
	std::string Declaration(const VirtualMachine& vm, const Binding& binding);

	// A call whose arguments are ready, or why it reaches no native.
	struct PreparedCall
	{
		const Binding* binding = nullptr;
		std::string name; // CLASS.FUNCTION as the declaration (or the native) writes it
		std::vector<Variable> args;
		std::string shownArgs; // as the report shows them: Lydia, -5, 0.5000, true, "text", notext
		std::string refusal;   // the whole "script: ..." line when the call reaches no native; else empty
	};

	// Looks CLASS.FUNCTION up (letter case ignored) in the VM's scripts: what they do not declare,
	// a member function, and arguments the declaration would not compile are refused; a declaration
	// without a native bound as declared gives the VM's error. Without scripts the native itself is
	// looked up and checked. The words of `arguments` are typed by the parameters: Actor takes an
	// actor's name or None (another object type only None), Int a decimal 32-bit integer, Float a
	// decimal number, Bool true or false, String a double-quoted text (\" \\ \n \t inside) or
	// notext (a string without text), a parameter of type None only None. Strings are interned,
	// actors given by their handles, whether or not they are available.
	PreparedCall PrepareCall(VirtualMachine& vm, std::string_view className, std::string_view functionName,
	                         std::string_view arguments);

	// Calls the native through its slot 9 with `vm` and gives the report line: "script:
	// CLASS.FUNCTION(ARGS) = VALUE (Type)", or what went wrong. An exception that leaves the native
	// is caught and reported.
	std::string RunCall(VirtualMachine& vm, const PreparedCall& call);

	// A value as the reports show it.
	std::string ShowValue(const VirtualMachine& vm, const Variable& value);
} // namespace sim::vm
