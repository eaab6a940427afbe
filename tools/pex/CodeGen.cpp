// Statements become instructions in source order; an expression's value lands in a temporary
// (::tempN, counted per function; within a statement each is written once, and at the statement's
// end they are free to be used again by a later one of the same type) unless
// it is a variable or a literal already. Names resolve as the game's VM finds them: locals and
// parameters, then the script's variables and properties, then the parent's properties.

#include "CodeGen.h"

#include <map>
#include <optional>

#include "Lexer.h"

namespace pex::gen
{
	namespace
	{
		using ast::Expr;
		using ast::Stmt;
		using lex::EqualsNoCase;
		using lex::Failure;
		using lex::Lowered;
		using EK = Expr::Kind;

		// Translates a parsed script into the Script that a .pex file holds, checking names and
		// types on the way. Generate runs a Generator, which copies the declarations and then
		// turns each function that is not native into instructions. Statements call Eval, which
		// emits the code for an expression and returns an Operand saying where its value is;
		// PlaceOf, Load and Store do the same for things that can be assigned to. The function
		// being built, its names, temporaries and current line are shared members, reset for each
		// function. Jumps are emitted with an offset of 0 and patched once their target is known,
		// and the first error ends the work with a thrown Failure.
		[[noreturn]] void Fail(int line, int column, std::string message)
		{
			throw Failure{line, column, std::move(message)};
		}
		[[noreturn]] void Fail(const Expr& at, std::string message)
		{
			Fail(at.line, at.column, std::move(message));
		}

		// Names the variable behind a property: Speed gives ::Speed_var. The declaration in Run
		// and the accesses from PlaceOf both go through here, so the two cannot drift apart.
		std::string AutoVariable(const std::string& property)
		{
			return "::" + property + "_var";
		}

		// A value as an operand: a variable or temporary by name, or a literal, and its type.
		struct Operand
		{
			Value value;
			std::string type;
		};

		// Where a name's value lives.
		struct Place
		{
			// The kind decides which of the fields below are filled and which instruction Load and
			// Store use.
			enum class Kind
			{
				Variable, // a local, a parameter, a script variable, an own auto property's variable
				Property, // a property reached through propget/propset on `object`
				Element,  // array[index]
			} kind = Kind::Variable;
			std::string type;
			std::string name; // the variable's or the property's
			Value object;     // Property: the object; Element: the array
			Value index;
			// Set for properties reached through an object or inherited; Assign refuses to store
			// into such a place.
			bool readOnly = false;
		};

		// The script is the one that declares the function, which may be a parent of the one
		// searched; static calls need its name. Both pointers are null when nothing was found.
		struct FunctionInfo
		{
			const ast::ScriptDecl* script;
			const ast::FunctionDecl* function;
		};

		// One Generator serves one script. It holds references to the script and the types, so
		// both must outlive it.
		class Generator
		{
		public:
			Generator(const ast::ScriptDecl& script, Types& types) : script_(script), types_(types) {}

			Script Run()
			{
				Script out;
				out.sourceFileName = script_.fileName;
				out.name = script_.name;
				out.parent = script_.parent;
				out.doc = script_.doc;
				out.userFlags = script_.userFlags;
				for (const auto& variable : script_.variables)
				{
					out.variables.push_back({variable.name, variable.type, 0, variable.initial});
				}
				for (const auto& property : script_.properties)
				{
					// Each property brings a variable of its own that holds its value, and the
					// property entry below refers to it by name.
					out.variables.push_back(
					    {AutoVariable(property.name), property.type, 0, property.initial});
					out.properties.push_back({property.name, property.type, property.doc, property.userFlags,
					                          AutoVariable(property.name)});
				}
				for (const auto& function : script_.functions)
				{
					out.functions.push_back(Function(function));
				}
				return out;
			}

		private:
			// --- functions ---------------------------------------------------------------------

			pex::Function Function(const ast::FunctionDecl& decl)
			{
				pex::Function function;
				function.name = decl.name;
				function.returnType = decl.returnType;
				function.doc = decl.doc;
				function.isGlobal = decl.isGlobal;
				function.isNative = decl.isNative;
				for (const auto& param : decl.params)
				{
					function.params.push_back({param.name, param.type});
				}
				// A native function has only its signature, so it returns before any of the state
				// for generating code is touched.
				if (decl.isNative)
				{
					return function;
				}
				// Emit, Temp and NoneVar write through this pointer to the local function, so it
				// is valid only until the body is done and is cleared before returning.
				out_ = &function;
				current_ = &decl;
				// Names and temporaries belong to one function. Left over from the last one, they
				// would name locals that this function never declared.
				names_.clear();
				temps_.clear();
				tempCount_ = 0;
				noneVar_ = false;
				for (const auto& param : decl.params)
				{
					// Parameters share one table with the locals, so a local of the same name is
					// refused. They carry the line of the function for that message.
					names_[Lowered(param.name)] = {param.name, param.type, decl.line};
				}
				Block(decl.body);
				out_ = nullptr;
				return function;
			}

			// Marks all temporaries free after each statement, including any that an enclosing
			// statement took. If and While must therefore be done with their condition before they
			// enter a body, which they are: the jump that tests it is already emitted.
			void Block(const ast::Block& block)
			{
				for (const auto& stmt : block)
				{
					Statement(stmt);
					for (auto& [type, temps] : temps_)
					{
						for (auto& temp : temps)
						{
							temp.second = false; // free again after each statement
						}
					}
				}
			}

			std::size_t Emit(Opcode op, std::vector<Value> args)
			{
				out_->code.push_back(
				    {op, std::move(args), static_cast<std::uint16_t>(std::min(line_, 65535))});
				// The index of the new instruction is returned so that a jump can be patched
				// later.
				return out_->code.size() - 1;
			}

			std::size_t Here() const { return out_->code.size(); }

			// A jump's offset counts from the jump itself.
			void PatchJump(std::size_t jump, std::size_t target)
			{
				// The offset is the last argument of both forms, after the condition or alone. A
				// jump at 5 to 9 gets 4, and a jump at 9 back to 2 gets -7.
				auto& args = out_->code[jump].args;
				args.back() = Value::Int(static_cast<std::int32_t>(target) - static_cast<std::int32_t>(jump));
			}

			// Reuses a free temporary of the same type or declares a new local. A temporary stays
			// taken until its statement ends, so two values alive in one expression never share
			// one.
			Value Temp(const std::string& type)
			{
				for (auto& [name, busy] : temps_[type])
				{
					if (!busy)
					{
						busy = true;
						return Value::Identifier(name);
					}
				}
				// The counter runs across all types, which keeps the names distinct: an Int and
				// then a String give ::temp0 and ::temp1.
				const std::string name = "::temp" + std::to_string(tempCount_++);
				out_->locals.push_back({name, type});
				temps_[type].push_back({name, true});
				return Value::Identifier(name);
			}

			// Calls without a value still need somewhere to put their result. This one local takes
			// them all and is declared only in functions that have such a call.
			Value NoneVar()
			{
				if (!noneVar_)
				{
					out_->locals.push_back({"::NoneVar", "None"});
					noneVar_ = true;
				}
				return Value::Identifier("::NoneVar");
			}

			// --- statements --------------------------------------------------------------------

			void Statement(const Stmt& stmt)
			{
				// Emit stamps this line on each instruction, so it has to be set before any code
				// of the statement is generated.
				line_ = stmt.line;
				switch (stmt.kind)
				{
					case Stmt::Kind::Local:
						Local(stmt);
						return;
					case Stmt::Kind::Assign:
						Assign(stmt);
						return;
					case Stmt::Kind::Expr:
						if (stmt.value->kind != EK::Call)
						{
							Fail(*stmt.value,
							     "this value is computed and not used: a statement is an assignment, "
							     "a call, or a declaration");
						}
						// Passing true marks the result as unused, which is what permits a
						// function that returns nothing.
						Call(*stmt.value, true);
						return;
					case Stmt::Kind::If:
						If(stmt);
						return;
					case Stmt::Kind::While:
						While(stmt);
						return;
					case Stmt::Kind::Return:
						Return(stmt);
						return;
				}
			}

			void Local(const Stmt& stmt)
			{
				const auto key = Lowered(stmt.name);
				// A function has a single table of names, without inner scopes: a name declared in
				// one branch cannot be declared again in another, nor in a different case.
				if (const auto it = names_.find(key); it != names_.end())
				{
					Fail(stmt.line, stmt.column,
					     "the name " + stmt.name + " is declared already in " + current_->name + " on line " +
					         std::to_string(it->second.line));
				}
				if (stmt.name.size() > 65535)
				{
					Fail(stmt.line, stmt.column, "this name is too long for a .pex file");
				}
				std::optional<Operand> init;
				if (stmt.value)
				{
					// The value is evaluated before the new name is entered, so a mention of that
					// name in it does not mean the local being declared.
					init = Convert(Eval(*stmt.value), stmt.type, *stmt.value);
				}
				names_[key] = {stmt.name, stmt.type, stmt.line};
				out_->locals.push_back({stmt.name, stmt.type});
				// Without a value only the local is declared, and no instruction is emitted for
				// it.
				if (init)
				{
					Emit(Opcode::Assign, {Value::Identifier(stmt.name), init->value});
				}
			}

			void Assign(const Stmt& stmt)
			{
				// The place is worked out once, before the value, and used for both reading and
				// writing: in a[F()] += 1 with a local array a, F is called a single time.
				const Place place = PlaceOf(*stmt.target);
				if (place.readOnly)
				{
					Fail(*stmt.target, "the property " + place.name + " cannot be set: it is read-only");
				}
				Operand value;
				if (stmt.op == "=")
				{
					value = Convert(Eval(*stmt.value), place.type, *stmt.value);
				}
				else
				{
					const Operand current = Load(place);
					const Operand right = Eval(*stmt.value);
					// The first character of a compound operator is the arithmetic one, so "+="
					// gives "+". The result may have another type than the place and is converted
					// back to it.
					value = Convert(Arithmetic(std::string(1, stmt.op[0]), current, right, *stmt.target),
					                place.type, *stmt.value);
				}
				Store(place, value);
			}

			// Each condition that fails jumps to the next branch, and each body except the last
			// ends with a jump behind the whole statement. Those end jumps are collected, since
			// their target is unknown until the last branch is out.
			void If(const Stmt& stmt)
			{
				std::vector<std::size_t> toEnd;
				for (std::size_t i = 0; i < stmt.branches.size(); ++i)
				{
					const auto& branch = stmt.branches[i];
					std::optional<std::size_t> skip;
					if (branch.condition)
					{
						// An ElseIf stands on a later line than the If, so its condition gets its
						// own line instead of that of the body before it.
						line_ = branch.condition->line;
						const Operand condition = Condition(*branch.condition);
						skip = Emit(Opcode::JmpF, {condition.value, Value::Int(0)});
					}
					Block(branch.body);
					if (i + 1 < stmt.branches.size())
					{
						toEnd.push_back(Emit(Opcode::Jmp, {Value::Int(0)}));
					}
					if (skip)
					{
						// The target lies after the body and its closing jump, which is where the
						// next branch begins. An Else has no condition and so nothing to patch.
						PatchJump(*skip, Here());
					}
				}
				for (const auto jump : toEnd)
				{
					PatchJump(jump, Here());
				}
			}

			void While(const Stmt& stmt)
			{
				// The top is taken before the condition's code, so that the condition is computed
				// anew on every round.
				const auto top = Here();
				const Operand condition = Condition(*stmt.value);
				const auto exit = Emit(Opcode::JmpF, {condition.value, Value::Int(0)});
				Block(stmt.body);
				// The body has moved the current line on; the jump back belongs to the While
				// itself.
				line_ = stmt.line;
				PatchJump(Emit(Opcode::Jmp, {Value::Int(0)}), top);
				// Patched last, so that the exit lands behind the jump back and not on it, which
				// would keep the loop running.
				PatchJump(exit, Here());
			}

			void Return(const Stmt& stmt)
			{
				const auto& type = current_->returnType;
				if (!stmt.value)
				{
					if (type != "None")
					{
						Fail(stmt.line, stmt.column,
						     current_->name + " returns " + type + ": Return needs a value");
					}
					// The instruction carries an operand even when nothing is returned, hence the
					// explicit None.
					Emit(Opcode::Return, {Value::None()});
					return;
				}
				if (type == "None")
				{
					Fail(*stmt.value, current_->name + " returns nothing: Return takes no value here");
				}
				const Operand value = Convert(Eval(*stmt.value), type, *stmt.value);
				Emit(Opcode::Return, {value.value});
			}

			Operand Condition(const Expr& expr) { return Convert(Eval(expr), "Bool", expr); }

			// --- conversions -------------------------------------------------------------------

			Operand Convert(const Operand& from, const std::string& to, const Expr& at)
			{
				bool needsCast = false;
				if (from.type == "None" && from.value.kind != ValueKind::None &&
				    from.value.kind != ValueKind::Identifier)
				{
					Fail(at, "this call gives no value");
				}
				// Assignable also reports through needsCast whether the conversion, though allowed
				// without 'as', takes an instruction. When it is not allowed, the message mentions
				// 'as' only if an explicit cast would work.
				if (!types_.Assignable(from.type, to, needsCast))
				{
					Fail(at, "a value of type " + from.type + " cannot go where " + to + " is wanted" +
					             (types_.Castable(from.type, to) ? " without 'as " + to + "'" : ""));
				}
				if (!needsCast)
				{
					// The value stays the same and only its type changes to the wanted one, so no
					// code is emitted.
					return {from.value, to};
				}
				// An Int literal becomes a Float literal at once: 3 turns into 3.0 without a
				// temporary or an instruction. An Int variable goes on to the cast below.
				if (from.value.kind == ValueKind::Int && to == "Float")
				{
					return {Value::Float(static_cast<float>(from.value.integer)), to};
				}
				return Cast(from, to);
			}

			Operand Cast(const Operand& from, const std::string& to)
			{
				// Between equal types the operand passes through, so a needless 'as' costs nothing
				// at run time.
				if (Types::Same(from.type, to))
				{
					return {from.value, to};
				}
				const Value temp = Temp(to);
				Emit(Opcode::Cast, {temp, from.value});
				return {temp, to};
			}

			// --- places ------------------------------------------------------------------------

			struct NameInfo
			{
				// The spelling of the declaration. Instructions use it, however the name is
				// written where it is used.
				std::string name;
				std::string type;
				int line;
			};

			const ast::PropertyDecl* FindProperty(const ast::ScriptDecl* script, const std::string& name,
			                                      const ast::ScriptDecl** owner)
			{
				// Searches the script, then its parents, so the nearest declaration hides those
				// further up. The bound of 64 ends the walk when scripts extend each other in a
				// circle, and a parent that cannot be found ends it too. The owner is written only
				// on success.
				for (int depth = 0; script != nullptr && depth < 64; ++depth)
				{
					for (const auto& property : script->properties)
					{
						if (EqualsNoCase(property.name, name))
						{
							*owner = script;
							return &property;
						}
					}
					script = script->parent.empty() ? nullptr : types_.Find(script->parent);
				}
				return nullptr;
			}

			FunctionInfo FindFunction(const ast::ScriptDecl* script, const std::string& name)
			{
				// The same walk as for properties, with the same bound, and with the declaring
				// script handed back next to the function.
				for (int depth = 0; script != nullptr && depth < 64; ++depth)
				{
					for (const auto& function : script->functions)
					{
						if (EqualsNoCase(function.name, name))
						{
							return {script, &function};
						}
					}
					script = script->parent.empty() ? nullptr : types_.Find(script->parent);
				}
				return {nullptr, nullptr};
			}

			// Guards the uses that need an object. A Global function runs without one, so
			// variables, properties, methods, self and Parent are refused in it.
			void NeedSelf(const Expr& at, const std::string& what)
			{
				if (current_->isGlobal)
				{
					Fail(at, current_->name + " is Global and has no self: it cannot use " + what);
				}
			}

			// Finds where an assignable expression lives without reading its value. For a member
			// or an element this already emits the code that computes the object, the array or the
			// index, so it is more than a lookup.
			Place PlaceOf(const Expr& expr)
			{
				switch (expr.kind)
				{
					case EK::Name:
					{
						// Locals and parameters come first and hide script variables and
						// properties of the same name.
						if (const auto it = names_.find(Lowered(expr.name)); it != names_.end())
						{
							return {Place::Kind::Variable, it->second.type, it->second.name, {}, {}};
						}
						for (const auto& variable : script_.variables)
						{
							if (EqualsNoCase(variable.name, expr.name))
							{
								NeedSelf(expr, "the script variable " + variable.name);
								return {Place::Kind::Variable, variable.type, variable.name, {}, {}};
							}
						}
						const ast::ScriptDecl* owner = nullptr;
						if (const auto* property = FindProperty(&script_, expr.name, &owner))
						{
							NeedSelf(expr, "the property " + property->name);
							// A property of this very script is accessed through its variable
							// directly. An inherited one belongs to another script and goes
							// through propget and propset on self.
							if (owner == &script_)
							{
								return {Place::Kind::Variable,
								        property->type,
								        AutoVariable(property->name),
								        {},
								        {}};
							}
							return {Place::Kind::Property,
							        property->type,
							        property->name,
							        Value::Identifier("self"),
							        {},
							        !property->isAuto};
						}
						Fail(expr, "unknown name " + expr.name +
						               ": no local, parameter, variable or property of " + script_.name +
						               " has it");
					}
					case EK::Member:
					{
						// The object may be any expression, for example the result of a call; its
						// value is computed before the property is looked up by its type.
						const Operand object = Eval(*expr.object);
						if (Types::IsArray(object.type))
						{
							Fail(expr, "an array has no member " + expr.name + " to set");
						}
						if (!Types::IsObject(object.type))
						{
							Fail(expr, "a value of type " + object.type + " has no properties");
						}
						const ast::ScriptDecl* owner = nullptr;
						const auto* property = FindProperty(types_.Find(object.type), expr.name, &owner);
						if (property == nullptr)
						{
							Fail(expr, "the script " + object.type + " has no property " + expr.name);
						}
						return {Place::Kind::Property, property->type, property->name, object.value, {},
						        !property->isAuto};
					}
					case EK::Index:
					{
						const Operand array = Eval(*expr.object);
						if (!Types::IsArray(array.type))
						{
							Fail(expr, "a value of type " + array.type + " is no array and has no elements");
						}
						const Operand index = Convert(Eval(*expr.right), "Int", *expr.right);
						if (index.type != "Int")
						{
							Fail(*expr.right, "an array's index is an Int");
						}
						return {
						    Place::Kind::Element, Types::Element(array.type), {}, array.value, index.value};
					}
					// Eval sends only names, members and elements here, so this is reached by the
					// target of an assignment, such as a literal on the left of "=".
					default:
						Fail(expr, "this cannot be assigned to: only a variable, a property or an array "
						           "element can");
				}
			}

			Operand Load(const Place& place)
			{
				switch (place.kind)
				{
					case Place::Kind::Variable:
						// No copy is made: the operand is the variable itself, and its value is
						// read when the instruction using it runs.
						return {Value::Identifier(place.name), place.type};
					case Place::Kind::Property:
					{
						const Value temp = Temp(place.type);
						// The destination comes last for a property but first for an array element
						// below; the argument order belongs to each opcode.
						Emit(Opcode::PropGet, {Value::Identifier(place.name), place.object, temp});
						return {temp, place.type};
					}
					case Place::Kind::Element:
					{
						const Value temp = Temp(place.type);
						Emit(Opcode::ArrayGetElement, {temp, place.object, place.index});
						return {temp, place.type};
					}
				}
				return {};
			}

			// The value must already have the type of the place: Assign converts it before the
			// call, and nothing is checked here.
			void Store(const Place& place, const Operand& value)
			{
				switch (place.kind)
				{
					case Place::Kind::Variable:
						Emit(Opcode::Assign, {Value::Identifier(place.name), value.value});
						return;
					case Place::Kind::Property:
						Emit(Opcode::PropSet, {Value::Identifier(place.name), place.object, value.value});
						return;
					case Place::Kind::Element:
						Emit(Opcode::ArraySetElement, {place.object, place.index, value.value});
						return;
				}
			}

			// --- expressions -------------------------------------------------------------------

			static std::string LiteralType(const Value& value)
			{
				switch (value.kind)
				{
					case ValueKind::Int:
						return "Int";
					case ValueKind::Float:
						return "Float";
					case ValueKind::String:
						return "String";
					case ValueKind::Bool:
						return "Bool";
					// A literal None ends up here, with "None" as both its value and its type.
					default:
						return "None";
				}
			}

			// Emits whatever code the expression needs and returns where its value can be found.
			// Literals, self and plain variables need none; other results land in a temporary that
			// stays taken until the statement ends.
			Operand Eval(const Expr& expr)
			{
				switch (expr.kind)
				{
					case EK::Literal:
						return {expr.literal, LiteralType(expr.literal)};
					case EK::Self:
						NeedSelf(expr, "self");
						return {Value::Identifier("self"), script_.name};
					case EK::Parent:
						Fail(expr, "Parent stands only before a call: Parent.F()");
					case EK::Name:
					case EK::Index:
						return Load(PlaceOf(expr));
					case EK::Member:
						return Member(expr);
					case EK::Call:
						return Call(expr, false);
					case EK::New:
					{
						const std::string type = expr.type + "[]";
						const Value temp = Temp(type);
						// The size is a number held in the expression itself, not an operand
						// computed at run time, so it goes in as a literal.
						Emit(Opcode::ArrayCreate, {temp, Value::Int(expr.size)});
						return {temp, type};
					}
					case EK::Unary:
						return Unary(expr);
					case EK::Binary:
						return Binary(expr);
					case EK::Cast:
					{
						const Operand from = Eval(*expr.object);
						// An explicit cast is checked against Castable, while implicit conversions
						// ask Assignable, so 'as' can permit what an assignment refuses.
						if (!types_.Castable(from.type, expr.type))
						{
							Fail(expr, "a value of type " + from.type + " cannot be cast to " + expr.type);
						}
						return Cast(from, expr.type);
					}
				}
				Fail(expr, "this expression is not compiled");
			}

			Operand Member(const Expr& expr)
			{
				// Tested before the object is evaluated, so that Script.Property gets a message of
				// its own and not the plain one for an unknown name.
				if (expr.object->kind == EK::Name && !IsValueName(expr.object->name))
				{
					Fail(expr, "unknown name " + expr.object->name + "." + expr.name +
					               ": a script's property is reached through an object of it");
				}
				const Operand object = Eval(*expr.object);
				if (Types::IsArray(object.type))
				{
					// Length is the one member an array has that is not a call; Find and RFind are
					// handled by ArrayFind.
					if (!EqualsNoCase(expr.name, "Length"))
					{
						Fail(expr, "an array has Length, Find and RFind, not " + expr.name);
					}
					const Value temp = Temp("Int");
					Emit(Opcode::ArrayLength, {temp, object.value});
					return {temp, "Int"};
				}
				return Load(PlaceOf(expr));
			}

			// Whether a name stands for a value here rather than for a script.
			bool IsValueName(const std::string& name)
			{
				// Looks in the same places as PlaceOf: locals and parameters, script variables,
				// then properties with the inherited ones. A variable named like a script
				// therefore hides that script in calls.
				if (names_.count(Lowered(name)) != 0)
				{
					return true;
				}
				for (const auto& variable : script_.variables)
				{
					if (EqualsNoCase(variable.name, name))
					{
						return true;
					}
				}
				const ast::ScriptDecl* owner = nullptr;
				return FindProperty(&script_, name, &owner) != nullptr;
			}

			Operand Unary(const Expr& expr)
			{
				const Operand operand = Eval(*expr.object);
				if (expr.name == "!")
				{
					// The operand goes to Not in whatever type it has, without a conversion to
					// Bool first; only the result is a Bool.
					const Value temp = Temp("Bool");
					Emit(Opcode::Not, {temp, operand.value});
					return {temp, "Bool"};
				}
				if (!Types::IsNumeric(operand.type))
				{
					Fail(expr, "'-' takes an Int or a Float, not " + operand.type);
				}
				const Value temp = Temp(operand.type);
				// The check above leaves just Int and Float, so whatever is not an Int takes the
				// Float instruction.
				Emit(operand.type == "Int" ? Opcode::INeg : Opcode::FNeg, {temp, operand.value});
				return {temp, operand.type};
			}

			Operand Binary(const Expr& expr)
			{
				const std::string& op = expr.name;
				if (op == "&&" || op == "||")
				{
					// The right side runs only when the left does not settle it.
					const Value result = Temp("Bool");
					const Operand left = Condition(*expr.object);
					// The left value is copied into the result before the jump tests it, so when
					// the right side is skipped the result is already correct. For False && F()
					// the result becomes False, JmpF leaps over the call, and False remains; ||
					// does the same with True and JmpT.
					Emit(Opcode::Assign, {result, left.value});
					const auto jump = Emit(op == "&&" ? Opcode::JmpF : Opcode::JmpT, {result, Value::Int(0)});
					const Operand right = Condition(*expr.right);
					Emit(Opcode::Assign, {result, right.value});
					PatchJump(jump, Here());
					return {result, "Bool"};
				}
				// Both sides are always evaluated here, the left one's code first.
				const Operand left = Eval(*expr.object);
				const Operand right = Eval(*expr.right);
				if (op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=")
				{
					return Compare(op, left, right, expr);
				}
				return Arithmetic(op, left, right, expr);
			}

			Operand Arithmetic(const std::string& op, Operand left, Operand right, const Expr& at)
			{
				// A String on either side turns "+" into joining: "n" + 5 casts the 5 to a String
				// and joins the two. It is tested before the numeric check, which would refuse the
				// String.
				if (op == "+" && (left.type == "String" || right.type == "String"))
				{
					left = Convert(left, "String", at);
					right = Convert(right, "String", at);
					const Value temp = Temp("String");
					Emit(Opcode::StrCat, {temp, left.value, right.value});
					return {temp, "String"};
				}
				if (!Types::IsNumeric(left.type) || !Types::IsNumeric(right.type))
				{
					Fail(at, "'" + op + "' takes Int and Float values" +
					             std::string(op == "+" ? " or a String" : "") + ", not " + left.type +
					             " and " + right.type);
				}
				if (op == "%" && (left.type != "Int" || right.type != "Int"))
				{
					Fail(at, "'%' takes two Int values, not " + left.type + " and " + right.type);
				}
				// One Float makes the whole operation Float: in 1 + 2.5 the literal 1 becomes 1.0
				// and FAdd is used. Two Ints stay Int, so 7 / 2 uses IDiv.
				const bool isFloat = left.type == "Float" || right.type == "Float";
				const std::string type = isFloat ? "Float" : "Int";
				left = Convert(left, type, at);
				right = Convert(right, type, at);
				// Whatever is not one of the first four operators falls through to IMod, so a new
				// operator needs a case of its own. '%' arrives with two Ints only, having been
				// checked above.
				const Opcode opcode = op == "+"   ? (isFloat ? Opcode::FAdd : Opcode::IAdd)
				                      : op == "-" ? (isFloat ? Opcode::FSub : Opcode::ISub)
				                      : op == "*" ? (isFloat ? Opcode::FMul : Opcode::IMul)
				                      : op == "/" ? (isFloat ? Opcode::FDiv : Opcode::IDiv)
				                                  : Opcode::IMod;
				const Value temp = Temp(type);
				Emit(opcode, {temp, left.value, right.value});
				return {temp, type};
			}

			Operand Compare(const std::string& op, Operand left, Operand right, const Expr& at)
			{
				const bool equality = op == "==" || op == "!=";
				if (Types::IsNumeric(left.type) && Types::IsNumeric(right.type))
				{
					// Mixed numbers are compared as Floats, by the same rule as in Arithmetic.
					const std::string type = left.type == "Float" || right.type == "Float" ? "Float" : "Int";
					left = Convert(left, type, at);
					right = Convert(right, type, at);
				}
				else if (!equality)
				{
					// Apart from numbers, order is defined between two Strings only; a String and
					// a number are refused here instead of being cast.
					if (!(left.type == "String" && right.type == "String"))
					{
						Fail(at, "'" + op + "' compares Int, Float or String values, not " + left.type +
						             " and " + right.type);
					}
				}
				else
				{
					bool cast = false;
					// For equality it is enough that one side fits the type of the other without a
					// cast, in either direction.
					const bool fits = types_.Assignable(left.type, right.type, cast) && !cast;
					const bool fitsBack = types_.Assignable(right.type, left.type, cast) && !cast;
					if (!fits && !fitsBack)
					{
						Fail(at, "'" + op + "' cannot compare " + left.type + " with " + right.type);
					}
				}
				const Value temp = Temp("Bool");
				const std::string base = op == "!=" ? "==" : op;
				const Opcode opcode = base == "=="   ? Opcode::CmpEq
				                      : base == "<"  ? Opcode::CmpLt
				                      : base == "<=" ? Opcode::CmpLte
				                      : base == ">"  ? Opcode::CmpGt
				                                     : Opcode::CmpGte;
				Emit(opcode, {temp, left.value, right.value});
				if (op == "!=")
				{
					// "!=" is made of CmpEq and a Not on the same temporary: 1 != 2 compares to
					// False, and Not makes it True.
					Emit(Opcode::Not, {temp, temp});
				}
				return {temp, "Bool"};
			}

			// --- calls ---------------------------------------------------------------------------

			std::vector<Value> Arguments(const Expr& call, const ast::FunctionDecl& function)
			{
				if (call.args.size() > function.params.size())
				{
					Fail(call, function.name + " takes " + std::to_string(function.params.size()) +
					               " arguments, " + std::to_string(call.args.size()) + " are given");
				}
				std::vector<Value> values;
				// The loop runs over the parameters and not the arguments, so that omitted ones
				// are filled from their defaults. A default has no expression to convert, so an
				// Int default for a Float parameter is turned into a Float by hand: 1 becomes 1.0.
				for (std::size_t i = 0; i < function.params.size(); ++i)
				{
					const auto& param = function.params[i];
					if (i < call.args.size())
					{
						values.push_back(Convert(Eval(*call.args[i]), param.type, *call.args[i]).value);
					}
					else if (param.defaultValue)
					{
						// Defaults are not in the .pex: the caller passes every argument.
						values.push_back(param.defaultValue->kind == ValueKind::Int && param.type == "Float"
						                     ? Value::Float(static_cast<float>(param.defaultValue->integer))
						                     : *param.defaultValue);
					}
					else
					{
						Fail(call, function.name + " needs an argument for its parameter " + param.name);
					}
				}
				return values;
			}

			Value Result(const ast::FunctionDecl& function)
			{
				return function.returnType == "None" ? NoneVar() : Temp(function.returnType);
			}

			// The common end of the calls to declared functions. The head holds the arguments
			// peculiar to the opcode, such as the function's name and the object; the result's
			// destination and then the call's arguments are appended, so a method call reads name,
			// object, result, arguments.
			Operand Finish(Opcode op, std::vector<Value> head, const ast::FunctionDecl& function,
			               const Expr& call, bool statement)
			{
				if (!statement && function.returnType == "None")
				{
					Fail(call, function.name + " gives no value to use");
				}
				std::vector<Value> args = Arguments(call, function);
				// Taken after the arguments, whose temporaries are still in use, so the result
				// cannot overwrite one of them.
				const Value result = Result(function);
				head.push_back(result);
				head.insert(head.end(), args.begin(), args.end());
				Emit(op, std::move(head));
				return {result, function.returnType};
			}

			// Sorts a call by what stands before the dot: nothing, Parent, the name of a script,
			// or a value. The order matters, since a name is tried as a script only when no
			// variable or property has it.
			Operand Call(const Expr& call, bool statement)
			{
				const Expr* object = call.object.get();
				// F(...): one of the script's own functions, or one it inherits.
				if (object == nullptr)
				{
					// Inherited functions are found as well, and the static call below then names
					// the script that declares the function, not the one being compiled.
					const auto found = FindFunction(&script_, call.name);
					if (found.function == nullptr)
					{
						Fail(call, "unknown function " + call.name + ": " + script_.name +
						               " and its parents declare none");
					}
					if (found.function->isGlobal)
					{
						return Finish(
						    Opcode::CallStatic,
						    {Value::Identifier(found.script->name), Value::Identifier(found.function->name)},
						    *found.function, call, statement);
					}
					NeedSelf(call, "the method " + found.function->name);
					return Finish(Opcode::CallMethod,
					              {Value::Identifier(found.function->name), Value::Identifier("self")},
					              *found.function, call, statement);
				}
				if (object->kind == EK::Parent)
				{
					NeedSelf(call, "Parent");
					const auto* parent = script_.parent.empty() ? nullptr : types_.Find(script_.parent);
					if (parent == nullptr)
					{
						Fail(call,
						     script_.parent.empty()
						         ? script_.name + " extends no script: Parent has no functions"
						         : "the parent script " + script_.parent + " is not on the import path");
					}
					// The search begins at the parent, so a function that this script overrides is
					// found in its earlier form.
					const auto found = FindFunction(parent, call.name);
					if (found.function == nullptr || found.function->isGlobal)
					{
						Fail(call, "the parent " + script_.parent + " has no method " + call.name);
					}
					// No object is passed, in contrast to a method call: the instruction has only
					// the function's name before the result.
					return Finish(Opcode::CallParent, {Value::Identifier(found.function->name)},
					              *found.function, call, statement);
				}
				// Script.F(...): a global function of that script.
				if (object->kind == EK::Name && !IsValueName(object->name))
				{
					std::string type;
					try
					{
						// Resolving the name can bring in another script, whose own errors arrive
						// as ImportFailure. They are reported at the place in this source that
						// names the script.
						type = types_.Canonical(object->name);
					}
					catch (const ImportFailure& failure)
					{
						Fail(*object, "the script " + object->name +
						                  " on the import path does not compile: " + failure.message);
					}
					const auto* script = type.empty() || !Types::IsObject(type) ? nullptr : types_.Find(type);
					if (script == nullptr)
					{
						Fail(*object,
						     "unknown name " + object->name +
						         ": no variable has it, and no script of that name is on the import path");
					}
					const auto found = FindFunction(script, call.name);
					if (found.function == nullptr)
					{
						Fail(call, "the script " + script->name + " declares no function " + call.name);
					}
					if (!found.function->isGlobal)
					{
						Fail(call, found.function->name + " of " + found.script->name +
						               " is not Global: it is called on an object of the script");
					}
					return Finish(
					    Opcode::CallStatic,
					    {Value::Identifier(found.script->name), Value::Identifier(found.function->name)},
					    *found.function, call, statement);
				}
				const Operand target = Eval(*object);
				if (Types::IsArray(target.type))
				{
					return ArrayFind(call, target, statement);
				}
				if (!Types::IsObject(target.type))
				{
					Fail(call, "a value of type " + target.type + " has no functions");
				}
				const auto* script = types_.Find(target.type);
				// The script is null when the type's source cannot be found; FindFunction then
				// finds nothing, and the message below adds that reason.
				const auto found = FindFunction(script, call.name);
				if (found.function == nullptr)
				{
					Fail(call, "the script " + target.type + " declares no function " + call.name +
					               (script == nullptr ? " (its source is not on the import path)" : ""));
				}
				if (found.function->isGlobal)
				{
					// A global function called through an object takes only the script's name. The
					// code that computed the object has been emitted by then and still runs.
					return Finish(
					    Opcode::CallStatic,
					    {Value::Identifier(found.script->name), Value::Identifier(found.function->name)},
					    *found.function, call, statement);
				}
				return Finish(Opcode::CallMethod, {Value::Identifier(found.function->name), target.value},
				              *found.function, call, statement);
			}

			Operand ArrayFind(const Expr& call, const Operand& array, bool statement)
			{
				const bool find = EqualsNoCase(call.name, "Find");
				if (!find && !EqualsNoCase(call.name, "RFind"))
				{
					Fail(call, "an array has Length, Find and RFind, not " + call.name);
				}
				(void)statement;
				if (call.args.empty() || call.args.size() > 2)
				{
					Fail(call, call.name + " takes the value to find and where to start");
				}
				const Operand value = Convert(Eval(*call.args[0]), Types::Element(array.type), *call.args[0]);
				// Without a start, Find begins at 0, the first element, and RFind at -1, which
				// stands for the end of the array.
				const Value start = call.args.size() == 2
				                        ? Convert(Eval(*call.args[1]), "Int", *call.args[1]).value
				                        : Value::Int(find ? 0 : -1);
				const Value temp = Temp("Int");
				// The destination comes second, after the array, followed by the value and the
				// start.
				Emit(find ? Opcode::ArrayFindElement : Opcode::ArrayRFindElement,
				     {array.value, temp, value.value, start});
				return {temp, "Int"};
			}

			const ast::ScriptDecl& script_;
			Types& types_;
			// Points at the function under construction while its body is generated and is null
			// otherwise, so Emit must not be called outside of that.
			pex::Function* out_ = nullptr;
			const ast::FunctionDecl* current_ = nullptr;
			std::map<std::string, NameInfo> names_; // locals and parameters by lower-case name
			std::map<std::string, std::vector<std::pair<std::string, bool>>> temps_; // by type: name, in use
			int tempCount_ = 0;
			bool noneVar_ = false;
			// The source line that Emit gives to the next instruction; If and While adjust it
			// besides Statement.
			int line_ = 0;
		};
	} // namespace

	Script Generate(const ast::ScriptDecl& script, Types& types)
	{
		return Generator(script, types).Run();
	}
} // namespace pex::gen
