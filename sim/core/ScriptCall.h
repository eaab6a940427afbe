#pragma once

// A script's call, as the `script` and `script-event` commands and the stress run's script threads
// make it: the function looked up in the loaded scripts (or, without any, among the natives), the
// arguments typed by its declared parameters; for a native a stack whose frame holds them as the
// game's values and the call through the native's slot 0x0F, for compiled code the interpreter's
// run; and the report of what it gave.

#include <string>
#include <string_view>
#include <vector>

#include "ScriptInterpreter.h"
#include "ScriptVM.h"

namespace sim::vm
{
	// The native as scripts declare it: Ellowyn.SetPhonemeModifier(Actor, Int, Int, Int).
	std::string Declaration(const VirtualMachine& vm, const Binding& binding);

	// One typed argument as the host holds it before the call: the frame gets a pool reference for
	// `text` (a String) and a counted pointer to `actor`'s script object (an object type; null is
	// None), the value's bits otherwise.
	struct Argument
	{
		TypeInfo type = TypeCode::kNone;
		Variable::Value value{};
		std::string text;
		const Actor* actor = nullptr;
	};

	// A call whose arguments are ready, or why it reaches no code.
	struct PreparedCall
	{
		std::string command = "script";      // the command, as its lines begin
		const Binding* binding = nullptr;    // a native to call; else the compiled code below
		const pex::Script* script = nullptr; // the script that holds `function`
		const pex::Function* function = nullptr;
		ScriptInstance* object = nullptr; // self, for an event
		std::string name;                 // CLASS.FUNCTION as the declaration (or the native) writes it
		std::vector<Argument> args;
		std::string shownArgs; // as the report shows them: Lydia, -5, 0.5000, true, "text"
		std::string refusal;   // the whole "script: ..." line when the call reaches no native; else empty
	};

	// Looks CLASS.FUNCTION up (letter case ignored) in the VM's scripts: what they do not declare,
	// a member function, and arguments the declaration would not compile are refused; a declaration
	// without a native bound as declared gives the VM's error. Without scripts the native itself is
	// looked up and checked. The words of `arguments` are typed by the parameters: Actor takes an
	// actor's name or None (another object type only None), Int a decimal 32-bit integer, Float a
	// decimal number, nan or inf in any letter case (beyond the float range as strtof rounds it),
	// Bool true or false, String a double-quoted text (\" \\ \n \t inside) or notext (the same as
	// ""), a parameter of type None only None. A declaration with code of its own is run by the
	// interpreter.
	PreparedCall PrepareCall(VirtualMachine& vm, std::string_view className, std::string_view functionName,
	                         std::string_view arguments);

	// What one call gave, read from the stack before the host released it.
	struct CallOutcome
	{
		std::uint32_t answer = 0; // slot 0x0F's
		Dispatch dispatch = Dispatch::NotCalled;
		bool threw = false;
		std::string exception; // a std::exception's what(), when one left the native
		bool written = false;  // the result is no longer type none with a zero value
		TypeInfo type = TypeCode::kNone;
		Variable::Value value{};
		std::string text;                    // a String result
		const Actor* actor = nullptr;        // an object result's actor
		bool objectOfNoActor = false;        // an object result that is no script object of the VM's
		std::vector<std::string> leftBehind; // the counts the call changed (CountChanges)
	};

	// Builds the stack (the frame in a page that is not always the same, the arguments taken as
	// references), calls the native's slot 0x0F with the stack, an error logger, the VM and false,
	// reads the result, then releases the result and everything the stack held. With `checkCounts`
	// it notes what the call left changed. Thread-safe for calls on one VM.
	CallOutcome Invoke(VirtualMachine& vm, const Binding& binding, const std::vector<Argument>& args,
	                   bool checkCounts);

	// Why a native's call did not complete, as a report line's end (": Call answered false"); empty
	// when 97923 and slot 0x0F both answered 0 (completed).
	std::string CallFailure(const CallOutcome& outcome);

	// The event EVENT of the script object OBJECT (the object of the script of that name), its
	// arguments typed by the event's parameters as above. An object that lacks the event is no error
	// (the game ignores such an event): the refusal line says it is ignored.
	PreparedCall PrepareEvent(VirtualMachine& vm, std::string_view objectName, std::string_view eventName,
	                          std::string_view arguments);

	struct CallReport
	{
		std::string line; // "script: CLASS.FUNCTION(ARGS) = VALUE (Type)", or what went wrong
		std::vector<std::string> problems; // one line per count the call did not give back
		std::string failure; // when compiled code was stopped (a runaway): why the command fails
	};

	// Calls the native (Invoke) or runs the compiled code and reports what it gave. An exception that
	// leaves the native is caught and reported.
	CallReport RunCall(VirtualMachine& vm, const PreparedCall& call);

	// The result as the reports show it.
	std::string ShowResult(const VirtualMachine& vm, const CallOutcome& outcome);
} // namespace sim::vm
