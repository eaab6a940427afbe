// SkyUI's Mod Configuration Menu as a player uses it: the config manager is here, the config base is
// the stand-in script tools/menu/skyui/SKI_ConfigBase.psc, which the menus extend. Each command
// makes the call the menu framework's panel makes (OpenConfig, SetPage, HighlightOption, ...), which
// runs the menu's compiled script in the VM's interpreter; what the page drew is read back from the
// stand-in's buffers and shown as the panel shows it. docs/host-abi.md, "The settings menu".

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "Output.h"
#include "ScriptInterpreter.h"
#include "ScriptVM.h"

namespace sim::commands
{
	namespace
	{
		using vm::ScriptInstance;
		using vm::ScriptValue;

		// The length OptionAt demands of each option buffer. With two options to a row this gives
		// 64 rows, and valid positions run from 0 to 127.
		constexpr std::int32_t kPositions = 128;
		// Compared with the low byte of an option's flag word. The order matters: PositionNamed
		// takes every type above kHeader as something a label can name, so a new value must keep
		// empty and header lowest.
		enum OptionType : std::int32_t
		{
			kEmpty = 0,
			kHeader = 1,
			kText = 2,
			kToggle = 3,
			kSlider = 4,
		};
		// Bits, tested with &, so an option can carry both at once.
		constexpr std::int32_t kFlagDisabled = 1;
		constexpr std::int32_t kFlagHidden = 2;

		struct Menu
		{
			// Borrowed from the interpreter's list of objects; the manager never frees it.
			ScriptInstance* object;
			std::string name; // its ModName
		};

		// The manager's state, for the one VM of the run.
		struct Manager
		{
			// The VM that Start last ran for, compared by address; a different one makes Start
			// drop the menus and begin again.
			const vm::VirtualMachine* machine = nullptr;
			std::vector<Menu> menus;
			// Null while no menu is open. Otherwise it is the object of an entry in menus, which
			// Show relies on to find the name.
			ScriptInstance* open = nullptr;
		};
		Manager g_manager;

		// Checks the interpreter as well as the VM, so callers may dereference Interpreter()
		// without a test of their own.
		vm::VirtualMachine& RequireVM()
		{
			vm::VirtualMachine* machine = vm::ScriptVM();
			if (machine == nullptr || machine->Interpreter() == nullptr)
			{
				throw CommandError(
				    "there is no script VM with scripts yet (vm create, or vm atload before load)");
			}
			return *machine;
		}

		// Hands out the slot's own value, not a copy, so Call can clear a variable through it. A
		// missing name throws, so the result is never null.
		ScriptValue* Variable(ScriptInstance& object, std::string_view name)
		{
			for (ScriptInstance::Slot& slot : object.variables)
			{
				if (vm::SameScriptName(slot.declaration->name, name))
				{
					return &slot.value;
				}
			}
			throw CommandError(object.script->name + " has no variable " + std::string(name) +
			                   ": it does not extend the stand-in SKI_ConfigBase");
		}

		// Climbs the parent names from the script itself, so the base also counts as extending
		// itself. A parent that is not found ends the walk with false, and the depth limit ends it
		// should the parent names form a loop.
		bool Extends(const vm::VirtualMachine& machine, const pex::Script* script, std::string_view base)
		{
			for (int depth = 0; script != nullptr && depth < 64; ++depth)
			{
				if (vm::SameScriptName(script->name, base))
				{
					return true;
				}
				script = script->parent.empty() ? nullptr : machine.FindScript(script->parent);
			}
			return false;
		}

		// Runs a function of the object's script line, as the panel's calls run; what the stand-in
		// would write to the Papyrus log is printed, and code stopped by the budget fails the command.
		void Call(ScriptInstance& object, std::string_view function, std::vector<ScriptValue> args = {})
		{
			vm::VirtualMachine& machine = RequireVM();
			vm::ScriptInterpreter& interpreter = *machine.Interpreter();
			const pex::Script* owner = nullptr;
			const pex::Function* found = interpreter.FindEvent(object, function, owner);
			if (found == nullptr)
			{
				throw CommandError(object.script->name + " has no function " + std::string(function));
			}
			// Taken right before the run, so that the difference computed afterwards belongs to
			// this call alone.
			const vm::Counts before = machine.TakeCounts();
			const vm::RunOutcome outcome = interpreter.Run(*owner, *found, &object, std::move(args));
			// Read and printed before the checks further down, which may throw: the script's
			// messages then still show why a call failed.
			ScriptValue* problems = Variable(object, "_problems");
			std::string_view text = problems->s;
			while (!text.empty())
			{
				// One line per turn: "a\nb" prints a, then b, since a missing last newline makes
				// substr take all that remains. A newline at the very end leaves an empty view and
				// adds no blank line.
				const auto end = text.find('\n');
				PrintLine("mcm: papyrus log: %.*s", static_cast<int>(text.substr(0, end).size()),
				          text.data());
				text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
			}
			// Must follow the loop, because text is a view into this string. Without the clearing,
			// the next call would print the same messages again.
			problems->s.clear();
			const std::vector<std::string> changes = machine.CountChanges(before, machine.TakeCounts());
			for (const std::string& change : changes)
			{
				PrintLine("mcm: %s.%s %s", object.script->name.c_str(), found->name.c_str(), change.c_str());
			}
			// Tested before the count changes, so a run that was stopped is reported as stopped
			// even when it also left references behind; those have been printed by now.
			if (!outcome.stopped.empty())
			{
				PrintLine("mcm: %s.%s stopped: %s", object.script->name.c_str(), found->name.c_str(),
				          outcome.stopped.c_str());
				throw CommandError("the menu's code was stopped");
			}
			if (!changes.empty())
			{
				throw CommandError("the call did not give back every reference and block it took");
			}
		}

		// The quest starts (OnInit) and the manager registers each menu that names itself (ModName),
		// once per run, as at the first game load with SkyUI.
		void Start()
		{
			vm::VirtualMachine& machine = RequireVM();
			// Nearly every branch of Mcm comes through here, directly or by RequireOpen; this test
			// is what keeps OnInit from running again for the same VM.
			if (g_manager.machine == &machine)
			{
				return;
			}
			// Recorded before any script runs. If a call below throws, the menus registered so far
			// stay listed and the next command does not start the quests a second time.
			g_manager = {&machine, {}, nullptr};
			// Gathered first and run afterwards, so no script executes while the interpreter's
			// object list is being walked.
			std::vector<ScriptInstance*> candidates;
			for (const auto& object : machine.Interpreter()->Objects())
			{
				const pex::Script* script = object->script;
				// Extends is true for the base itself, so the base has to be ruled out by name.
				if (!vm::SameScriptName(script->name, "SKI_ConfigBase") &&
				    Extends(machine, script, "SKI_ConfigBase"))
				{
					candidates.push_back(object.get());
				}
			}
			for (ScriptInstance* object : candidates)
			{
				// Has to come before ModName is read, so that a name the menu sets in OnInit
				// counts.
				Call(*object, "OnInit");
				const ScriptValue* name = Variable(*object, "::ModName_var");
				if (name->s.empty())
				{
					PrintLine("mcm: %s sets no ModName; SkyUI does not list it",
					          object->script->name.c_str());
					continue;
				}
				g_manager.menus.push_back({object, name->s});
				Call(*object, "OnConfigRegister");
			}
			PrintLine("mcm: MCM: Registered %zu new menu(s).", g_manager.menus.size());
		}

		// Start comes first because it resets the open menu when the VM has changed; the pointer
		// is looked at only after that.
		ScriptInstance& RequireOpen()
		{
			Start();
			if (g_manager.open == nullptr)
			{
				throw CommandError("no menu is open (mcm open NAME)");
			}
			return *g_manager.open;
		}

		// Panel formatting: the first {N} becomes the value with N decimals, the rest stays; the list
		// shows value texts in capitals.
		std::string ValueText(const std::string& format, float value)
		{
			std::string text = format;
			const auto open = text.find('{');
			// The closing brace is sought from the opening one onward, so a stray } earlier is
			// ignored. Without a full pair the text keeps its wording and is only put in capitals.
			const auto close = open == std::string::npos ? std::string::npos : text.find('}', open);
			if (close != std::string::npos)
			{
				// For "{1} km" and 2.54 the digits between the braces give 1, the three characters
				// "{1}" become "2.5", and the result is "2.5 KM". Empty braces make atoi return 0,
				// hence no decimals.
				const int decimals = std::atoi(text.substr(open + 1, close - open - 1).c_str());
				// Large enough for any float: at most 39 digits before the point, with a sign, the
				// point and the 9 decimals the clamp allows.
				char number[64];
				std::snprintf(number, sizeof number, "%.*f", std::clamp(decimals, 0, 9),
				              static_cast<double>(value));
				text.replace(open, close - open + 1, number);
			}
			for (char& c : text)
			{
				// The step through unsigned char is needed because toupper is undefined for
				// negative values, which bytes outside ASCII may have.
				c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
			}
			return text;
		}

		// A copy of one position's entries from the buffers; it does not follow later changes, so
		// it is read anew after each call into the script.
		struct Option
		{
			std::int32_t type = kEmpty;
			std::int32_t flags = 0;
			std::string text, strValue;
			float numValue = 0.0f;
		};

		// Position must lie in 0 to 127; PositionNamed checks typed numbers before coming here.
		// The length test on each buffer then keeps the index inside the array.
		Option OptionAt(ScriptInstance& menu, std::int32_t position)
		{
			const auto element = [&](const char* buffer) -> const ScriptValue&
			{
				const ScriptValue* array = Variable(menu, buffer);
				if (array->array == nullptr || array->array->elements.size() != kPositions)
				{
					throw CommandError(std::string("the stand-in's buffer ") + buffer + " is not 128 long");
				}
				return array->array->elements[static_cast<std::size_t>(position)];
			};
			// The word holds the type in its low byte and the flags above it: 259 is 256 + 3, so
			// type 3 (a toggle) with flags 1 (disabled).
			const std::int32_t word = element("_optionFlagsBuf").i;
			return {word % 256, word / 256, element("_textBuf").s, element("_strValueBuf").s,
			        element("_numValueBuf").f};
		}

		// One option as a cell of the panel's list, `width` wide: the label left, the value right.
		std::string Cell(const Option& option, std::size_t width)
		{
			// Blanks of full width rather than an empty string, so that the bar between the
			// columns stays in line.
			if ((option.flags & kFlagHidden) != 0 || option.type == kEmpty)
			{
				return std::string(width, ' ');
			}
			std::string left = option.text, right;
			switch (option.type)
			{
				case kHeader:
					left = "-- " + option.text + " --";
					break;
				case kText:
					right = ValueText(option.strValue, 0.0f);
					break;
				case kToggle:
					right = option.numValue != 0.0f ? "[x]" : "[ ]";
					break;
				case kSlider:
					right = ValueText(option.strValue, option.numValue);
					break;
				// A type without a case here is still listed, with its number in place of a value.
				default:
					right = "(type " + std::to_string(option.type) + ")";
					break;
			}
			if ((option.flags & kFlagDisabled) != 0)
			{
				right += " (disabled)";
			}
			// A label of 8 characters with "[x]" uses 11, so a width of 44 leaves 33 spaces
			// between. When the two fill the width or exceed it, one space remains and nothing is
			// cut off; a width of 0 thus gives the compact form used for single options.
			const std::size_t used = left.size() + right.size();
			return left + std::string(used < width ? width - used : 1, ' ') + right;
		}

		void Show(ScriptInstance& menu)
		{
			constexpr std::size_t kColumn = 44;
			const std::string page = Variable(menu, "_currentPage")->s;
			const Menu* shown = nullptr;
			// Finds the registered name by the object's address. RequireOpen supplies the object,
			// and only registered menus are ever opened, so a match exists.
			for (const Menu& each : g_manager.menus)
			{
				shown = each.object == &menu ? &each : shown;
			}
			PrintLine("mcm: %s, %s", shown->name.c_str(),
			          page.empty() ? "the start page" : ("page \"" + page + "\"").c_str());
			// The last position in use decides: position 5 gives 5 / 2 + 1 = 3 rows. Gaps above it
			// print as blank cells, and the empty rest of the buffers is left out.
			std::int32_t rows = 0;
			for (std::int32_t position = 0; position < kPositions; ++position)
			{
				if (OptionAt(menu, position).type != kEmpty)
				{
					rows = position / 2 + 1;
				}
			}
			for (std::int32_t row = 0; row < rows; ++row)
			{
				std::string line = Cell(OptionAt(menu, 2 * row), kColumn) + " | " +
				                   Cell(OptionAt(menu, 2 * row + 1), kColumn);
				line.erase(line.find_last_not_of(' ') + 1);
				PrintLine("mcm| %s", line.c_str());
			}
		}

		// The page names the menu sends at its open.
		std::vector<std::string> Pages(ScriptInstance& menu)
		{
			std::vector<std::string> names;
			const ScriptValue* pages = Variable(menu, "::Pages_var");
			if (pages->array != nullptr)
			{
				for (const ScriptValue& name : pages->array->elements)
				{
					names.push_back(name.s);
				}
			}
			return names;
		}

		// Removes one pair of quotes, only when both ends have one; a lone quote stays part of the
		// text.
		std::string Unquoted(std::string_view text)
		{
			if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
			{
				text = text.substr(1, text.size() - 2);
			}
			return std::string(text);
		}

		// An option of the page shown: a position (0 to 127), or a label the page holds once.
		std::int32_t PositionNamed(ScriptInstance& menu, std::string_view named)
		{
			// Digits alone always mean a position. A label made of digits can still be reached in
			// quotes, as the quote character sends it to the label search.
			if (!named.empty() &&
			    std::all_of(named.begin(), named.end(), [](char c) { return std::isdigit(c); }))
			{
				const std::uint64_t position = ParseUnsigned(named, "POSITION");
				// The range is tested first, because OptionAt indexes the buffers with the number.
				// A header is accepted here by position, though the label search passes over it.
				if (position >= kPositions ||
				    OptionAt(menu, static_cast<std::int32_t>(position)).type == kEmpty)
				{
					throw CommandError("the page has no option at position " + std::string(named));
				}
				return static_cast<std::int32_t>(position);
			}
			const std::string label = Unquoted(named);
			std::vector<std::int32_t> found;
			for (std::int32_t position = 0; position < kPositions; ++position)
			{
				const Option option = OptionAt(menu, position);
				if (option.type > kHeader && vm::SameScriptName(option.text, label))
				{
					found.push_back(position);
				}
			}
			// No match and several matches both fail. If "Volume" stands at 4 and 10, the message
			// lists both so that the user can pick one.
			if (found.size() != 1)
			{
				std::string positions;
				for (const std::int32_t position : found)
				{
					positions += " " + std::to_string(position);
				}
				throw CommandError(found.empty() ? "the page has no option \"" + label + "\""
				                                 : "the page has \"" + label + "\" at positions" + positions +
				                                       ": name it by its position");
			}
			return found.front();
		}

		std::string PageShown(ScriptInstance& menu)
		{
			const std::string page = Variable(menu, "_currentPage")->s;
			return page.empty() ? "the start page" : "page \"" + page + "\"";
		}

		// After a handler: the page again if the menu asked for it, and the option as it now shows.
		void AfterChange(ScriptInstance& menu, std::int32_t position)
		{
			ScriptValue* reset = Variable(menu, "_resetRequested");
			// Set by the handler that has just run, so this function must follow the Call and not
			// precede it.
			if (reset->b)
			{
				// Copied out before the call, since SetPage runs script code that may write to the
				// same variable.
				const std::string page = Variable(menu, "_currentPage")->s;
				const std::int32_t number = Variable(menu, "_currentPageNum")->i;
				// The stored number is one above the zero-based index that SetPage takes: a stored
				// 3 is passed as 2.
				Call(menu, "SetPage", {ScriptValue::String(page), ScriptValue::Int(number - 1)});
				PrintLine("mcm: the menu reset %s", PageShown(menu).c_str());
			}
			// Read after a possible reset, because the redrawn page may hold something else at
			// this position, or nothing, in which case the cell is empty.
			const Option option = OptionAt(menu, position);
			std::string cell = Cell(option, 0);
			PrintLine("mcm: %d: %s", position, cell.c_str());
		}

		float ParseValue(std::string_view text)
		{
			// strtof needs a terminated string, which a view does not promise. The whole text must
			// be consumed, so "5x" is refused; the finite test turns away "inf", "nan" and numbers
			// too large for a float.
			const std::string copy(text);
			char* end = nullptr;
			const float value = std::strtof(copy.c_str(), &end);
			if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value))
			{
				throw CommandError("VALUE is a decimal number, not \"" + copy + "\"");
			}
			return value;
		}

		void Mcm(SessionState&, std::string_view args)
		{
			const auto [word, rest] = FirstWord(args);
			const std::string choice = Lower(word);
			if (choice.empty() || choice == "list")
			{
				Start();
				for (const Menu& menu : g_manager.menus)
				{
					PrintLine("mcm: menu \"%s\" (%s)", menu.name.c_str(), menu.object->script->name.c_str());
				}
			}
			else if (choice == "open")
			{
				Start();
				const std::string name = Unquoted(rest);
				// Looked up before the open menu is closed, so a mistyped name leaves that menu as
				// it was.
				const auto menu =
				    std::find_if(g_manager.menus.begin(), g_manager.menus.end(),
				                 [&](const Menu& each) { return vm::SameScriptName(each.name, name); });
				if (menu == g_manager.menus.end())
				{
					throw CommandError("SkyUI lists no menu \"" + name + "\" (mcm list)");
				}
				if (g_manager.open != nullptr)
				{
					Call(*g_manager.open, "CloseConfig");
				}
				// Cleared before OpenConfig and set again only once it has succeeded: if the call
				// throws, no half-opened menu counts as open.
				g_manager.open = nullptr;
				Call(*menu->object, "OpenConfig");
				g_manager.open = menu->object;
				std::string pages;
				for (const std::string& page : Pages(*menu->object))
				{
					pages += (pages.empty() ? "\"" : ", \"") + page + "\"";
				}
				PrintLine("mcm: %s open; pages: %s", menu->name.c_str(),
				          pages.empty() ? "none" : pages.c_str());
			}
			else if (choice == "page")
			{
				ScriptInstance& menu = RequireOpen();
				const std::string name = Unquoted(rest);
				const std::vector<std::string> pages = Pages(menu);
				const auto page =
				    std::find_if(pages.begin(), pages.end(),
				                 [&](const std::string& each) { return vm::SameScriptName(each, name); });
				if (page == pages.end())
				{
					throw CommandError("the menu has no page \"" + name + "\"");
				}
				// Passes the menu's own spelling of the page, not the one typed, since the match
				// was made by script name rules. The distance from the start of the list is the
				// zero-based page number.
				Call(menu, "SetPage",
				     {ScriptValue::String(*page),
				      ScriptValue::Int(static_cast<std::int32_t>(page - pages.begin()))});
				PrintLine("mcm: %s shown", PageShown(menu).c_str());
			}
			else if (choice == "show" && rest.empty())
			{
				Show(RequireOpen());
			}
			else if (choice == "highlight")
			{
				ScriptInstance& menu = RequireOpen();
				const std::int32_t position = PositionNamed(menu, rest);
				Call(menu, "HighlightOption", {ScriptValue::Int(position)});
				// Read after the call, which is what lets the menu's highlight handler fill in the
				// text.
				const std::string info = Variable(menu, "_infoText")->s;
				PrintLine("mcm: %d: %s", position, Cell(OptionAt(menu, position), 0).c_str());
				PrintLine("mcm: info: %s", info.empty() ? "(none)" : info.c_str());
			}
			else if (choice == "select")
			{
				ScriptInstance& menu = RequireOpen();
				const std::int32_t position = PositionNamed(menu, rest);
				Call(menu, "SelectOption", {ScriptValue::Int(position)});
				AfterChange(menu, position);
			}
			else if (choice == "default")
			{
				ScriptInstance& menu = RequireOpen();
				const std::int32_t position = PositionNamed(menu, rest);
				Call(menu, "ResetOption", {ScriptValue::Int(position)});
				AfterChange(menu, position);
			}
			else if (choice == "slide")
			{
				ScriptInstance& menu = RequireOpen();
				std::string_view named = rest, value = {};
				// Splits at the last space, so labels may contain spaces: "Walk speed 1.5" becomes
				// "Walk speed" and "1.5". With no space the value stays empty and ParseValue
				// rejects it.
				if (const auto space = rest.find_last_of(' '); space != std::string_view::npos)
				{
					named = Trim(rest.substr(0, space));
					value = rest.substr(space + 1);
				}
				const std::int32_t position = PositionNamed(menu, named);
				const float chosen = ParseValue(value);
				// The label, the number and the type are all checked before the first call into
				// the script, so a wrong command leaves the menu untouched.
				if (OptionAt(menu, position).type != kSlider)
				{
					throw CommandError("the option at position " + std::to_string(position) +
					                   " is no slider");
				}
				// Must come before the parameters are read, as the menu fills them in for this
				// option during the call.
				Call(menu, "RequestSliderDialogData", {ScriptValue::Int(position)});
				const auto& dialog = Variable(menu, "_sliderParams")->array->elements;
				PrintLine("mcm: slider dialog: start %g, default %g, range %g to %g, interval %g",
				          static_cast<double>(dialog[0].f), static_cast<double>(dialog[1].f),
				          static_cast<double>(dialog[2].f), static_cast<double>(dialog[3].f),
				          static_cast<double>(dialog[4].f));
				// The dialog's slider reaches its range and nothing beyond.
				if (chosen < dialog[2].f || chosen > dialog[3].f)
				{
					// Both ends of the range are accepted: with 0 to 10, 10 passes and 10.5 lands
					// here. SetSliderValue is not called then, so the menu never sees the value.
					PrintLine("mcm: the dialog is cancelled");
					char range[96];
					std::snprintf(range, sizeof range, "the slider reaches %g to %g, not ",
					              static_cast<double>(dialog[2].f), static_cast<double>(dialog[3].f));
					throw CommandError(range + std::string(value));
				}
				// Carries no position: the menu applies the value to the option named in the
				// RequestSliderDialogData call, so the two belong together in this order.
				Call(menu, "SetSliderValue", {ScriptValue::Float(chosen)});
				AfterChange(menu, position);
			}
			else if (choice == "close" && rest.empty())
			{
				ScriptInstance& menu = RequireOpen();
				// Cleared first, so the menu counts as closed even if its CloseConfig throws. The
				// reference taken above still names the object.
				g_manager.open = nullptr;
				Call(menu, "CloseConfig");
				PrintLine("mcm: the menu is closed");
			}
			else
			{
				// Also reached by "show" and "close" with extra words, since those branches
				// require that nothing follows.
				throw CommandError("takes list, open NAME, page NAME, show, highlight|select|default OPTION, "
				                   "slide OPTION VALUE or close, not \"" +
				                   std::string(args) + "\"");
			}
		}

		// The usage text, the help and the error at the end of Mcm each list the subcommands by
		// hand, so a new branch has to be added to them too.
		constexpr Command kCommands[] = {
		    {"mcm",
		     "mcm [list] | open NAME | page NAME | show | highlight|select|default OPTION | slide OPTION "
		     "VALUE | close",
		     "SkyUI's Mod Configuration Menu, with the stand-in config base of the game folder's scripts: "
		     "the "
		     "first mcm starts the menus' quests and registers each that sets ModName; list: the menus; "
		     "open: "
		     "choose a menu (its start page), page: choose a page, show: the page as the panel lists it, "
		     "two columns, values with their units; highlight: the option's help text; select: toggle it; "
		     "slide: open its slider's dialog and accept VALUE; default: the Default key; close: the "
		     "Journal Menu closes. OPTION is a position (0 to 127) or a label the page holds once, "
		     "\"in quotes\" when it has spaces",
		     &Mcm},
		};
	} // namespace

	CommandGroup MenuCommands()
	{
		return {"Settings menu", kCommands};
	}
} // namespace sim::commands
