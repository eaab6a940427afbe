/*
 * Turns a typed command into a checked script call, runs it and words the report. Preparing splits
 * the argument text into words, types each by its parameter and yields either a filled
 * PreparedCall or one with a refusal, which must be looked at before RunCall. A call with a
 * binding then runs as a native on a hand-built game stack; one without runs in the interpreter.
 * Both ways compare the VM's counts from before and after, and whatever the call itself held has
 * to be gone before the second count.
 */
#include "ScriptCall.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "Actors.h"
#include "CrashGuard.h"
#include "Output.h"
#include "ScriptDeclarations.h"
#include "StringPool.h"

namespace sim::vm
{
	namespace
	{
		// `raw` points into the argument text, so that text must outlive the word.
		struct Word
		{
			std::string_view raw; // as typed, quotes included
			std::string text;     // a quoted word's text without quotes and escapes
			bool quoted = false;
		};

		bool IsSpace(char c)
		{
			return c == ' ' || c == '\t';
		}

		std::string Lower(std::string_view text)
		{
			std::string lower(text);
			for (char& c : lower)
			{
				// The step through unsigned char matters: tolower is undefined for a negative char
				// other than EOF.
				c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
			return lower;
		}

		// Splits into words, a double-quoted text being one word; false with `error` for a broken one.
		bool SplitWords(std::string_view text, std::vector<Word>& words, std::string& error)
		{
			std::size_t i = 0;
			for (;;)
			{
				while (i < text.size() && IsSpace(text[i]))
				{
					++i;
				}
				if (i == text.size())
				{
					return true;
				}
				const std::size_t start = i;
				Word word;
				if (text[i] != '"')
				{
					while (i < text.size() && !IsSpace(text[i]))
					{
						++i;
					}
					word.raw = text.substr(start, i - start);
					word.text = word.raw;
					words.push_back(std::move(word));
					continue;
				}
				word.quoted = true;
				bool closed = false;
				// Starts past the opening quote and ends with `i` just behind the closing one, or
				// at the end of the text with `closed` still false.
				for (++i; i < text.size() && !closed;)
				{
					const char c = text[i++];
					if (c == '"')
					{
						closed = true;
					}
					else if (c == '\\' && i < text.size() && std::strchr("\"\\nt", text[i]) != nullptr)
					{
						// Only a quote, a backslash, n and t can be escaped. Before another
						// character the backslash is plain text, so \x stays as two characters.
						const char escaped = text[i++];
						word.text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
					}
					else
					{
						word.text += c;
					}
				}
				// The word is not in the list yet, hence the one added: with two words stored,
				// this is argument 3.
				const std::string number = std::to_string(words.size() + 1);
				if (!closed)
				{
					error = "argument " + number + " (" + std::string(text.substr(start)) +
					        ") has no closing quote";
					return false;
				}
				// "ab"cd is refused instead of being read as two words. The scan to the next space
				// lets the refusal show the whole run.
				if (i < text.size() && !IsSpace(text[i]))
				{
					std::size_t end = i;
					while (end < text.size() && !IsSpace(text[end]))
					{
						++end;
					}
					error = "argument " + number + " (" + std::string(text.substr(start, end - start)) +
					        ") goes on after its closing quote";
					return false;
				}
				word.raw = text.substr(start, i - start);
				words.push_back(std::move(word));
			}
		}

		// Escapes just what SplitWords unescapes, so a shown text can be typed again and gives the
		// same string.
		std::string Quote(std::string_view text)
		{
			std::string quoted = "\"";
			for (const char c : text)
			{
				switch (c)
				{
					case '"':
						quoted += "\\\"";
						break;
					case '\\':
						quoted += "\\\\";
						break;
					case '\n':
						quoted += "\\n";
						break;
					case '\t':
						quoted += "\\t";
						break;
					default:
						quoted += c;
				}
			}
			return quoted + "\"";
		}

		// What a parameter takes from a word: its type as the native or the declaration gives it.
		struct ParamKind
		{
			enum class Kind
			{
				None,
				String,
				Int,
				Float,
				Bool,
				Object,
				Unsupported,
			};
			// Not explicit: {Kind::Int} reads as the kind it is.
			ParamKind(Kind k, std::string typeName = {}, bool forActors = false, std::string takes = {})
			    : kind(k), name(std::move(typeName)), actors(forActors), expected(std::move(takes))
			{
			}

			Kind kind;
			std::string name;     // an object type's name as scripts write it
			bool actors;          // an object type whose objects are the actors
			std::string expected; // for Unsupported: what a refusal says it takes
		};

		ParamKind KindOfType(const VirtualMachine& vm, TypeInfo type)
		{
			using Kind = ParamKind::Kind;
			switch (type)
			{
				case TypeCode::kNone:
					return {Kind::None};
				case TypeCode::kString:
					return {Kind::String};
				case TypeCode::kInt:
					return {Kind::Int};
				case TypeCode::kFloat:
					return {Kind::Float};
				case TypeCode::kBool:
					return {Kind::Bool};
				default:
					break;
			}
			// On this path each object type the VM knows takes an actor's name; KindOfDeclared
			// allows that for Actor alone.
			if (const ObjectTypeInfo* objectType = vm.FindObjectType(type))
			{
				return {Kind::Object, objectType->name, true};
			}
			return {Kind::Unsupported, "", false,
			        "a value of " + vm.TypeName(type) + ", which no script can give"};
		}

		// Sorts a declared type name by elimination: the five basic names, then arrays, and
		// whatever is left counts as an object type without a look at whether the VM knows it.
		ParamKind KindOfDeclared(const std::string& type)
		{
			using Kind = ParamKind::Kind;
			constexpr std::pair<const char*, Kind> kBasic[] = {
			    {"None", Kind::None},   {"String", Kind::String}, {"Int", Kind::Int},
			    {"Float", Kind::Float}, {"Bool", Kind::Bool},
			};
			for (const auto& [name, kind] : kBasic)
			{
				if (SameScriptName(type, name))
				{
					return {kind};
				}
			}
			// Must come before the object case, or Int[] would pass as an object type of that name
			// and accept None.
			if (type.ends_with("[]"))
			{
				return {Kind::Unsupported, "", false,
				        "a value of " + type + ", which this command cannot give"};
			}
			return {Kind::Object, type, SameScriptName(type, "Actor")};
		}

		// A decimal number, nan or inf (or infinity) in any letter case, as a script's float holds it:
		// a value beyond the float range is the infinity it rounds to, and one below it the denormal
		// or zero, as strtof gives them. No '+', no hexadecimal.
		bool ParseFloat(const std::string& text, float& value)
		{
			const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
			// from_chars stops at the first character it cannot use, so 1.5x is refused. Testing
			// this before the range error also refuses 1e99x.
			if (text.empty() || end != text.data() + text.size())
			{
				return false;
			}
			// from_chars leaves `value` untouched when the number is out of range, so strtof reads
			// it again: 1e99 gives inf, 1e-99 gives 0.
			if (error == std::errc::result_out_of_range)
			{
				value = std::strtof(text.c_str(), nullptr);
				return true;
			}
			return error == std::errc();
		}

		// A script's float as the report shows it: as FormatFloat does, except that a value too small
		// for four decimals (a denormal, say) that is not zero shows in exponent form, "1.4013e-45".
		std::string ShownFloat(float value)
		{
			std::string shown = FormatFloat(value);
			// FormatFloat also turns -0.0000 into 0.0000, so a tiny negative value comes this way
			// too and gets its sign back in the exponent form.
			if (shown == "0.0000" && value != 0.0f)
			{
				std::array<char, 32> exponent{};
				std::snprintf(exponent.data(), exponent.size(), "%.4e", static_cast<double>(value));
				shown = exponent.data();
			}
			return shown;
		}

		// What a parameter takes, for a refusal: "an Int (a decimal 32-bit integer)".
		std::string Expected(const ParamKind& param)
		{
			switch (param.kind)
			{
				case ParamKind::Kind::None:
					return "None (the parameter's type is None)";
				case ParamKind::Kind::String:
					return "a String (a double-quoted text, or notext)";
				case ParamKind::Kind::Int:
					return "an Int (a decimal 32-bit integer)";
				case ParamKind::Kind::Float:
					return "a Float (a decimal number, nan or inf)";
				case ParamKind::Kind::Bool:
					return "a Bool (true or false)";
				case ParamKind::Kind::Object:
					// The article follows the first letter, as in "an Actor" or "a Quest"; front()
					// needs a name that is not empty.
					return (std::strchr("AEIOUaeiou", param.name.front()) != nullptr ? "an " : "a ") +
					       param.name +
					       (param.actors ? " (an actor's name or None)"
					                     : " (None: the simulator has no objects of this type)");
				case ParamKind::Kind::Unsupported:
					break;
			}
			return param.expected;
		}

		// Gives `out` the value of one word for a parameter of `param`; false when it does not fit.
		// The caller sets the type.
		bool TypeArgument(const ParamKind& param, const Word& word, Argument& out, std::string& shown)
		{
			// Cleared before a kind writes its own member, so no stray bits are left around a
			// smaller one. It also makes a failed number show as 0 rather than as garbage.
			out.value.bits = 0;
			const std::string& text = word.text;
			const std::string lower = Lower(text);
			switch (param.kind)
			{
				case ParamKind::Kind::None:
					shown = "None";
					return !word.quoted && lower == "none";
				case ParamKind::Kind::String:
					// A bare word is not taken as text: hello without quotes is refused, and
					// notext is the one unquoted form.
					if (!word.quoted)
					{
						// The pool holds no empty text: "" and notext are the same null string.
						shown = "\"\"";
						return lower == "notext";
					}
					out.text = text;
					shown = Quote(text);
					return true;
				case ParamKind::Kind::Int:
				{
					// No sign but '-' is accepted, and a number outside the range is refused, not
					// clamped: 2147483648 does not fit.
					const auto [end, error] =
					    std::from_chars(text.data(), text.data() + text.size(), out.value.i);
					shown = std::to_string(out.value.i);
					return !word.quoted && !text.empty() && error == std::errc() &&
					       end == text.data() + text.size();
				}
				case ParamKind::Kind::Float:
				{
					const bool typed = !word.quoted && ParseFloat(text, out.value.f);
					shown = ShownFloat(out.value.f);
					return typed;
				}
				case ParamKind::Kind::Bool:
					out.value.b = lower == "true" ? 1 : 0;
					shown = lower == "true" ? "true" : "false";
					return !word.quoted && (lower == "true" || lower == "false");
				case ParamKind::Kind::Object:
					break;
				case ParamKind::Kind::Unsupported:
					return false;
			}
			// A quoted word is text, so "None" in quotes is neither the null object nor an actor's
			// name.
			if (word.quoted)
			{
				return false;
			}
			if (lower == "none")
			{
				shown = "None";
				return true;
			}
			// For a type whose objects are not actors the lookup is skipped, which leaves None as
			// the one word that fits.
			const Actor* actor = param.actors ? FindActor(text) : nullptr;
			if (actor == nullptr)
			{
				return false;
			}
			out.actor = actor;
			shown = actor->name();
			return true;
		}

		// Types the words of `arguments` by `params` into `call`; false with the refusal when they do
		// not fit. `declared` ends each refusal, naming what the call was checked against.
		bool TypeArguments(const std::vector<ParamKind>& params, std::string_view arguments,
		                   const std::string& declared, PreparedCall& call)
		{
			std::vector<Word> words;
			std::string error;
			if (!SplitWords(arguments, words, error))
			{
				call.refusal = call.command + ": " + call.name + " refused: " + error + declared;
				return false;
			}
			// The counts must match exactly, as no default value is filled in for a parameter left
			// out. No words for no parameters passes.
			if (words.size() != params.size())
			{
				call.refusal = call.command + ": " + call.name + " refused: " + std::to_string(words.size()) +
				               (words.size() == 1 ? " argument" : " arguments") + " given" + declared;
				return false;
			}
			for (std::size_t i = 0; i < words.size(); ++i)
			{
				Argument arg;
				std::string shown;
				if (!TypeArgument(params[i], words[i], arg, shown))
				{
					call.refusal = call.command + ": " + call.name + " refused: argument " +
					               std::to_string(i + 1) + " (" + std::string(words[i].raw) + ") is not " +
					               Expected(params[i]) + declared;
					// Arguments before the bad one are already stored; they are dropped so that a
					// refused call does not carry half a list.
					call.args.clear();
					call.shownArgs.clear();
					return false;
				}
				call.args.push_back(arg);
				call.shownArgs += (i == 0 ? "" : ", ") + shown;
			}
			return true;
		}

		// Without scripts the native's own declaration is all there is to check a call against.
		PreparedCall PrepareByNative(VirtualMachine& vm, std::string_view className,
		                             std::string_view functionName, std::string_view arguments)
		{
			PreparedCall call;
			const std::string typed = std::string(className) + "." + std::string(functionName);
			// Stored before the checks below, so a call refused later can still carry its binding.
			// The refusal, not the binding, tells whether it may run.
			call.binding = vm.FindBinding(className, functionName);
			if (call.binding == nullptr)
			{
				call.refusal =
				    "script: " + typed + " refused: " +
				    (vm.HasClass(className)
				         ? "class " + std::string(className) + " has no native " + std::string(functionName)
				         : "no native of class " + std::string(className) + " is bound") +
				    " (see natives)";
				return call;
			}
			const Binding& binding = *call.binding;
			call.name = binding.className + "." + binding.name;
			const std::string declared = "; the native is " + Declaration(vm, binding);
			if (!binding.isStatic)
			{
				call.refusal = "script: " + call.name +
				               " refused: it is not static, and a script here calls natives only as global "
				               "functions, without an object" +
				               declared;
				return call;
			}
			std::vector<ParamKind> params;
			for (const TypeInfo type : binding.paramTypes)
			{
				params.push_back(KindOfType(vm, type));
			}
			if (TypeArguments(params, arguments, declared, call))
			{
				// TypeArgument leaves the type open. The binding's own codes go in here, and
				// CallStack needs them to decide whether an argument is a pool string, an object
				// or a plain value.
				for (std::size_t i = 0; i < call.args.size(); ++i)
				{
					call.args[i].type = binding.paramTypes[i];
				}
			}
			return call;
		}

		// As a script's call: what its script does not declare would not compile, and the VM then
		// needs a native bound to that declaration.
		PreparedCall PrepareByDeclaration(VirtualMachine& vm, std::string_view className,
		                                  std::string_view functionName, std::string_view arguments)
		{
			PreparedCall call;
			const std::string typed = std::string(className) + "." + std::string(functionName);
			const pex::Script* script = vm.FindScript(className);
			if (script == nullptr)
			{
				call.refusal =
				    "script: " + typed + " refused: no script " + std::string(className) + " is loaded";
				return call;
			}
			const pex::Function* function = vm.FindDeclaration(className, functionName);
			if (function == nullptr)
			{
				call.refusal = "script: " + typed + " refused: the script " + script->name +
				               " declares no function " + std::string(functionName);
				return call;
			}
			// Takes the spelling of the script, so reports show the declared names and not the
			// typed ones.
			call.name = script->name + "." + function->name;
			const std::string text = DeclarationText(*script, *function);
			const std::string declared = "; the declaration is " + text;
			if (!function->isGlobal)
			{
				call.refusal =
				    "script: " + call.name +
				    " refused: it is not Global, and a script here calls functions only as globals, "
				    "without an object" +
				    declared;
				return call;
			}
			std::vector<ParamKind> params;
			for (const pex::Parameter& param : function->params)
			{
				params.push_back(KindOfDeclared(param.type));
			}
			if (!TypeArguments(params, arguments, declared, call))
			{
				return call;
			}
			// The binding stays null here, which is how RunCall knows to use the interpreter. The
			// argument types stay unset as well, since ValueOf goes by the declared type names.
			if (!function->isNative)
			{
				// Code of its own: the interpreter runs it.
				call.script = script;
				call.function = function;
				return call;
			}
			const Binding* binding = vm.FindBinding(className, functionName);
			// A native bound under this name with other types counts as no native at all. The test
			// comes after the arguments are typed, so a wrong argument is reported first.
			if (binding == nullptr || binding->declared != Declared::AsDeclared)
			{
				call.refusal = "script: " + call.name +
				               ": the VM has no native bound for this declaration (" + text + ")";
				call.args.clear();
				call.shownArgs.clear();
				return call;
			}
			// Bound as declared, so its types are the declaration's, the VM's own codes for them.
			call.binding = binding;
			for (std::size_t i = 0; i < call.args.size(); ++i)
			{
				call.args[i].type = binding->paramTypes[i];
			}
			return call;
		}
	} // namespace

	// Gives the form "Class.Name(Int, Float)"; the return type is left out.
	std::string Declaration(const VirtualMachine& vm, const Binding& binding)
	{
		std::string text = binding.className + "." + binding.name + "(";
		for (std::size_t i = 0; i < binding.paramTypes.size(); ++i)
		{
			text += (i == 0 ? "" : ", ") + vm.TypeName(binding.paramTypes[i]);
		}
		return text + ")";
	}

	PreparedCall PrepareCall(VirtualMachine& vm, std::string_view className, std::string_view functionName,
	                         std::string_view arguments)
	{
		// One loaded script is enough to switch all calls to declarations. A native whose class
		// has no script is then refused, even though it is bound.
		return vm.Scripts().empty() ? PrepareByNative(vm, className, functionName, arguments)
		                            : PrepareByDeclaration(vm, className, functionName, arguments);
	}

	namespace
	{
		// The frame sits this far into its page's bytes, so that the page's first bytes are not it.
		constexpr std::size_t kFrameOffset = 0x0C;
		constexpr std::uint32_t kPageSize = 0x3FC;

		const GameErrorLogger g_errorLogger{ErrorLoggerTable()};

		// A stack with one frame for a call, as the game builds it: pages, the frame in one of them
		// with its arguments after it, the result variable. Every reference the frame holds (the
		// native, pool strings, script objects) is taken here and dropped when the stack goes, with
		// the one the result holds.
		class CallStack
		{
		public:
			CallStack(VirtualMachine& vm, const Binding& binding, const std::vector<Argument>& args)
			    : _vm(vm), _function(binding.function)
			{
				const std::uint32_t call = vm.NextCall();
				// The frame's page changes from call to call, and every third call the page array is
				// out of line, so that a plug-in that assumes a page or the inline form is caught.
				const std::uint32_t arrangement = call % 3;
				// Remainder 0 gives three pages with the frame in page 1, 1 gives three with the
				// frame in page 2, and 2 gives four with the frame in page 3. Page 0 is never the
				// frame's.
				const std::uint32_t pageCount = arrangement == 2 ? 4 : 3;
				const std::uint32_t framePage = arrangement == 0 ? 1 : arrangement == 1 ? 2 : 3;
				const std::size_t frameBytes = sizeof(StackFrame) + sizeof(Variable) * args.size();
				// A page grows beyond 0x3FC bytes only when the offset, the frame and its
				// arguments need more; all pages of the stack then share the larger size.
				const auto pageSize =
				    static_cast<std::uint32_t>(std::max<std::size_t>(kPageSize, kFrameOffset + frameBytes));

				_stack.pages.count = pageCount;
				PageEntry* entries = _stack.pages.inlineEntries;
				if (pageCount <= PageArray::kInlineCapacity)
				{
					// The bit in `capacity` marks that the entries lie in the array itself;
					// without it they are reached through the pointer.
					_stack.pages.capacity = PageArray::kInlineBit | PageArray::kInlineCapacity;
				}
				else
				{
					_outOfLine = std::make_unique<PageEntry[]>(pageCount);
					entries = _outOfLine.get();
					_stack.pages.capacity = pageCount;
					_stack.pages.entries = entries;
				}
				for (std::uint32_t p = 0; p < pageCount; ++p)
				{
					auto block = std::make_unique<std::uint8_t[]>(sizeof(std::uint32_t) + pageSize);
					auto* page = reinterpret_cast<MemoryPage*>(block.get());
					page->size = pageSize;
					// The second field is the room left in the page. With a frame and arguments of
					// 0x80 bytes, a 0x3FC page has 0x3FC - 0x0C - 0x80 = 0x370 left; the other
					// pages are wholly free.
					entries[p] = {page,
					              p == framePage
					                  ? static_cast<std::uint32_t>(pageSize - kFrameOffset - frameBytes)
					                  : pageSize,
					              0};
					// Moving the owner does not move the bytes, so the page pointer just stored in
					// the entry stays good.
					_pages.push_back(std::move(block));
				}

				std::uint8_t* const at = entries[framePage].page->Bytes() + kFrameOffset;
				// Built in place inside the page's bytes, so it is not deleted on its own; its
				// storage goes with `_pages`.
				_frame = new (at) StackFrame{};
				_frame->parent = &_stack;
				_frame->owningFunction = _function;
				_frame->size = static_cast<std::uint32_t>(args.size());
				TakeNativeReference(_function);
				// The arguments start directly behind the frame, which is why `frameBytes` counted
				// both together.
				auto* arguments = reinterpret_cast<Variable*>(_frame + 1);
				for (std::size_t i = 0; i < args.size(); ++i)
				{
					Variable variable{args[i].type, {}};
					if (args[i].type == TypeCode::kString)
					{
						variable.value.s = pool::Intern(args[i].text);
					}
					else if (args[i].type >= TypeCode::kFirstObjectType)
					{
						// An argument of None has no actor and becomes a null object, for which no
						// reference is taken.
						ScriptObject* object =
						    args[i].actor == nullptr ? nullptr : vm.ObjectOf(*args[i].actor);
						if (object != nullptr)
						{
							ObjectIncRef(object);
						}
						variable.value.object = object;
					}
					else
					{
						variable.value = args[i].value;
					}
					arguments[i] = variable;
					// The destructor works from these copies, so the right references are dropped
					// even if the native overwrites its argument slots.
					_taken.push_back(variable);
				}
				_stack.top = _frame;
				_stack.stackId = call;
				// Stays like this if the native's call slot answers without reaching the game's
				// function; CallFailure reads it to tell that case apart.
				_stack.dispatch = Dispatch::NotCalled;
			}

			// A copy would release the same references a second time, and its frame would still
			// point at the first stack.
			CallStack(const CallStack&) = delete;
			CallStack& operator=(const CallStack&) = delete;

			~CallStack()
			{
				// The result may hold a reference that the call put there, so it is released along
				// with the arguments. The native's own reference goes last.
				Release(_stack.returnValue);
				for (Variable& variable : _taken)
				{
					Release(variable);
				}
				DropNativeReference(_function);
			}

			std::uint32_t Call()
			{
				using CallSlot = std::uint32_t (*)(void*, const Stack* const*, const void*, void*, bool);
				// The slot takes the address of a stack pointer, not the stack itself, so a local
				// pointer is needed.
				const Stack* stack = &_stack;
				return NativeSlotOf<CallSlot>(_function, NativeSlot::kCall)(_function, &stack, &g_errorLogger,
				                                                            _vm.GameObject(), false);
			}

			const Stack& stack() const { return _stack; }

		private:
			// Drops what a variable holds: a pool string through the pool, a script object through
			// DecRef (only one of the VM's: a stranger pointer is the report's to tell).
			void Release(Variable& variable)
			{
				if (variable.type == TypeCode::kString)
				{
					pool::Release(variable.value.s);
				}
				else if (variable.type >= TypeCode::kFirstObjectType && variable.value.object != nullptr &&
				         _vm.FindObject(variable.value.object) != nullptr)
				{
					ObjectDecRef(variable.value.object);
				}
				// Emptied so that releasing the same variable again does nothing.
				variable = {};
			}

			VirtualMachine& _vm;
			void* _function;
			Stack _stack{};
			std::vector<std::unique_ptr<std::uint8_t[]>> _pages;
			std::unique_ptr<PageEntry[]> _outOfLine;
			StackFrame* _frame = nullptr;
			std::vector<Variable> _taken;
		};

		// Known answers get their name, as in "4 (failed-abort)"; a number past the table, such as
		// 9, is shown bare.
		std::string ShowDispatchAnswer(std::uint32_t answer)
		{
			static const char* const kNames[] = {"completed", "set up for the VM", "in progress",
			                                     "failed-retry", "failed-abort"};
			return std::to_string(answer) +
			       (answer < std::size(kNames) ? std::string(" (") + kNames[answer] + ")" : "");
		}
	} // namespace

	// Runs a native once on a fresh CallStack and copies out all that the report needs. The stack
	// lives in an inner block: it has to drop its references before the second count, or the
	// call's own arguments would look like something the native left behind.
	CallOutcome Invoke(VirtualMachine& vm, const Binding& binding, const std::vector<Argument>& args,
	                   bool checkCounts)
	{
		Counts before;
		if (checkCounts)
		{
			before = vm.TakeCounts();
		}
		CallOutcome outcome;
		{
			CallStack stack(vm, binding, args);
			// A plug-in must not let an exception out of a native; if one does, say so rather than end.
			try
			{
				outcome.answer = stack.Call();
			}
			catch (const crash::GameCrash&)
			{
				throw; // the game's crash, not the native's exception
			}
			catch (const std::exception& e)
			{
				outcome.threw = true;
				outcome.exception = e.what();
			}
			catch (...)
			{
				outcome.threw = true;
			}
			const Variable& result = stack.stack().returnValue;
			outcome.dispatch = stack.stack().dispatch;
			// A None result with zero bits cannot be told from a variable nobody wrote, so it
			// counts as not written.
			outcome.written = result.type != TypeCode::kNone || result.value.bits != 0;
			outcome.type = result.type;
			outcome.value = result.value;
			if (result.type == TypeCode::kString && result.value.s != nullptr)
			{
				// Copied as text because the stack's destructor releases the pool string.
				outcome.text = result.value.s;
			}
			else if (result.type >= TypeCode::kFirstObjectType && result.value.object != nullptr)
			{
				// The pointer is looked up in the VM before anything is read through it. One the
				// VM does not know sets `objectOfNoActor` and is not dereferenced.
				const ScriptObject* object = vm.FindObject(result.value.object);
				outcome.actor = object == nullptr ? nullptr : object->actor;
				outcome.objectOfNoActor = object == nullptr;
			}
		}
		if (checkCounts)
		{
			outcome.leftBehind = vm.CountChanges(before, vm.TakeCounts());
		}
		return outcome;
	}

	// Returns an empty string for a call that went through, otherwise the text that follows the
	// call's head in the report. The exception is tested first, since after one the answer was
	// never stored.
	std::string CallFailure(const CallOutcome& outcome)
	{
		if (outcome.threw)
		{
			return ": the native let an exception out" +
			       (outcome.exception.empty() ? "" : " (" + outcome.exception + ")");
		}
		switch (outcome.dispatch)
		{
			case Dispatch::NotCalled:
				return ": slot 0x0F answered " + ShowDispatchAnswer(outcome.answer) +
				       " without calling the game's 97923";
			case Dispatch::NoStub:
				return ": the native has no stub (slot 0x15 said false), so nothing ran; 97923 answered 4 "
				       "(failed-abort)";
			case Dispatch::Undelivered:
				return std::string(": Call answered false") +
				       (outcome.written ? ", and it wrote the result anyway" : "");
			case Dispatch::Dispatched:
				break;
		}
		// The game's function completed, so the native's slot should pass on 0; another number
		// means the slot changed the answer on the way out.
		if (outcome.answer != 0)
		{
			return ": 97923 answered 0 (completed) but slot 0x0F answered " +
			       ShowDispatchAnswer(outcome.answer);
		}
		return "";
	}

	// Prepares an event for a script object. A refusal here covers two cases: no object of that
	// name, and an object without the event, which is worded as ignored. A filled call has no
	// binding, so RunCall hands it to the interpreter together with its object.
	PreparedCall PrepareEvent(VirtualMachine& vm, std::string_view objectName, std::string_view eventName,
	                          std::string_view arguments)
	{
		PreparedCall call;
		call.command = "script-event";
		ScriptInterpreter* interpreter = vm.Interpreter();
		// Without an interpreter there are no objects, so this ends in the same refusal as an
		// unknown name.
		call.object = interpreter == nullptr ? nullptr : interpreter->FindObject(objectName);
		if (call.object == nullptr)
		{
			std::string objects;
			if (interpreter != nullptr)
			{
				for (const auto& object : interpreter->Objects())
				{
					objects += (objects.empty() ? "" : ", ") + object->script->name;
				}
			}
			call.refusal = "script-event: " + std::string(objectName) + "." + std::string(eventName) +
			               " refused: no script object " + std::string(objectName) + " (" +
			               (objects.empty() ? "the VM has none" : "the objects: " + objects) + ")";
			return call;
		}
		const std::string objectShown = call.object->script->name;
		// Also fills `call.script`, which the declaration text below and the later run both
		// dereference.
		call.function = interpreter->FindEvent(*call.object, eventName, call.script);
		if (call.function == nullptr)
		{
			call.refusal = "script-event: " + objectShown + " has no event " + std::string(eventName) +
			               "; ignored, as the game ignores an event that an object lacks";
			return call;
		}
		call.name = objectShown + "." + call.function->name;
		std::vector<ParamKind> params;
		for (const pex::Parameter& param : call.function->params)
		{
			params.push_back(KindOfDeclared(param.type));
		}
		// The answer can be dropped: when the arguments do not fit, the refusal is already in
		// `call`.
		TypeArguments(params, arguments, "; the event is " + DeclarationText(*call.script, *call.function),
		              call);
		return call;
	}

	namespace
	{
		// An argument the command typed, as compiled code holds it.
		ScriptValue ValueOf(VirtualMachine& vm, const Argument& arg, const std::string& type)
		{
			// The declared type picks the kind, not `arg.type`, which is unset for calls that run
			// as script code.
			ScriptValue value = ScriptInterpreter::Default(type);
			switch (value.kind)
			{
				case ScriptValue::Kind::Int:
					value.i = arg.value.i;
					break;
				case ScriptValue::Kind::Float:
					value.f = arg.value.f;
					break;
				case ScriptValue::Kind::Bool:
					value.b = arg.value.b != 0;
					break;
				case ScriptValue::Kind::String:
					value.s = arg.text;
					break;
				case ScriptValue::Kind::Object:
					// None stays a null object, as it does on the native path.
					value.actor = arg.actor == nullptr ? nullptr : vm.ObjectOf(*arg.actor);
					break;
				default:
					break;
			}
			return value;
		}

		CallReport RunCode(VirtualMachine& vm, const PreparedCall& call, const std::string& head)
		{
			const pex::Function& function = *call.function;
			const Counts before = vm.TakeCounts();
			CallReport report;
			{
				// The block ends the arguments and the outcome before the second count, so that
				// values held only here are not reported as changes.
				std::vector<ScriptValue> args;
				for (std::size_t i = 0; i < call.args.size(); ++i)
				{
					// Indexing the parameters by argument is sound because TypeArguments refused
					// any other count.
					args.push_back(ValueOf(vm, call.args[i], function.params[i].type));
				}
				const RunOutcome outcome =
				    vm.Interpreter()->Run(*call.script, function, call.object, std::move(args));
				// A stopped run has no result to show, so this is tested before the two normal
				// endings.
				if (!outcome.stopped.empty())
				{
					report.line = head + ": stopped: " + outcome.stopped;
					report.failure = "the script's code was stopped";
				}
				else if (call.command == "script-event")
				{
					report.line = head + " done";
				}
				else
				{
					report.line = head + " = " + ScriptInterpreter::Show(outcome.result);
					if (!SameScriptName(function.returnType, "None"))
					{
						report.line += " (" + function.returnType + ")";
					}
				}
			}
			// Compared after a stopped run too, so what it left behind is still listed.
			for (const std::string& change : vm.CountChanges(before, vm.TakeCounts()))
			{
				report.problems.push_back(head + " " + change);
			}
			return report;
		}
	} // namespace

	// Expects a call without a refusal and does not check for one. With neither a binding nor a
	// function set, RunCode would dereference null.
	CallReport RunCall(VirtualMachine& vm, const PreparedCall& call)
	{
		const std::string head = call.command + ": " + call.name + "(" + call.shownArgs + ")";
		if (call.binding == nullptr)
		{
			return RunCode(vm, call, head);
		}
		const Binding& binding = *call.binding;
		const CallOutcome outcome = Invoke(vm, binding, call.args, true);
		CallReport report;
		// Gathered before the failure test, so a call that failed still lists what it left behind.
		for (const std::string& change : outcome.leftBehind)
		{
			report.problems.push_back(head + " " + change);
		}
		if (const std::string failure = CallFailure(outcome); !failure.empty())
		{
			report.line = head + failure;
			return report;
		}
		report.line = head + " = " + ShowResult(vm, outcome);
		if (outcome.type != TypeCode::kNone)
		{
			report.line += " (" + vm.TypeName(outcome.type) + ")";
		}
		// A mismatch is added to the line and the result is still shown. A native declared as Int
		// that never writes its result reads "= None, but the native declares Int".
		if (outcome.type != binding.returnType)
		{
			report.line += ", but the native declares " + vm.TypeName(binding.returnType);
		}
		return report;
	}

	std::string ShowResult(const VirtualMachine& vm, const CallOutcome& outcome)
	{
		switch (outcome.type)
		{
			case TypeCode::kNone:
				return "None";
			case TypeCode::kString:
				return Quote(outcome.text);
			case TypeCode::kInt:
				return std::to_string(outcome.value.i);
			case TypeCode::kFloat:
				return ShownFloat(outcome.value.f);
			case TypeCode::kBool:
				// Bytes other than 0 and 1 are shown as they are and not taken as true: 2 gives
				// "not a Bool (byte 2)".
				return outcome.value.b == 0   ? "false"
				       : outcome.value.b == 1 ? "true"
				                              : "not a Bool (byte " + std::to_string(outcome.value.b) + ")";
			default:
				break;
		}
		// The type is tested before the pointer: for a type the VM does not know, only its name is
		// shown.
		if (vm.FindObjectType(outcome.type) == nullptr)
		{
			return "a value of " + vm.TypeName(outcome.type);
		}
		if (outcome.objectOfNoActor)
		{
			return "an object pointer that is no script object of the VM";
		}
		// Strangers were dealt with above, so no actor here means None.
		return outcome.actor == nullptr ? "None" : outcome.actor->name();
	}
} // namespace sim::vm
