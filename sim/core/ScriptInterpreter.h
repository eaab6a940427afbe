#pragma once

// The script VM's interpreter: it runs the compiled code of the loaded scripts (tools/pex/Pex.h), keeps
// one object per script that has one, sends events to them by name, and reaches the plug-ins' natives
// through the game's own call (ScriptCall.h Invoke: a stack frame, pool strings, 97923 and the native's
// own table), so compiled code drives the real plug-in. docs/host-abi.md, "Compiled code", says what
// each opcode does and which errors it logs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Pex.h"
#include "ScriptVM.h"

namespace sim::vm
{
	struct ScriptArray;
	struct ScriptInstance;

	// One value as compiled code holds it. A String keeps its own text and becomes a pool string only
	// when it crosses to a native; an actor is its script object, which lives as long as the VM, so a
	// value points at it without a count of its own (what crosses to a native is counted, as the game
	// does); arrays are shared references.
	struct ScriptValue
	{
		enum class Kind
		{
			None,
			Int,
			Float,
			Bool,
			String,
			Object, // an actor's or a script's object; neither is None
			Array,  // null is None
		};
		Kind kind = Kind::None;
		std::int32_t i = 0;
		float f = 0.0f;
		bool b = false;
		std::string s;
		ScriptObject* actor = nullptr;
		ScriptInstance* instance = nullptr;
		std::shared_ptr<ScriptArray> array;

		static ScriptValue Int(std::int32_t v);
		static ScriptValue Float(float v);
		static ScriptValue Bool(bool v);
		static ScriptValue String(std::string v);
		bool IsNone() const;
	};

	struct ScriptArray
	{
		std::string elementType;
		std::vector<ScriptValue> elements;
	};

	// An object of a loaded script: its variables and those of the scripts it extends.
	struct ScriptInstance
	{
		const pex::Script* script;
		struct Slot
		{
			const pex::Variable* declaration;
			ScriptValue value;
		};
		std::vector<Slot> variables; // its own first, then its parent's, and so on
	};

	// What running a function gave: its result, or why the whole call was stopped.
	struct RunOutcome
	{
		ScriptValue result;
		std::string stopped; // empty when the code ran to its end
		std::uint64_t instructions = 0;
	};

	class ScriptInterpreter
	{
	public:
		// Instructions one call may run, nested calls included, before it is stopped as a runaway.
		static constexpr std::uint64_t kDefaultBudget = 1'000'000;
		// Calls one call may nest, before it is stopped as runaway recursion.
		static constexpr std::size_t kMaxDepth = 64;

		// Makes one object per script of `vm` that has one (every script but a Hidden one of natives
		// only, without variables), with its variables' initial values; a script whose parent is not
		// loaded gets none, with a line. Prints one line naming the objects, when there are any.
		ScriptInterpreter(VirtualMachine& vm, std::uint64_t budget = kDefaultBudget);
		ScriptInterpreter(const ScriptInterpreter&) = delete;
		ScriptInterpreter& operator=(const ScriptInterpreter&) = delete;
		~ScriptInterpreter();

		// The object of the script `name` (letter case ignored), or null.
		ScriptInstance* FindObject(std::string_view name) const;
		const std::vector<std::unique_ptr<ScriptInstance>>& Objects() const { return _objects; }

		// Runs a function with a body of `script` (a global one without an object, a method on
		// `self`), each argument already of its parameter's type.
		RunOutcome Run(const pex::Script& script, const pex::Function& function, ScriptInstance* self,
		               std::vector<ScriptValue> args);

		// The event `name` of `object`: a function with a body of its script or of a script it
		// extends, found as a method call finds it; null when it has none (an event it lacks is
		// ignored, as the game does). `owner` is the script that holds it.
		const pex::Function* FindEvent(const ScriptInstance& object, std::string_view name,
		                               const pex::Script*& owner) const;

		// The value a variable of `type` starts with.
		static ScriptValue Default(const std::string& type);
		// As reports show it: 12, 0.5000, true, "text", None, an actor's name, [Script], [1, 2].
		static std::string Show(const ScriptValue& value);
		// As compiled code converts it (cast): to Int, Float, Bool, String, an object type or an array.
		ScriptValue Cast(const ScriptValue& value, const std::string& type) const;

	private:
		struct Frame;
		class Runner;

		VirtualMachine& _vm;
		std::uint64_t _budget;
		std::vector<std::unique_ptr<ScriptInstance>> _objects;
	};
} // namespace sim::vm
