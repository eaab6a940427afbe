/*
 * Runs the compiled code of loaded scripts, one instruction at a time, on values that carry their
 * own kind. The constructor builds one object per script that needs one; Run then makes a fresh
 * Runner, whose Call sets up a frame and whose Execute steps through the code, coming back to Call
 * through Enter for nested script functions and going out through Invoke for global natives.
 * Script mistakes print a line and the run goes on with a substitute value, while a spent
 * instruction budget or too deep a nesting throws Stop, which Run turns into an outcome. Variables
 * live in the script objects, so what one run writes there is seen by the next.
 */
#include "ScriptInterpreter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Actors.h"
#include "Output.h"
#include "ScriptCall.h"
#include "ScriptDeclarations.h"

namespace sim::vm
{
	using Kind = ScriptValue::Kind;

	// Each of these makers sets the kind and the one field that belongs to it. Readers must look
	// at `kind` first, since the other fields say nothing about the value.
	ScriptValue ScriptValue::Int(std::int32_t v)
	{
		ScriptValue value;
		value.kind = Kind::Int;
		value.i = v;
		return value;
	}

	ScriptValue ScriptValue::Float(float v)
	{
		ScriptValue value;
		value.kind = Kind::Float;
		value.f = v;
		return value;
	}

	ScriptValue ScriptValue::Bool(bool v)
	{
		ScriptValue value;
		value.kind = Kind::Bool;
		value.b = v;
		return value;
	}

	ScriptValue ScriptValue::String(std::string v)
	{
		ScriptValue value;
		value.kind = Kind::String;
		value.s = std::move(v);
		return value;
	}

	// None has three forms: the kind None itself, an object with neither an actor nor a script
	// instance, and an array without storage. An Int 0, an empty String and an array of no
	// elements are not None.
	bool ScriptValue::IsNone() const
	{
		return kind == Kind::None || (kind == Kind::Object && actor == nullptr && instance == nullptr) ||
		       (kind == Kind::Array && array == nullptr);
	}

	namespace
	{
		// What a declared type is, as compiled code writes it (letter case aside).
		Kind KindOfType(const std::string& type)
		{
			// Without this test "Int[]" would match no basic name and fall through to Object.
			if (type.ends_with("[]"))
			{
				return Kind::Array;
			}
			constexpr std::pair<const char*, Kind> kBasic[] = {
			    {"None", Kind::None}, {"Int", Kind::Int},       {"Float", Kind::Float},
			    {"Bool", Kind::Bool}, {"String", Kind::String},
			};
			for (const auto& [name, kind] : kBasic)
			{
				if (SameScriptName(type, name))
				{
					return kind;
				}
			}
			// Whatever is neither an array nor a basic name counts as an object type, Actor and
			// script names alike; no check is made here that such a script exists.
			return Kind::Object;
		}

		std::string Lower(std::string_view text)
		{
			std::string lower(text);
			for (char& c : lower)
			{
				// std::tolower is undefined for negative values other than EOF, so a char above
				// 127 has to pass through unsigned char first.
				c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
			return lower;
		}

		// The game's strings are pooled without letter case, so they compare without it.
		int CompareNoCase(std::string_view a, std::string_view b)
		{
			const std::string la = Lower(a);
			const std::string lb = Lower(b);
			return la < lb ? -1 : la > lb ? 1 : 0;
		}

		// A float as the game's cast to String writes it: six decimals.
		std::string FloatText(float value)
		{
			// The longest finite float takes 47 characters (a sign, 39 digits, the point and six
			// decimals), so 64 leave room for the terminator too.
			char text[64];
			std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
			return text;
		}

		// Converting a floating value outside the Int range is undefined in C++, so NaN and both
		// ends are settled before the cast. 3000000000.0 gives 2147483647 and -2.9 gives -2. The
		// parameter is a double because a float cannot hold 2147483647 exactly.
		std::int32_t ClampToInt(double value)
		{
			if (std::isnan(value))
			{
				return 0;
			}
			if (value >= 2147483647.0)
			{
				return std::numeric_limits<std::int32_t>::max();
			}
			if (value <= -2147483648.0)
			{
				return std::numeric_limits<std::int32_t>::min();
			}
			return static_cast<std::int32_t>(value); // truncates toward zero, as the game's cast
		}

		// The leading number of a text (blanks before it skipped); 0 when it starts with none.
		std::int32_t LeadingInt(std::string_view text)
		{
			while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
			{
				text.remove_prefix(1);
			}
			// Parsed in 64 bits so that a number only somewhat too large still parses and is then
			// clamped: "3000000000" gives 2147483647, "12abc" gives 12. std::from_chars takes no
			// leading plus, so "+5" gives 0.
			std::int64_t value = 0;
			const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
			if (result.ec == std::errc::result_out_of_range)
			{
				// Beyond even 64 bits from_chars leaves `value` untouched, so the sign is taken
				// from the text. It cannot be empty here, as an empty text is reported as invalid
				// and not as out of range.
				return text.front() == '-' ? std::numeric_limits<std::int32_t>::min()
				                           : std::numeric_limits<std::int32_t>::max();
			}
			return result.ec == std::errc() ? ClampToInt(static_cast<double>(value)) : 0;
		}

		float LeadingFloat(std::string_view text)
		{
			while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
			{
				text.remove_prefix(1);
			}
			float value = 0.0f;
			const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
			// from_chars also accepts "inf" and "nan", which the isfinite test turns into 0; a
			// number beyond the float range, such as "1e99", gives 0 as well. "1.5kg" gives 1.5.
			return result.ec == std::errc() && std::isfinite(value) ? value : 0.0f;
		}

		// Truth as Not, the conditional jumps and casts to Bool see it. An array of no elements is
		// false just as a None array is, and a String is judged by its length alone, so "0" and
		// "False" are true.
		bool AsBool(const ScriptValue& value)
		{
			switch (value.kind)
			{
				case Kind::None:
					return false;
				case Kind::Int:
					return value.i != 0;
				case Kind::Float:
					return value.f != 0.0f;
				case Kind::Bool:
					return value.b;
				case Kind::String:
					return !value.s.empty();
				case Kind::Object:
					return !value.IsNone();
				case Kind::Array:
					return value.array != nullptr && !value.array->elements.empty();
			}
			return false;
		}

		// None, objects and arrays count as 0, so the integer opcodes need no check of their
		// operands' kinds. Floats are clamped, not wrapped.
		std::int32_t AsInt(const ScriptValue& value)
		{
			switch (value.kind)
			{
				case Kind::Int:
					return value.i;
				case Kind::Float:
					return ClampToInt(value.f);
				case Kind::Bool:
					return value.b ? 1 : 0;
				case Kind::String:
					return LeadingInt(value.s);
				default:
					return 0;
			}
		}

		// An Int above 16777216 may lose its last digits here: 16777217 becomes 16777216.0. Equal
		// and Order therefore go through this only when at least one side is a Float.
		float AsFloat(const ScriptValue& value)
		{
			switch (value.kind)
			{
				case Kind::Int:
					return static_cast<float>(value.i);
				case Kind::Float:
					return value.f;
				case Kind::Bool:
					return value.b ? 1.0f : 0.0f;
				case Kind::String:
					return LeadingFloat(value.s);
				default:
					return 0.0f;
			}
		}

		// The text used by StrCat, by casts to String and by Order for what is not a number. It
		// differs from Show, which serves the reports: here a Bool is "True", a String has no
		// quotes, and an actor stands in brackets.
		std::string AsString(const ScriptValue& value)
		{
			switch (value.kind)
			{
				case Kind::None:
					return "None";
				case Kind::Int:
					return std::to_string(value.i);
				case Kind::Float:
					return FloatText(value.f);
				case Kind::Bool:
					return value.b ? "True" : "False";
				case Kind::String:
					return value.s;
				case Kind::Object:
					if (value.actor != nullptr)
					{
						return "[Actor " + value.actor->actor->name() + "]";
					}
					return value.instance != nullptr ? "[" + value.instance->script->name + "]" : "None";
				case Kind::Array:
				{
					if (value.array == nullptr)
					{
						return "None";
					}
					std::string text = "[";
					for (std::size_t i = 0; i < value.array->elements.size(); ++i)
					{
						// Elements are turned into text by the same rules, so an array of 1 and 2
						// reads [1, 2] and Float elements carry six decimals.
						text += (i == 0 ? "" : ", ") + AsString(value.array->elements[i]);
					}
					return text + "]";
				}
			}
			return "";
		}

		bool IsNumber(const ScriptValue& value)
		{
			return value.kind == Kind::Int || value.kind == Kind::Float;
		}

		// Equality as cmp_eq and Find see it: numbers by value, strings without letter case, objects
		// and arrays by identity, None equal to every None.
		bool Equal(const ScriptValue& a, const ScriptValue& b)
		{
			if (IsNumber(a) && IsNumber(b))
			{
				// Two Ints are compared as Ints to keep every digit; a mixed pair is compared as
				// floats, so 1 equals 1.0.
				return a.kind == Kind::Int && b.kind == Kind::Int ? a.i == b.i : AsFloat(a) == AsFloat(b);
			}
			// Comes before the test of kinds because None may be held as different kinds: a None
			// object equals a None array. An empty String is not None, so it differs from all of
			// these.
			if (a.IsNone() || b.IsNone())
			{
				return a.IsNone() && b.IsNone();
			}
			if (a.kind != b.kind)
			{
				return false;
			}
			switch (a.kind)
			{
				case Kind::Bool:
					return a.b == b.b;
				case Kind::String:
					return CompareNoCase(a.s, b.s) == 0;
				case Kind::Object:
					return a.actor == b.actor && a.instance == b.instance;
				case Kind::Array:
					return a.array == b.array;
				default:
					return false;
			}
		}

		// -1, 0 or 1 for the ordering opcodes: numbers by value, anything else as text without case.
		int Order(const ScriptValue& a, const ScriptValue& b)
		{
			if (IsNumber(a) && IsNumber(b))
			{
				if (a.kind == Kind::Int && b.kind == Kind::Int)
				{
					return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
				}
				const float x = AsFloat(a);
				const float y = AsFloat(b);
				return x < y ? -1 : x > y ? 1 : 0;
			}
			// One side that is no number is enough to make this a comparison of text: the String
			// "10" sorts before the Int 9, because '1' comes before '9'.
			return CompareNoCase(AsString(a), AsString(b));
		}

		// Keeps the low 32 bits, which gives Int arithmetic its wrap-around without signed
		// overflow. 2147483647 + 1 is 2147483648 in 64 bits and comes out as -2147483648.
		std::int32_t Wrap(std::int64_t value)
		{
			return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
		}

		// A literal operand as a value.
		ScriptValue Literal(const pex::Value& value)
		{
			switch (value.kind)
			{
				case pex::ValueKind::Int:
					return ScriptValue::Int(value.integer);
				case pex::ValueKind::Float:
					return ScriptValue::Float(value.number);
				case pex::ValueKind::Bool:
					return ScriptValue::Bool(value.boolean);
				case pex::ValueKind::String:
					return ScriptValue::String(value.text);
				// An identifier is no literal and comes out as None, so operands that may name a
				// variable have to go through Read instead.
				default:
					return {};
			}
		}

		// A whole call stopped: a runaway loop or recursion.
		struct Stop
		{
			std::string why;
		};

		// A value kept in a place of `type`: an Int where a Float is declared becomes one, None takes
		// the type's None.
		ScriptValue Coerce(ScriptValue value, const std::string& type)
		{
			const Kind kind = KindOfType(type);
			if (kind == Kind::Float && value.kind == Kind::Int)
			{
				return ScriptValue::Float(static_cast<float>(value.i));
			}
			if (kind == Kind::Int && value.kind == Kind::Float)
			{
				// Storing a Float in an Int place truncates as a cast does, so 2.9 is kept as 2.
				return ScriptValue::Int(ClampToInt(value.f));
			}
			if (value.kind == Kind::None && kind != Kind::None)
			{
				return ScriptInterpreter::Default(type);
			}
			// Other mismatches, such as a String in an Int place, are kept as they are; the As
			// functions convert them when an opcode reads them.
			return value;
		}

		// A script goes without an object only when it has the hidden flag, declares no variables
		// and has no function with code of its own. A script without functions counts as natives
		// only, because all_of is true for an empty list.
		bool NeedsObject(const pex::Script& script)
		{
			const bool nativesOnly = std::ranges::all_of(script.functions, &pex::Function::isNative);
			return (script.userFlags & pex::kHiddenFlag) == 0 || !nativesOnly || !script.variables.empty();
		}
	} // namespace

	// The state of one function call. It owns the values but only borrows the script, the function
	// and the names and types, so the loaded scripts must stay in place while it runs. `locals` is
	// filled before the first instruction and does not grow afterwards, which keeps the pointers
	// that Find returns valid.
	struct ScriptInterpreter::Frame
	{
		const pex::Script* script; // the script whose code runs (for Parent. calls and errors)
		const pex::Function* function;
		ScriptInstance* self;
		struct Local
		{
			const std::string* name;
			const std::string* type;
			ScriptValue value;
		};
		std::vector<Local> locals; // the parameters, then the locals
		std::size_t pc = 0;
	};

	// One top-level call: its count of instructions and its depth.
	class ScriptInterpreter::Runner
	{
	public:
		// Run makes a new one for each top-level call, so the budget and the depth start from zero
		// there and are shared by all calls nested inside it.
		explicit Runner(ScriptInterpreter& interpreter) : _in(interpreter) {}

		std::uint64_t instructions() const { return _instructions; }

		// Binds the arguments, runs the code and fits the result to the declared return type.
		// Missing arguments take their type's default and surplus ones are ignored; calls made by
		// scripts have had their count checked in Enter already. A function that ends without a
		// Return yields its return type's default, through the final Coerce.
		ScriptValue Call(const pex::Script& script, const pex::Function& function, ScriptInstance* self,
		                 std::vector<ScriptValue> args)
		{
			if (_depth >= kMaxDepth)
			{
				throw Stop{"calls nested more than " + std::to_string(kMaxDepth) + " deep, at " +
				           script.name + "." + function.name + " (runaway recursion?)"};
			}
			Frame frame{&script, &function, self, {}};
			for (std::size_t i = 0; i < function.params.size(); ++i)
			{
				const pex::Parameter& param = function.params[i];
				frame.locals.push_back(
				    {&param.name, &param.type,
				     i < args.size() ? Coerce(std::move(args[i]), param.type) : Default(param.type)});
			}
			for (const pex::Parameter& local : function.locals)
			{
				frame.locals.push_back({&local.name, &local.type, Default(local.type)});
			}
			// When Stop is thrown inside Execute the decrement is skipped. That has no effect,
			// since Run ends the whole call then and the count goes away with this Runner.
			++_depth;
			ScriptValue result = Execute(frame);
			--_depth;
			return Coerce(std::move(result), function.returnType);
		}

	private:
		// --- places and values ---

		void Error(const Frame& frame, const std::string& message) const
		{
			const auto& code = frame.function->code;
			const unsigned line = code.empty() ? 0 : code[std::min(frame.pc, code.size() - 1)].line;
			PrintLine("script error: %s, in %s.%s (%s, line %u)", message.c_str(), frame.script->name.c_str(),
			          frame.function->name.c_str(), frame.script->sourceFileName.c_str(), line);
		}

		// Where a named value is stored, with the type declared for it so that Write can coerce.
		// Both pointers are null when the name was not found.
		struct Place
		{
			ScriptValue* value = nullptr;
			const std::string* type = nullptr;
		};

		// A name as the game's VM finds it: a parameter or local, then a variable of self's object
		// (its parents' too).
		static Place Find(Frame& frame, const std::string& name)
		{
			for (Frame::Local& local : frame.locals)
			{
				if (SameScriptName(*local.name, name))
				{
					return {&local.value, local.type};
				}
			}
			if (frame.self != nullptr)
			{
				// The constructor adds a script's own variables before those of its parents, so
				// with equal names the derived script's variable is found first.
				for (ScriptInstance::Slot& slot : frame.self->variables)
				{
					if (SameScriptName(slot.declaration->name, name))
					{
						return {&slot.value, &slot.declaration->type};
					}
				}
			}
			return {};
		}

		// Gives a copy of an operand's value. A copied array still shares its storage with the
		// original, which is why the array opcodes can change elements through what they read
		// here. An unknown name is reported and read as None.
		ScriptValue Read(Frame& frame, const pex::Value& operand) const
		{
			if (operand.kind != pex::ValueKind::Identifier)
			{
				return Literal(operand);
			}
			// Tested before Find, so a local or variable called self cannot hide the object. In a
			// global function there is no object and self is None.
			if (SameScriptName(operand.text, "self"))
			{
				ScriptValue self;
				self.kind = frame.self == nullptr ? Kind::None : Kind::Object;
				self.instance = frame.self;
				return self;
			}
			if (SameScriptName(operand.text, "::State"))
			{
				return ScriptValue::String(""); // scripts here have the default state only
			}
			const Place place = Find(frame, operand.text);
			if (place.value == nullptr)
			{
				Error(frame, "unknown name " + operand.text);
				return {};
			}
			return *place.value;
		}

		// Stores a result in a variable, coerced to its declared type. The callers pass {} after a
		// failed operation, which leaves the variable with the default of its type. The place is
		// looked up only after the value is complete, so a nested call has finished by then.
		void Write(Frame& frame, const pex::Value& target, ScriptValue value) const
		{
			const Place place =
			    target.kind == pex::ValueKind::Identifier ? Find(frame, target.text) : Place{};
			if (place.value == nullptr)
			{
				Error(frame, "the result cannot be kept: " + (target.kind == pex::ValueKind::Identifier
				                                                  ? "unknown name " + target.text
				                                                  : std::string("not a variable")));
				return;
			}
			*place.value = Coerce(std::move(value), *place.type);
		}

		// Returns a reference, either into the declarations or to the static text, so it stays
		// valid while the value itself is overwritten. A target without a type gives "None", for
		// which Cast leaves the value unchanged.
		const std::string& TypeOf(Frame& frame, const pex::Value& target) const
		{
			static const std::string none = "None";
			const Place place =
			    target.kind == pex::ValueKind::Identifier ? Find(frame, target.text) : Place{};
			return place.type == nullptr ? none : *place.type;
		}

		// --- calls ---

		std::vector<ScriptValue> Arguments(Frame& frame, const pex::Instruction& instruction) const
		{
			std::vector<ScriptValue> args;
			// The fixed operands (names, object, result) come first; everything after them is an
			// argument, read in order. For a callmethod with three fixed operands and five in all,
			// operands 3 and 4 are the arguments.
			for (std::size_t i = pex::FixedOperandCount(instruction.op); i < instruction.args.size(); ++i)
			{
				args.push_back(Read(frame, instruction.args[i]));
			}
			return args;
		}

		// A function of `script` or of a script it extends, derived before base.
		const pex::Function* FindFunction(const pex::Script* script, std::string_view name,
		                                  const pex::Script*& owner) const
		{
			// The limit of 64 levels ends the search when scripts extend each other in a circle.
			// `owner` is set only on a match, and it matters because a later Parent call starts
			// from the owner's parent, not from the object's own script.
			for (int depth = 0; script != nullptr && depth < 64; ++depth)
			{
				for (const pex::Function& function : script->functions)
				{
					if (SameScriptName(function.name, name))
					{
						owner = script;
						return &function;
					}
				}
				script = script->parent.empty() ? nullptr : _in._vm.FindScript(script->parent);
			}
			return nullptr;
		}

		// A function found for a call: code runs here, a global native through the game's call.
		ScriptValue Enter(Frame& frame, const pex::Script& owner, const pex::Function& function,
		                  ScriptInstance* self, std::vector<ScriptValue> args)
		{
			const std::string shown = owner.name + "." + function.name;
			// This has to come before CallNative, which uses each argument's position as an index
			// into the native's parameter types.
			if (args.size() != function.params.size())
			{
				Error(frame, shown + " takes " + std::to_string(function.params.size()) +
				                 " arguments, given " + std::to_string(args.size()));
				return Default(function.returnType);
			}
			if (!function.isNative)
			{
				// A global function gets no self, even when it was called through an object, so
				// the object's variables are out of its reach.
				return Call(owner, function, function.isGlobal ? nullptr : self, std::move(args));
			}
			if (!function.isGlobal)
			{
				Error(frame,
				      "the native " + shown +
				          " is a member function, which the simulator's objects of scripts do not have");
				return Default(function.returnType);
			}
			const Binding* binding = _in._vm.FindBinding(owner.name, function.name);
			// Only a native that matches its declaration is called: the number of arguments was
			// checked against the declaration, and CallNative relies on the binding having the
			// same parameters.
			if (binding == nullptr || binding->declared != Declared::AsDeclared)
			{
				Error(frame, "the VM has no native bound for " + DeclarationText(owner, function));
				return Default(function.returnType);
			}
			return CallNative(frame, *binding, function, args);
		}

		// As the `script` command calls a native: the arguments in a frame of the game's layout.
		ScriptValue CallNative(Frame& frame, const Binding& binding, const pex::Function& function,
		                       const std::vector<ScriptValue>& args) const
		{
			std::vector<Argument> arguments;
			for (std::size_t i = 0; i < args.size(); ++i)
			{
				Argument arg;
				arg.type = binding.paramTypes[i];
				switch (arg.type)
				{
					case TypeCode::kString:
						arg.text = AsString(args[i]);
						break;
					case TypeCode::kInt:
						arg.value.i = AsInt(args[i]);
						break;
					case TypeCode::kFloat:
						arg.value.f = AsFloat(args[i]);
						break;
					case TypeCode::kBool:
						arg.value.b = AsBool(args[i]) ? 1 : 0;
						break;
					// What is left are object types, and a native can be given only an actor: an
					// argument that is a script instance, or None, is passed as None.
					default:
						arg.actor = args[i].actor == nullptr ? nullptr : args[i].actor->actor;
						break;
				}
				arguments.push_back(std::move(arg));
			}
			const CallOutcome outcome = Invoke(_in._vm, binding, arguments, false);
			const std::string failure = CallFailure(outcome);
			if (!failure.empty())
			{
				// The failure text begins with its own separator, as in ": Call answered false",
				// so it follows the name directly. The script goes on with the default of the
				// return type.
				Error(frame, "the native " + binding.className + "." + binding.name + failure);
				return Default(function.returnType);
			}
			switch (outcome.type)
			{
				case TypeCode::kNone:
					return Default(function.returnType);
				case TypeCode::kString:
					return ScriptValue::String(outcome.text);
				case TypeCode::kInt:
					return ScriptValue::Int(outcome.value.i);
				case TypeCode::kFloat:
					return ScriptValue::Float(outcome.value.f);
				case TypeCode::kBool:
					return ScriptValue::Bool(outcome.value.b != 0);
				default:
					break;
			}
			// The native reports a plain actor, while script values hold the VM's script object
			// for it, so it is looked up again. A result without an actor becomes a None object.
			ScriptValue object;
			object.kind = Kind::Object;
			object.actor = outcome.actor == nullptr ? nullptr : _in._vm.ObjectOf(*outcome.actor);
			return object;
		}

		// --- properties ---

		ScriptValue* PropertyOf(Frame& frame, const pex::Value& name, const ScriptValue& object) const
		{
			if (object.instance == nullptr)
			{
				Error(frame, "cannot reach the property " + name.text + " of " +
				                 (object.IsNone() ? std::string("a None object") : AsString(object)));
				return nullptr;
			}
			// An auto property keeps its value in its backing variable, which the object holds.
			for (const pex::Script* script = object.instance->script; script != nullptr;
			     script = script->parent.empty() ? nullptr : _in._vm.FindScript(script->parent))
			{
				for (const pex::Property& property : script->properties)
				{
					if (SameScriptName(property.name, name.text))
					{
						// The object's slots include those of its parents, so the variable of a
						// property declared in a base script is found here as well.
						for (ScriptInstance::Slot& slot : object.instance->variables)
						{
							if (SameScriptName(slot.declaration->name, property.autoVariable))
							{
								return &slot.value;
							}
						}
					}
				}
			}
			Error(frame, object.instance->script->name + " has no property " + name.text);
			return nullptr;
		}

		// --- arrays ---

		ScriptArray* ArrayOf(Frame& frame, const ScriptValue& value, const char* what) const
		{
			if (value.kind == Kind::Array && value.array != nullptr)
			{
				return value.array.get();
			}
			Error(frame, std::string("cannot ") + what + " a None array");
			return nullptr;
		}

		// --- the loop ---

		ScriptValue Execute(Frame& frame)
		{
			const std::vector<pex::Instruction>& code = frame.function->code;
			while (frame.pc < code.size())
			{
				// Counted over all nested calls of the run. With a budget of 1000 the thousandth
				// instruction still runs and the next one throws.
				if (++_instructions > _in._budget)
				{
					throw Stop{"the instruction budget of " + std::to_string(_in._budget) + " ran out in " +
					           frame.script->name + "." + frame.function->name + " (line " +
					           std::to_string(code[frame.pc].line) + "; a runaway loop?)"};
				}
				const pex::Instruction& in = code[frame.pc];
				const auto& a = in.args;
				// Kept apart from `pc` so that errors raised while the instruction runs, nested
				// calls included, still name its line.
				std::size_t next = frame.pc + 1;
				switch (in.op)
				{
					case pex::Opcode::Nop:
						break;
					case pex::Opcode::IAdd:
						// Ints are added, subtracted and multiplied in 64 bits, where two 32-bit
						// operands cannot overflow, and Wrap then cuts the result down.
						Write(frame, a[0],
						      ScriptValue::Int(
						          Wrap(std::int64_t{AsInt(Read(frame, a[1]))} + AsInt(Read(frame, a[2])))));
						break;
					case pex::Opcode::ISub:
						Write(frame, a[0],
						      ScriptValue::Int(
						          Wrap(std::int64_t{AsInt(Read(frame, a[1]))} - AsInt(Read(frame, a[2])))));
						break;
					case pex::Opcode::IMul:
						Write(frame, a[0],
						      ScriptValue::Int(
						          Wrap(std::int64_t{AsInt(Read(frame, a[1]))} * AsInt(Read(frame, a[2])))));
						break;
					case pex::Opcode::IDiv:
					case pex::Opcode::IMod:
					{
						// The quotient is cut toward zero and the remainder takes the sign of the
						// first operand: -7 / 3 is -2 and -7 % 3 is -1.
						const std::int64_t x = AsInt(Read(frame, a[1]));
						const std::int64_t y = AsInt(Read(frame, a[2]));
						if (y == 0)
						{
							Error(frame, "division by zero");
							Write(frame, a[0], ScriptValue::Int(0));
							break;
						}
						// In 64 bits the one overflow, the lowest Int by -1, wraps back to itself.
						Write(frame, a[0],
						      ScriptValue::Int(Wrap(in.op == pex::Opcode::IDiv ? x / y : x % y)));
						break;
					}
					case pex::Opcode::FAdd:
						Write(frame, a[0],
						      ScriptValue::Float(AsFloat(Read(frame, a[1])) + AsFloat(Read(frame, a[2]))));
						break;
					case pex::Opcode::FSub:
						Write(frame, a[0],
						      ScriptValue::Float(AsFloat(Read(frame, a[1])) - AsFloat(Read(frame, a[2]))));
						break;
					case pex::Opcode::FMul:
						Write(frame, a[0],
						      ScriptValue::Float(AsFloat(Read(frame, a[1])) * AsFloat(Read(frame, a[2]))));
						break;
					case pex::Opcode::FDiv:
					{
						const float y = AsFloat(Read(frame, a[2]));
						// Negative zero compares equal to 0.0 and is caught here too, so a
						// division by zero yields 0 and an error line rather than an infinity.
						if (y == 0.0f)
						{
							Error(frame, "division by zero");
							Write(frame, a[0], ScriptValue::Float(0.0f));
							break;
						}
						Write(frame, a[0], ScriptValue::Float(AsFloat(Read(frame, a[1])) / y));
						break;
					}
					case pex::Opcode::Not:
						Write(frame, a[0], ScriptValue::Bool(!AsBool(Read(frame, a[1]))));
						break;
					case pex::Opcode::INeg:
						// The lowest Int has no positive counterpart: -2147483648 negated is
						// 2147483648, which wraps back to -2147483648.
						Write(frame, a[0], ScriptValue::Int(Wrap(-std::int64_t{AsInt(Read(frame, a[1]))})));
						break;
					case pex::Opcode::FNeg:
						Write(frame, a[0], ScriptValue::Float(-AsFloat(Read(frame, a[1]))));
						break;
					case pex::Opcode::Assign:
						Write(frame, a[0], Read(frame, a[1]));
						break;
					case pex::Opcode::Cast:
						// The target's declared type decides what the cast makes; the instruction
						// itself names no type.
						Write(frame, a[0], _in.Cast(Read(frame, a[1]), TypeOf(frame, a[0])));
						break;
					case pex::Opcode::CmpEq:
						Write(frame, a[0], ScriptValue::Bool(Equal(Read(frame, a[1]), Read(frame, a[2]))));
						break;
					case pex::Opcode::CmpLt:
						Write(frame, a[0],
						      ScriptValue::Bool(Order(Read(frame, a[1]), Read(frame, a[2])) < 0));
						break;
					case pex::Opcode::CmpLte:
						Write(frame, a[0],
						      ScriptValue::Bool(Order(Read(frame, a[1]), Read(frame, a[2])) <= 0));
						break;
					case pex::Opcode::CmpGt:
						Write(frame, a[0],
						      ScriptValue::Bool(Order(Read(frame, a[1]), Read(frame, a[2])) > 0));
						break;
					case pex::Opcode::CmpGte:
						Write(frame, a[0],
						      ScriptValue::Bool(Order(Read(frame, a[1]), Read(frame, a[2])) >= 0));
						break;
					case pex::Opcode::Jmp:
						// The offset counts from the jump itself, not from the instruction after
						// it. A negative one becomes a huge unsigned number, and the sum wraps
						// round to the right index: at 10 an offset of -3 gives 7.
						next = frame.pc +
						       static_cast<std::size_t>(static_cast<std::int64_t>(AsInt(Literal(a[0]))));
						break;
					case pex::Opcode::JmpT:
					case pex::Opcode::JmpF:
						// One comparison serves both opcodes: JmpT jumps when the condition is
						// true, JmpF when it is false.
						if (AsBool(Read(frame, a[0])) == (in.op == pex::Opcode::JmpT))
						{
							next = frame.pc +
							       static_cast<std::size_t>(static_cast<std::int64_t>(AsInt(Literal(a[1]))));
						}
						break;
					case pex::Opcode::CallMethod:
					{
						const ScriptValue object = Read(frame, a[1]);
						// The arguments are read before the object is checked, so an unknown name
						// among them is reported even when the call itself cannot be made.
						std::vector<ScriptValue> args = Arguments(frame, in);
						if (object.instance == nullptr)
						{
							Error(frame,
							      "cannot call " + a[0].text + " on " +
							          (object.IsNone() ? std::string("a None object") : AsString(object)));
							Write(frame, a[2], {});
							break;
						}
						const pex::Script* owner = nullptr;
						// The search starts at the script of the object, not at the script whose
						// code is running, so a function overridden in a derived script is the one
						// that runs.
						const pex::Function* function =
						    FindFunction(object.instance->script, a[0].text, owner);
						if (function == nullptr)
						{
							Error(frame, object.instance->script->name + " has no function " + a[0].text);
							Write(frame, a[2], {});
							break;
						}
						Write(frame, a[2], Enter(frame, *owner, *function, object.instance, std::move(args)));
						break;
					}
					case pex::Opcode::CallParent:
					{
						std::vector<ScriptValue> args = Arguments(frame, in);
						// Starts from the parent of the script that holds the running code.
						// Starting from the object's script would make an inherited function that
						// calls its parent find itself again.
						const pex::Script* parent =
						    frame.script->parent.empty() ? nullptr : _in._vm.FindScript(frame.script->parent);
						const pex::Script* owner = nullptr;
						const pex::Function* function =
						    parent == nullptr ? nullptr : FindFunction(parent, a[0].text, owner);
						if (function == nullptr)
						{
							Error(frame,
							      "the parent of " + frame.script->name + " has no function " + a[0].text);
							Write(frame, a[1], {});
							break;
						}
						// Self stays the same object, so the parent's code works on the same
						// variables.
						Write(frame, a[1], Enter(frame, *owner, *function, frame.self, std::move(args)));
						break;
					}
					case pex::Opcode::CallStatic:
					{
						std::vector<ScriptValue> args = Arguments(frame, in);
						const pex::Script* script = _in._vm.FindScript(a[0].text);
						const pex::Script* owner = nullptr;
						const pex::Function* function =
						    script == nullptr ? nullptr : FindFunction(script, a[1].text, owner);
						// A member function found by name is refused as well, since a static call
						// has no object to give it.
						if (function == nullptr || !function->isGlobal)
						{
							Error(frame, script == nullptr
							                 ? "no script " + a[0].text + " is loaded"
							                 : script->name + " has no global function " + a[1].text);
							Write(frame, a[2], {});
							break;
						}
						Write(frame, a[2], Enter(frame, *owner, *function, nullptr, std::move(args)));
						break;
					}
					case pex::Opcode::Return:
						// Leaves at once; Call fits the value to the declared return type.
						return Read(frame, a[0]);
					case pex::Opcode::StrCat:
						// Both sides are turned into text first: "x" and the Float 1.5 join to
						// "x1.500000", and None adds "None".
						Write(frame, a[0],
						      ScriptValue::String(AsString(Read(frame, a[1])) + AsString(Read(frame, a[2]))));
						break;
					case pex::Opcode::PropGet:
						if (const ScriptValue* value = PropertyOf(frame, a[0], Read(frame, a[1])))
						{
							Write(frame, a[2], *value);
						}
						else
						{
							Write(frame, a[2], {});
						}
						break;
					case pex::Opcode::PropSet:
						if (ScriptValue* value = PropertyOf(frame, a[0], Read(frame, a[1])))
						{
							*value = Read(frame, a[2]);
						}
						break;
					case pex::Opcode::ArrayCreate:
					{
						const std::string& type = TypeOf(frame, a[0]);
						const std::int32_t size = AsInt(Read(frame, a[1]));
						if (size < 1 || size > 128)
						{
							Error(frame, "an array's size is 1 to 128, not " + std::to_string(size));
							Write(frame, a[0], {});
							break;
						}
						ScriptValue array;
						array.kind = Kind::Array;
						array.array = std::make_shared<ScriptArray>();
						// The element type is the target's type without its last two characters,
						// the brackets: "Int[]" gives "Int". It is kept with the array so that
						// later reads and writes can use the right default and coercion.
						array.array->elementType = type.substr(0, type.size() - 2);
						array.array->elements.assign(static_cast<std::size_t>(size),
						                             Default(array.array->elementType));
						Write(frame, a[0], std::move(array));
						break;
					}
					case pex::Opcode::ArrayLength:
					{
						// The length of None is 0.
						const ScriptValue array = Read(frame, a[1]);
						Write(frame, a[0],
						      ScriptValue::Int(array.array == nullptr ? 0
						                                              : static_cast<std::int32_t>(
						                                                    array.array->elements.size())));
						break;
					}
					case pex::Opcode::ArrayGetElement:
					{
						const ScriptValue array = Read(frame, a[1]);
						const std::int32_t index = AsInt(Read(frame, a[2]));
						ScriptArray* elements = ArrayOf(frame, array, "read an element of");
						if (elements == nullptr)
						{
							Write(frame, a[0], {});
							break;
						}
						if (index < 0 || static_cast<std::size_t>(index) >= elements->elements.size())
						{
							Error(frame, OutOfRange(index, *elements));
							// An index out of range is no reason to stop the run: the target gets
							// the default of the element type.
							Write(frame, a[0], Default(elements->elementType));
							break;
						}
						Write(frame, a[0], elements->elements[static_cast<std::size_t>(index)]);
						break;
					}
					case pex::Opcode::ArraySetElement:
					{
						// `array` is a copy, but it shares its storage with the variable, so the
						// element set below is seen by everything that holds this array.
						const ScriptValue array = Read(frame, a[0]);
						const std::int32_t index = AsInt(Read(frame, a[1]));
						ScriptArray* elements = ArrayOf(frame, array, "set an element of");
						if (elements == nullptr)
						{
							break;
						}
						if (index < 0 || static_cast<std::size_t>(index) >= elements->elements.size())
						{
							Error(frame, OutOfRange(index, *elements));
							break;
						}
						// Coerced to the element type, not to a variable's type: an Int 3 put into
						// a Float[] is stored as 3.0.
						elements->elements[static_cast<std::size_t>(index)] =
						    Coerce(Read(frame, a[2]), elements->elementType);
						break;
					}
					case pex::Opcode::ArrayFindElement:
					case pex::Opcode::ArrayRFindElement:
					{
						const ScriptValue array = Read(frame, a[0]);
						const ScriptValue value = Read(frame, a[2]);
						const std::int32_t start = AsInt(Read(frame, a[3]));
						ScriptArray* elements = ArrayOf(frame, array, "search");
						// -1 stands both for "not found" and for a None array; only the latter
						// prints an error.
						Write(frame, a[1],
						      ScriptValue::Int(elements == nullptr
						                           ? -1
						                           : Search(*elements, value, start,
						                                    in.op == pex::Opcode::ArrayFindElement)));
						break;
					}
				}
				// An index equal to the size is allowed and ends the function like running off its
				// end. A jump to before the start has wrapped to a huge number and is caught by
				// the same test.
				if (next > code.size())
				{
					Error(frame, "a jump leaves the function");
					return {};
				}
				frame.pc = next;
			}
			return {};
		}

		static std::string OutOfRange(std::int32_t index, const ScriptArray& array)
		{
			return "array index " + std::to_string(index) + " is out of range (the array has " +
			       std::to_string(array.elements.size()) + " elements)";
		}

		// Find from `start` forward; RFind from `start` back, a negative start (or one past the end)
		// meaning the last element.
		static std::int32_t Search(const ScriptArray& array, const ScriptValue& value, std::int32_t start,
		                           bool forward)
		{
			const auto size = static_cast<std::int32_t>(array.elements.size());
			if (forward)
			{
				// A negative start is raised to 0, and one at or past the end finds nothing.
				for (std::int32_t i = std::max(start, 0); i < size; ++i)
				{
					if (Equal(array.elements[static_cast<std::size_t>(i)], value))
					{
						return i;
					}
				}
				return -1;
			}
			// In an array of 5 elements a start of -1 or 9 begins at index 4, a start of 2 at
			// index 2. For an empty array `i` begins at -1 and the loop does not run.
			for (std::int32_t i = start < 0 || start >= size ? size - 1 : start; i >= 0; --i)
			{
				if (Equal(array.elements[static_cast<std::size_t>(i)], value))
				{
					return i;
				}
			}
			return -1;
		}

		ScriptInterpreter& _in;
		std::uint64_t _instructions = 0;
		std::size_t _depth = 0;
	};

	// Builds the script objects. Each keeps pointers to its script and to the variable
	// declarations, so the VM's scripts must stay where they are as long as this interpreter
	// lives.
	ScriptInterpreter::ScriptInterpreter(VirtualMachine& vm, std::uint64_t budget) : _vm(vm), _budget(budget)
	{
		std::string names;
		for (const pex::Script& script : vm.Scripts())
		{
			if (!NeedsObject(script))
			{
				continue;
			}
			auto object = std::make_unique<ScriptInstance>();
			object->script = &script;
			const pex::Script* level = &script;
			std::string missing;
			for (int depth = 0; level != nullptr; ++depth)
			{
				// Up to 64 levels are taken in; a longer line of parents is treated as one that
				// runs in a circle.
				if (depth == 64)
				{
					missing = "a line of parents that does not end";
					break;
				}
				for (const pex::Variable& variable : level->variables)
				{
					// An initial value is coerced like any other store, so a Float variable
					// written with an Int literal starts as a Float.
					ScriptValue value = variable.initial.kind == pex::ValueKind::None
					                        ? Default(variable.type)
					                        : Coerce(Literal(variable.initial), variable.type);
					object->variables.push_back({&variable, std::move(value)});
				}
				if (level->parent.empty())
				{
					break;
				}
				const pex::Script* parent = vm.FindScript(level->parent);
				if (parent == nullptr)
				{
					// `level` becomes null just below, which ends the walk; the text also marks
					// the object as incomplete.
					missing = level->parent + ", which is not loaded";
				}
				level = parent;
			}
			if (!missing.empty())
			{
				PrintLine("vm: %s extends %s; it gets no object", script.name.c_str(), missing.c_str());
				// The unfinished object is dropped here, as it would lack the variables of its
				// missing parents. The script's global functions can still be called, since
				// callstatic looks for the script and not for an object.
				continue;
			}
			names += (names.empty() ? "" : ", ") + script.name;
			// The objects are held by pointer, so the ScriptInstance addresses handed out stay
			// valid when the list grows.
			_objects.push_back(std::move(object));
		}
		if (!_objects.empty())
		{
			PrintLine("vm: %zu script object%s: %s", _objects.size(), _objects.size() == 1 ? "" : "s",
			          names.c_str());
		}
	}

	ScriptInterpreter::~ScriptInterpreter() = default;

	// The object stays owned by the interpreter; null means that no script of that name got one.
	ScriptInstance* ScriptInterpreter::FindObject(std::string_view name) const
	{
		const auto it = std::ranges::find_if(_objects, [&](const auto& object)
		                                     { return SameScriptName(object->script->name, name); });
		return it == _objects.end() ? nullptr : it->get();
	}

	// Runs one function to its end or to a Stop. When stopped, `stopped` says why and the result
	// is left unset, but what the code had already written to objects stays written. The
	// instruction count is given in both cases.
	RunOutcome ScriptInterpreter::Run(const pex::Script& script, const pex::Function& function,
	                                  ScriptInstance* self, std::vector<ScriptValue> args)
	{
		Runner runner(*this);
		RunOutcome outcome;
		try
		{
			outcome.result = runner.Call(script, function, self, std::move(args));
		}
		catch (const Stop& stop)
		{
			outcome.stopped = stop.why;
		}
		outcome.instructions = runner.instructions();
		return outcome;
	}

	// The first function of that name, going from the object's script up through its parents,
	// decides. If it is global or native the answer is null, without looking further up. `owner`
	// is set even then, so callers must judge by the returned pointer.
	const pex::Function* ScriptInterpreter::FindEvent(const ScriptInstance& object, std::string_view name,
	                                                  const pex::Script*& owner) const
	{
		for (const pex::Script* script = object.script; script != nullptr;
		     script = script->parent.empty() ? nullptr : _vm.FindScript(script->parent))
		{
			for (const pex::Function& function : script->functions)
			{
				if (SameScriptName(function.name, name))
				{
					owner = script;
					return function.isGlobal || function.isNative ? nullptr : &function;
				}
			}
		}
		return nullptr;
	}

	// Only the kind is set, and that settles how the value reads: an array type gives a None array
	// and an object type a None object, not the kind None.
	ScriptValue ScriptInterpreter::Default(const std::string& type)
	{
		ScriptValue value;
		value.kind = KindOfType(type);
		return value;
	}

	// The value as reports show it, in the form arguments are typed: a String is quoted with its
	// quotes, backslashes, newlines and tabs escaped, a Bool is in small letters, and an actor is
	// its bare name. Int and None fall through to AsString.
	std::string ScriptInterpreter::Show(const ScriptValue& value)
	{
		switch (value.kind)
		{
			case Kind::Float:
				return FormatFloat(value.f);
			case Kind::Bool:
				return value.b ? "true" : "false";
			case Kind::String:
			{
				std::string quoted = "\"";
				for (const char c : value.s)
				{
					quoted += c == '"'    ? "\\\""
					          : c == '\\' ? "\\\\"
					          : c == '\n' ? "\\n"
					          : c == '\t' ? "\\t"
					                      : std::string(1, c);
				}
				return quoted + "\"";
			}
			case Kind::Object:
				if (value.actor != nullptr)
				{
					return value.actor->actor->name();
				}
				return value.instance != nullptr ? "[" + value.instance->script->name + "]" : "None";
			case Kind::Array:
			{
				if (value.array == nullptr)
				{
					return "None";
				}
				std::string text = "[";
				for (std::size_t i = 0; i < value.array->elements.size(); ++i)
				{
					text += (i == 0 ? "" : ", ") + Show(value.array->elements[i]);
				}
				return text + "]";
			}
			default:
				return AsString(value);
		}
	}

	// An explicit conversion. Unlike Coerce, which leaves a mismatched value as it is, this one
	// gives a value of the requested type, except that the type None returns the value unchanged.
	ScriptValue ScriptInterpreter::Cast(const ScriptValue& value, const std::string& type) const
	{
		switch (KindOfType(type))
		{
			case Kind::None:
				return value;
			case Kind::Int:
				return ScriptValue::Int(AsInt(value));
			case Kind::Float:
				return ScriptValue::Float(AsFloat(value));
			case Kind::Bool:
				return ScriptValue::Bool(AsBool(value));
			case Kind::String:
				return ScriptValue::String(AsString(value));
			case Kind::Array:
				// Arrays are not converted element by element: an Int[] cast to Float[] gives a
				// None array, while a cast to its own type shares the same storage.
				return value.kind == Kind::Array && value.array != nullptr &&
				               SameScriptName(value.array->elementType + "[]", type)
				           ? value
				           : Default(type);
			case Kind::Object:
				break;
		}
		// An object stays itself when it is of the type or of a script that extends it; else None.
		ScriptValue cast = Default(type);
		// An actor passes only for the type Actor itself; a cast to another object type gives
		// None.
		if (value.actor != nullptr && SameScriptName(type, "Actor"))
		{
			cast.actor = value.actor;
		}
		// Climbs from the instance's own script through its parents. With a script B extending A,
		// an instance of B casts to both B and A, while an instance of A cast to B gives None.
		for (const pex::Script* script = value.instance == nullptr ? nullptr : value.instance->script;
		     script != nullptr; script = script->parent.empty() ? nullptr : _vm.FindScript(script->parent))
		{
			if (SameScriptName(script->name, type))
			{
				cast.instance = value.instance;
				break;
			}
		}
		return cast;
	}
} // namespace sim::vm
