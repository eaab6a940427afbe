// The script VM: when it exists, the natives plug-ins bind in it, calls of them as a script makes
// them, the actors' handles, the Papyrus registrations, and the host heap the natives live on.

#include <algorithm>

#include "Actors.h"
#include "CommandSupport.h"
#include "HostItems.h"
#include "Output.h"
#include "ScriptCall.h"
#include "ScriptVM.h"
#include "StringPool.h"

namespace sim::commands
{
	namespace
	{
		// Gives a reference, not a pointer, so callers need no null check: without a VM the throw
		// ends the command before it touches anything.
		vm::VirtualMachine& RequireScriptVM()
		{
			vm::VirtualMachine* machine = vm::ScriptVM();
			if (machine == nullptr)
			{
				throw CommandError("there is no script VM yet (vm create, or vm atload before load)");
			}
			return *machine;
		}

		// Guards the choices that CreateScriptVM reads once: made after the VM exists, they would
		// change nothing. `what` ends the message, so it must read on from "the script VM exists
		// already; ".
		void RequireNoScriptVM(const char* what)
		{
			if (vm::ScriptVM() != nullptr)
			{
				throw CommandError(std::string("the script VM exists already; ") + what);
			}
		}

		// The VM drops its references to its natives, as the game's does when its own last reference
		// goes: each native's count reaches 0 and its slot 0 frees it on the game heap.
		void Release()
		{
			vm::VirtualMachine& machine = RequireScriptVM();
			// The bindings and the live blocks are counted before the release, as the summary
			// compares the state on both sides of it.
			const std::size_t bound = machine.Bindings().size();
			const std::uint64_t liveBefore = host::g_heapManager.liveBlocks.load();
			std::size_t released = 0;
			const std::vector<std::string> problems = machine.Release(released);
			const std::uint64_t liveAfter = host::g_heapManager.liveBlocks.load();
			for (const std::string& problem : problems)
			{
				PrintLine("%s", problem.c_str());
			}
			// The counts are unsigned, hence std::min: 10 live before and 7 after gives 10 - 7 = 3
			// freed, while 10 before and 12 after gives 10 - 10 = 0 instead of wrapping round to a
			// huge number.
			PrintLine("vm release: %zu of %zu native%s destroyed through slot 0 (flags 1); %llu heap block%s "
			          "freed, %llu live",
			          released, bound, bound == 1 ? "" : "s",
			          static_cast<unsigned long long>(liveBefore - std::min(liveBefore, liveAfter)),
			          liveBefore - std::min(liveBefore, liveAfter) == 1 ? "" : "s",
			          static_cast<unsigned long long>(liveAfter));
			// Thrown last, so that the problems and the summary are printed even when the command
			// fails.
			if (!problems.empty())
			{
				throw CommandError("the natives did not all give back what they held");
			}
		}

		void Vm(SessionState& session, std::string_view args)
		{
			// The whole argument text is compared, not its first word, so "create now" matches no
			// branch and ends in the error below.
			const std::string word = Lower(args);
			if (word == "atload")
			{
				session.RequireBeforeLoad();
				RequireNoScriptVM("vm atload must come before it is made");
				// Only a note for the later load; nothing is created here.
				session.vmAtLoad = true;
				PrintLine("vm: load makes the script VM before the plug-ins load");
			}
			else if (word == "create")
			{
				CreateScriptVM(session);
			}
			else if (word == "release")
			{
				Release();
			}
			else if (word == "noactortype")
			{
				RequireNoScriptVM("vm noactortype must come before it is made");
				session.vmWithoutActorType = true;
				PrintLine("vm: the script VM will have no object type for actors (form type 62)");
			}
			else if (const auto [first, path] = FirstWord(args); Lower(first) == "scripts" && !path.empty())
			{
				// `path` comes from `args`, not from the lowered `word`, so it keeps its letter
				// case for the messages. A bare "scripts" has an empty path and falls to the
				// error.
				RequireNoScriptVM("vm scripts must come before it is made");
				if (Lower(path) == "none")
				{
					// An empty scriptFolder is what makes CreateScriptVM skip the reading. The
					// word none is taken before any folder is looked for, so a folder of that name
					// has to be given as "./none".
					session.scriptFolder.reset();
					PrintLine("vm: the script VM will read no scripts");
					return;
				}
				// Joining keeps an absolute PATH as it is; a relative one is taken from the folder
				// the simulator was started in, not from the current one.
				const std::filesystem::path folder = session.startFolder / std::filesystem::path(path);
				// Checked now, so that a mistyped folder fails at this command and not later, when
				// the VM is made. The session keeps its earlier folder then.
				if (!std::filesystem::is_directory(folder))
				{
					throw CommandError("no folder \"" + std::string(path) + "\"");
				}
				session.scriptFolder = folder;
				session.scriptFolderShown = std::string(path);
				PrintLine("vm: the script VM will read its scripts from %s",
				          session.scriptFolderShown.c_str());
			}
			else
			{
				throw CommandError("takes atload, create, release, noactortype or scripts PATH|none, not \"" +
				                   std::string(args) + "\"");
			}
		}

		// Sets refusePapyrusFrom, the number of the first registration to refuse, counted from 1;
		// 0 refuses none. With "refuse 3" the first two are taken and the third and later ones are
		// not.
		void Papyrus(SessionState& session, std::string_view args)
		{
			session.RequireBeforeLoad();
			const auto [word, from] = FirstWord(args);
			const std::string choice = Lower(word);
			// "accept 2" does not pass here, because of the text after the word, and gets the
			// usage error from the next check.
			if (choice == "accept" && from.empty())
			{
				session.loaderOptions.refusePapyrusFrom = 0;
				PrintLine("papyrus: registrations accepted");
				return;
			}
			if (choice != "refuse")
			{
				throw CommandError("takes accept, refuse or refuse N, not \"" + std::string(args) + "\"");
			}
			const std::uint64_t first = from.empty() ? 1 : ParseUnsigned(from, "N");
			// 0 would be stored as "accept", the opposite of what was asked. The upper limit
			// protects the cast to 32 bits: 0x100000000 would be cut to 0 and accept everything
			// too.
			if (first == 0 || first > 0xFFFFFFFF)
			{
				throw CommandError("N counts registrations from 1");
			}
			session.loaderOptions.refusePapyrusFrom = static_cast<std::uint32_t>(first);
			if (first == 1)
			{
				PrintLine("papyrus: registrations refused");
			}
			else
			{
				PrintLine("papyrus: registrations refused from number %llu on",
				          static_cast<unsigned long long>(first));
			}
		}

		void Heap(SessionState&, std::string_view args)
		{
			const auto [word, rest] = FirstWord(args);
			if (word.empty())
			{
				// Each counter is loaded on its own, so the line is no single snapshot if another
				// thread allocates meanwhile.
				const host::HeapManager& heap = host::g_heapManager;
				PrintLine(
				    "heap: allocations %llu, frees %llu, live blocks %llu, refused %llu, calls with another "
				    "manager %llu, frees of blocks it never gave %llu",
				    static_cast<unsigned long long>(heap.allocations.load()),
				    static_cast<unsigned long long>(heap.frees.load()),
				    static_cast<unsigned long long>(heap.liveBlocks.load()),
				    static_cast<unsigned long long>(heap.refusedAllocations.load()),
				    static_cast<unsigned long long>(heap.wrongManagerCalls.load()),
				    static_cast<unsigned long long>(heap.unknownBlockFrees.load()));
				return;
			}
			if (Lower(word) != "fail")
			{
				throw CommandError("takes nothing or fail on|off, not \"" + std::string(args) + "\"");
			}
			// "on" turns the failure on, not the heap: after "fail on" allocate gives null. The
			// switch belongs to the host heap, not to the session, and stays until "fail off".
			const bool failing = ParseOnOff(rest);
			host::SetHeapFailing(failing);
			PrintLine("heap: allocate gives %s", failing ? "null from now on" : "memory again");
		}

		// With a name alone it only prints. The state is read back from the actor after any
		// change, so the line shows what now holds.
		void ActorCommand(SessionState&, std::string_view args)
		{
			const auto [name, state] = FirstWord(args);
			Actor& actor = ActorNamed(name);
			const std::string choice = Lower(state);
			if (choice == "available" || choice == "unavailable")
			{
				// Only the two words get here, so this one comparison gives the right flag for
				// both.
				actor.SetAvailable(choice == "available");
			}
			else if (!choice.empty())
			{
				throw CommandError("takes NAME and available or unavailable, not \"" + std::string(state) +
				                   "\"");
			}
			PrintLine("actor: %s, handle 0x%016llX, %s", actor.name().c_str(),
			          static_cast<unsigned long long>(vm::HandleOf(actor)),
			          actor.available() ? "available" : "unavailable");
		}

		void Natives(SessionState&, std::string_view args)
		{
			if (!args.empty())
			{
				throw CommandError("takes nothing");
			}
			const vm::VirtualMachine& machine = RequireScriptVM();
			PrintLine("natives: %zu bound", machine.Bindings().size());
			for (const vm::Binding& binding : machine.Bindings())
			{
				// A native that the scripts declare just as it is bound gets no remark; the two
				// other cases are told apart, as one lacks a declaration and the other differs
				// from it.
				const char* declared = binding.declared == vm::Declared::Undeclared  ? ", not declared"
				                       : binding.declared == vm::Declared::Otherwise ? ", not as declared"
				                                                                     : "";
				PrintLine("  %s -> %s%s%s", vm::Declaration(machine, binding).c_str(),
				          machine.TypeName(binding.returnType).c_str(),
				          binding.isStatic ? "" : ", not static", declared);
			}
		}

		// What the game's own data or another mod's script interned before ours runs: the pool keeps
		// one entry per text whatever its letter case, so this spelling is what every later string of
		// the same letters becomes. The reference is never dropped.
		void PoolCommand(SessionState&, std::string_view args)
		{
			const auto [word, text] = FirstWord(args);
			if (Lower(word) != "hold" || text.empty())
			{
				throw CommandError("takes hold TEXT, not \"" + std::string(args) + "\"");
			}
			const char* held = pool::Intern(text);
			// Compares the characters, letter case included, not the pointers. If "lydia" was
			// interned first, holding "Lydia" gives back "lydia", so the texts differ and the
			// other message names the spelling that won.
			if (std::string_view(held) == text)
			{
				PrintLine("pool: \"%s\" held; the same letters in any case give this spelling", held);
			}
			else
			{
				// `text` is a view into the command line with no terminator of its own, so its
				// length goes along; `held` is a C string and needs none.
				PrintLine("pool: \"%.*s\" held as \"%s\", the spelling interned first",
				          static_cast<int>(text.size()), text.data(), held);
			}
		}

		// A call the VM refuses is the script's mistake, answered by the VM, not a fault of the
		// simulator's script: the refusal is printed and the command succeeds.
		void RunPrepared(vm::VirtualMachine& machine, const vm::PreparedCall& call)
		{
			if (!call.refusal.empty())
			{
				PrintLine("%s", call.refusal.c_str());
				return;
			}
			// The report's line is printed before either throw below, so the outcome of the call
			// is seen even when the command then fails.
			const vm::CallReport report = vm::RunCall(machine, call);
			PrintLine("%s", report.line.c_str());
			for (const std::string& problem : report.problems)
			{
				PrintLine("%s", problem.c_str());
			}
			// Checked before `failure`: a call that both kept something and failed ends with this
			// error, and its failure text is not shown by the throw.
			if (!report.problems.empty())
			{
				throw CommandError("the call did not give back every reference and block it took");
			}
			if (!report.failure.empty())
			{
				throw CommandError(report.failure);
			}
		}

		void Script(SessionState&, std::string_view args)
		{
			vm::VirtualMachine& machine = RequireScriptVM();
			const auto [target, arguments] = FirstWord(args);
			// The first dot divides the target, so "A.B.C" means class "A" and function "B.C".
			const auto dot = target.find('.');
			// Both halves must have text: "Name" has no dot, ".Name" no class and "Name." no
			// function. An empty argument text has no dot either and is refused here.
			if (dot == std::string_view::npos || dot == 0 || dot + 1 == target.size())
			{
				throw CommandError("takes CLASS.FUNCTION and its arguments, not \"" + std::string(args) +
				                   "\"");
			}
			// The class, function and arguments are views into `args`, which outlives the call.
			RunPrepared(machine,
			            vm::PrepareCall(machine, target.substr(0, dot), target.substr(dot + 1), arguments));
		}

		// Takes two words off the front and passes the rest on unsplit, so that PrepareEvent sees
		// quoted text with its spaces.
		void ScriptEvent(SessionState&, std::string_view args)
		{
			vm::VirtualMachine& machine = RequireScriptVM();
			const auto [object, rest] = FirstWord(args);
			const auto [event, arguments] = FirstWord(rest);
			if (object.empty() || event.empty())
			{
				throw CommandError("takes OBJECT EVENT and its arguments, not \"" + std::string(args) + "\"");
			}
			RunPrepared(machine, vm::PrepareEvent(machine, object, event, arguments));
		}

		// Session::Execute lowers the typed word but not these names, so a name with a capital
		// letter would never be found. Each entry also needs its function: a null one means quit.
		// The order here is the order in the help.
		constexpr Command kCommands[] = {
		    {"vm", "vm atload|create|release|noactortype|scripts PATH|none",
		     "atload: load makes the script VM before the plug-ins load (before load); create: make it now "
		     "and call the Papyrus registrations kept so far; release: drop the VM's references to its "
		     "natives, so each is destroyed and frees its memory; noactortype: the VM will have no object "
		     "type "
		     "for actors; scripts: it reads its compiled scripts from the folder PATH instead of "
		     "Data/Scripts, or none (before it exists)",
		     &Vm},
		    {"papyrus", "papyrus accept|refuse [N]",
		     "whether the Papyrus interface takes plug-ins' registrations (default accept), or refuses them "
		     "from the N-th on (default the first); a fault switch: the script extender's Register always "
		     "keeps the callback; before load",
		     &Papyrus},
		    {"heap", "heap [fail on|off]",
		     "print the host heap's counts, or make its allocate (66859) give null (fail on) or memory again",
		     &Heap},
		    {"actor", "actor NAME [available|unavailable]",
		     "print the actor's script handle; unavailable: the handle names no loaded object any more "
		     "(IsHandleObjectAvailable says false), available: it does again",
		     &ActorCommand},
		    {"natives", "natives",
		     "list the natives bound in the script VM, in registration order, and which no script declares "
		     "as they are",
		     &Natives},
		    {"pool", "pool hold TEXT",
		     "intern TEXT (the rest of the line) in the game's string pool and keep it, as the game's data "
		     "or another mod's script does first: the pool ignores letter case and gives back the spelling "
		     "interned first, so a script's string of the same letters reaches natives as TEXT",
		     &PoolCommand},
		    {"script", "script CLASS.FUNCTION ARG...",
		     "call a function the scripts declare (without scripts: a bound native) as a script does; "
		     "arguments by its parameter types: an actor's name or None, a decimal Int, a decimal Float "
		     "or nan, inf, -inf (any letter case; 1e39 is inf), true or false, \"text\" or notext; a "
		     "function with code runs in the interpreter; a call refused or without a native is printed "
		     "and is no failure; code stopped by the instruction budget fails",
		     &Script},
		    {"script-event", "script-event OBJECT EVENT ARG...",
		     "send the event EVENT to the script object OBJECT (named by its script) as the game does: its "
		     "function of that name runs with the arguments typed as for script; an object without the "
		     "event ignores it",
		     &ScriptEvent},
		};
	} // namespace

	// Reads the session's choices for the VM, so they must be set by now.
	void CreateScriptVM(SessionState& session)
	{
		RequireNoScriptVM("it is made once");
		// The session's flag says "without", the parameter "with", hence the negation.
		vm::VirtualMachine& machine = vm::CreateScriptVM(!session.vmWithoutActorType);
		PrintLine("vm: script VM created%s; 514315 points at its runtime",
		          session.vmWithoutActorType ? " without an object type for actors" : "");
		if (session.scriptFolder)
		{
			// The scripts go in before the VM is attached to the loader, so that the registrations
			// called then bind their natives in a VM that already knows the scripts' declarations.
			machine.SetScripts(vm::ReadScripts(*session.scriptFolder, session.scriptFolderShown));
		}
		else
		{
			PrintLine("vm: no scripts read (vm scripts none)");
		}
		// Without a loader there is nothing to attach to, and the VM is just made.
		if (session.loader)
		{
			session.loader->AttachScriptVM(machine.GameObject());
		}
	}

	CommandGroup ScriptCommands()
	{
		return {"Scripts", kCommands};
	}
} // namespace sim::commands
