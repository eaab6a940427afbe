// The loader's switches before load, load itself, messages, the host's code and items, and the
// start-up faults a test can inject.

#include <windows.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "CommandSupport.h"
#include "HookTargets.h"
#include "HostItems.h"
#include "NearHostMemory.h"
#include "Output.h"
#include "PatchSites.h"
#include "ScriptVM.h"
#include "UserFolders.h"

namespace sim::commands
{
	namespace
	{
		std::array<std::int32_t, 4> ParseVersion(std::string_view text)
		{
			std::array<std::int32_t, 4> version{};
			std::string_view rest = text;
			for (std::size_t part = 0; part < version.size(); ++part)
			{
				const auto dot = rest.find('.');
				// Without a dot the position is npos, and substr then takes all that is left.
				const std::string_view number = rest.substr(0, dot);
				const auto [end, error] =
				    std::from_chars(number.data(), number.data() + number.size(), version[part]);
				const bool lastPart = part + 1 == version.size();
				// The last comparison demands a dot after the first three parts and none after the
				// fourth, so both "1.6.640" and "1.6.640.0.1" fail. The end test refuses "6a", and
				// the sign test is needed because from_chars accepts a minus for signed types.
				if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
				    version[part] < 0 || lastPart != (dot == std::string_view::npos))
				{
					throw CommandError("a version is four numbers joined by dots (1.6.640.0), not \"" +
					                   std::string(text) + "\"");
				}
				rest = lastPart ? std::string_view() : rest.substr(dot + 1);
			}
			return version;
		}

		// Asks for the Documents folder on each call, and passes on the exception when Windows
		// cannot name it.
		std::filesystem::path PluginLog()
		{
			return DocumentsFolder() / kPluginLogBelowDocuments;
		}

		// The host code that a plug-in's start-up may change: the three patch sites and the entries of
		// the two functions it hooks, as they were before load, so that a change shows whatever
		// bytes the plug-in wrote.
		struct WatchedCode
		{
			// The label printed by hostcode; for a patch site it is the function's ID and the
			// offset within it.
			const char* shown;
			std::uint64_t id;
			std::size_t offset;
			// Filled by RememberHostCode; the zeros it starts with mean nothing until then.
			std::array<std::uint8_t, 8> before;
		};
		// Offset 0 in the last two rows watches the functions' entries.
		std::array<WatchedCode, 5> g_watchedCode = {{
		    {"26417+0x139", host::kFaceNodePatch.id, host::kFaceNodePatch.offset, {}},
		    {"25979+0x52", host::kFaceUpdatePatch.id, host::kFaceUpdatePatch.offset, {}},
		    {"26407+0x2E3", host::kFaceNodeUpdatePatch.id, host::kFaceNodeUpdatePatch.offset, {}},
		    {"22542", 22542, 0, {}},
		    {"25983", 25983, 0, {}},
		}};
		// Tells PrintHostCode whether the before bytes hold a snapshot yet.
		bool g_hostCodeRemembered = false;
		// Set by hostcode watch and read at each registration; no command here turns it off again.
		bool g_watchHostCode = false;
		// Armed by removeini and cleared by the first listener registration.
		bool g_removeIniAtListener = false;

		// Reads the code as it is now. Each watched ID must belong to a host item, since the
		// lookup's result is used directly. The bytes are copied with memcpy because a patch site
		// need not be aligned.
		std::array<std::uint8_t, 8> CodeBytes(const WatchedCode& code)
		{
			std::array<std::uint8_t, 8> bytes{};
			std::memcpy(bytes.data(),
			            reinterpret_cast<const void*>(host::FindItem(code.id)->address + code.offset),
			            bytes.size());
			return bytes;
		}

		// Before load, once the host's own code is final (faceupdate may swap 25983).
		void RememberHostCode()
		{
			for (WatchedCode& code : g_watchedCode)
			{
				code.before = CodeBytes(code);
			}
			g_hostCodeRemembered = true;
		}

		void PrintHostCode()
		{
			// Before load there is nothing to compare with, so the first call takes the snapshot
			// itself and reports each place as unchanged. Load takes a new snapshot later, which
			// replaces this one.
			if (!g_hostCodeRemembered)
			{
				RememberHostCode();
			}
			std::string line = "hostcode:";
			for (const WatchedCode& code : g_watchedCode)
			{
				// The address comparison picks out the first element, which gets a space instead
				// of a comma before it.
				line += std::string(&code == g_watchedCode.data() ? " " : ", ") + code.shown +
				        (CodeBytes(code) == code.before ? " as before load" : " changed");
			}
			PrintLine("%s", line.c_str());
		}

		// Watching must be asked for before load, because the registrations it reports on happen
		// while the plug-ins load. The plain form works at any time.
		void HostCode(SessionState& session, std::string_view args)
		{
			const std::string mode = Lower(args);
			if (mode == "watch")
			{
				session.RequireBeforeLoad();
				g_watchHostCode = true;
				PrintLine("hostcode: watched at every listener and Papyrus registration");
				return;
			}
			if (!mode.empty())
			{
				throw CommandError("takes nothing or watch, not \"" + std::string(args) + "\"");
			}
			PrintHostCode();
		}

		// Removes nothing yet: it arms a flag that OnRegistration acts on, so the file is still
		// there when the plug-ins start to load.
		void RemoveIni(SessionState& session, std::string_view args)
		{
			if (Lower(args) != "atlistener")
			{
				throw CommandError("takes atlistener, not \"" + std::string(args) + "\"");
			}
			session.RequireBeforeLoad();
			g_removeIniAtListener = true;
			PrintLine("removeini: the plug-in's INI file goes as the first listener registers");
		}

		// What the loader's registrations trigger, as hostcode and removeini asked before load.
		void OnRegistration(loader::Registration registration)
		{
			if (registration == loader::Registration::Listener && g_removeIniAtListener)
			{
				// Cleared before the attempt, so a second listener does not try again even when
				// this removal fails.
				g_removeIniAtListener = false;
				// With an error code, remove reports a failure instead of throwing out of the
				// loader's callback.
				std::error_code error;
				const bool removed =
				    std::filesystem::remove(std::filesystem::path(kPluginFolder) / "visora.ini", error);
				// Tells three outcomes apart, since remove returns false without an error for a
				// file that does not exist. The temporary message string lives until the call
				// ends, so its c_str() stays valid.
				PrintLine("removeini: Data\\SKSE\\Plugins\\visora.ini %s",
				          error     ? ("not removed: " + error.message()).c_str()
				          : removed ? "removed"
				                    : "was not there");
			}
			// Runs for both kinds of registration, and after the removal above when both were
			// asked for.
			if (g_watchHostCode)
			{
				PrintHostCode();
			}
		}

		// Like withhold and listeners, this only fills loaderOptions; Load passes them on when it
		// builds the loader, which is why the command is refused afterwards.
		void Editor(SessionState& session, std::string_view args)
		{
			session.RequireBeforeLoad();
			session.loaderOptions.editor = ParseOnOff(args);
			PrintLine("editor: %s", session.loaderOptions.editor ? "on" : "off");
		}

		void Withhold(SessionState& session, std::string_view args)
		{
			session.RequireBeforeLoad();
			const std::uint64_t id = ParseUnsigned(args, "the interface number");
			// Without this check the cast would wrap: 4294967297 would withhold interface 1.
			if (id > 0xFFFFFFFF)
			{
				throw CommandError("interface numbers are 32-bit");
			}
			// Adds to what is withheld already, so the command can be repeated for several
			// interfaces.
			session.loaderOptions.withheldInterfaces.insert(static_cast<std::uint32_t>(id));
			PrintLine("withhold: interface %llu (%s)", static_cast<unsigned long long>(id),
			          loader::InterfaceName(static_cast<std::uint32_t>(id)));
		}

		// Records which database is wanted and writes nothing; InstallDatabase acts on the choice
		// during load. The forms build on one another: drop adds an ID and keeps a version chosen
		// earlier, and own clears everything.
		void Iddb(SessionState& session, std::string_view args)
		{
			session.RequireBeforeLoad();
			const auto [word, rest] = FirstWord(args);
			const std::string mode = Lower(word);
			if (mode == "own" && rest.empty())
			{
				// Resets the whole choice, including a version and dropped IDs set before.
				session.database = {};
				PrintLine("iddb: the simulator's own");
			}
			else if (mode == "omit" && rest.empty())
			{
				session.database.source = DatabaseChoice::Source::Omit;
				PrintLine("iddb: none");
			}
			else if (mode == "file")
			{
				std::string_view path = rest;
				// Takes off one pair of surrounding quotes. The size test keeps a lone quote from
				// counting as both the opening and the closing one.
				if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
				{
					path = path.substr(1, path.size() - 2);
				}
				if (path.empty())
				{
					throw CommandError("file needs a PATH");
				}
				// A relative path is taken from the session's start folder, while an absolute one
				// replaces it.
				const std::filesystem::path file = session.startFolder / std::filesystem::path(path);
				// Checked here so that a mistyped path fails at this command and not later at
				// load.
				if (!std::filesystem::is_regular_file(file))
				{
					throw CommandError("no file " + std::string(path));
				}
				session.database.source = DatabaseChoice::Source::File;
				session.database.file = file;
				PrintLine("iddb: a copy of %s", file.filename().string().c_str());
			}
			else if (mode == "version")
			{
				session.database.source = DatabaseChoice::Source::Own;
				session.database.version = ParseVersion(rest);
				PrintLine("iddb: the simulator's own entries under version %s",
				          VersionText(*session.database.version).c_str());
			}
			else if (mode == "drop")
			{
				const std::uint64_t id = ParseUnsigned(rest, "the ID");
				const host::HostItem* item = host::FindItem(id);
				// A mistyped ID is refused, as leaving out an ID the host does not have would make
				// no difference to notice.
				if (item == nullptr)
				{
					throw CommandError("ID " + std::to_string(id) + " is not a host item (see items)");
				}
				session.database.source = DatabaseChoice::Source::Own;
				session.database.dropped.insert(id);
				PrintLine("iddb: the simulator's own without ID %llu (%s)",
				          static_cast<unsigned long long>(id), item->name);
			}
			else
			{
				throw CommandError("takes own, omit, file PATH, version A.B.C.D or drop ID, not \"" +
				                   std::string(args) + "\"");
			}
		}

		void Debug(SessionState& session, std::string_view args)
		{
			session.trace = ParseOnOff(args);
			host::SetTrace(session.trace);
			vm::SetTrace(session.trace);
			// The loader exists only after load; before that the switch is kept in the session,
			// and Load hands it to the new loader.
			if (session.loader)
			{
				session.loader->SetTrace(session.trace);
			}
			PrintLine("debug: %s", session.trace ? "on" : "off");
		}

		void Listeners(SessionState& session, std::string_view args)
		{
			session.RequireBeforeLoad();
			const std::string choice = Lower(args);
			if (choice != "accept" && choice != "refuse")
			{
				throw CommandError("takes accept or refuse, not \"" + std::string(args) + "\"");
			}
			session.loaderOptions.refuseListeners = choice == "refuse";
			PrintLine("listeners: %s", session.loaderOptions.refuseListeners ? "refused" : "accepted");
		}

		// Sets everything up before LoadPlugins runs plug-in code: the folder, the ID database,
		// the snapshot of the host's code, the loader with its trace and registration watch, and
		// the script VM if one is wanted.
		void Load(SessionState& session, std::string_view args)
		{
			if (!args.empty())
			{
				throw CommandError("takes nothing");
			}
			// The loader is stored before the plug-ins load and is not taken back here, so a load
			// that fails part way cannot be repeated in the session either.
			if (session.loader)
			{
				throw CommandError("the plug-ins are loaded already; load runs once");
			}
			std::filesystem::create_directories(kPluginFolder);
			PrintLine("load: %s", InstallDatabase(session.database, kDatabasePath).c_str());
			// Must come before the plug-ins run, or their patches would become part of the bytes
			// that later comparisons start from.
			RememberHostCode();
			session.loader = std::make_unique<loader::Loader>(session.loaderOptions);
			session.loader->SetTrace(session.trace);
			// Set before LoadPlugins, because plug-ins register while they load and earlier
			// registrations would go unseen.
			session.loader->SetRegistrationWatch(&OnRegistration);
			// A VM made by an earlier command is attached to the new loader. Otherwise one is made
			// now if asked for, and CreateScriptVM hands it to the loader, which therefore has to
			// exist by this point.
			if (vm::VirtualMachine* existing = vm::ScriptVM())
			{
				session.loader->AttachScriptVM(existing->GameObject());
			}
			else if (session.vmAtLoad)
			{
				CreateScriptVM(session);
			}
			session.loader->LoadPlugins(kPluginFolder, kPluginFolder);
		}

		// Without arguments it prints the log; seed replaces the log with one line of text, for
		// trying a plug-in that finds an old log at start.
		void Log(SessionState&, std::string_view args)
		{
			const auto [word, text] = FirstWord(args);
			const std::filesystem::path log = PluginLog();
			if (word.empty())
			{
				PrintTextFile("log", log, kPluginLogShown);
				return;
			}
			if (Lower(word) != "seed")
			{
				throw CommandError("takes nothing or seed TEXT, not \"" + std::string(args) + "\"");
			}
			if (text.empty())
			{
				throw CommandError("seed needs the TEXT of the old log");
			}
			// The folders may be missing, for instance after documents reset, and opening a file
			// does not create them.
			std::filesystem::create_directories(log.parent_path());
			// Binary mode writes the "\r\n" below as it stands; text mode on Windows would turn it
			// into "\r\r\n".
			std::ofstream file(log, std::ios::binary | std::ios::trunc);
			file << text << "\r\n";
			// Closing before the test lets an error in writing out the buffered text show in the
			// stream's state.
			file.close();
			if (!file)
			{
				throw CommandError(std::string("cannot write ") + kPluginLogShown);
			}
			// The length goes with the pointer because a string_view need not end in a zero byte.
			PrintLine("log: %s seeded with \"%.*s\"", kPluginLogShown, static_cast<int>(text.size()),
			          text.data());
		}

		// Deletes the whole My Games folder below Documents with everything in it, not just the
		// plug-in's part, so it insists on the word reset.
		void Documents(SessionState&, std::string_view args)
		{
			if (Lower(args) != "reset")
			{
				throw CommandError("takes reset, not \"" + std::string(args) + "\"");
			}
			const std::filesystem::path myGames = DocumentsFolder() / "My Games";
			std::error_code error;
			const auto removed = std::filesystem::remove_all(myGames, error);
			// Tested before removed is used, because remove_all returns the largest count value on
			// an error. Without an error, 0 means that the folder was not there.
			if (error)
			{
				throw CommandError(std::string("cannot remove ") + kMyGamesShown + ": " + error.message());
			}
			PrintLine("documents: %s %s", kMyGamesShown, removed == 0 ? "did not exist" : "removed");
		}

		void Items(SessionState&, std::string_view args)
		{
			const bool offsets = Lower(args) == "offsets";
			if (!offsets && !args.empty())
			{
				throw CommandError("takes nothing or offsets, not \"" + std::string(args) + "\"");
			}
			// A null name gives the module of the running executable, from which the offsets below
			// are measured.
			const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
			PrintLine("items: %zu", host::Items().size());
			for (const host::HostItem& item : host::Items())
			{
				std::string line = "  " + std::to_string(item.id);
				// Puts the kind in a fixed column: a five-digit ID takes 7 characters with its
				// indent and gets 3 spaces. An ID of more than 8 digits would be cut.
				line.resize(10, ' ');
				line += item.kind == host::ItemKind::Function ? "function " : "data     ";
				line += item.name;
				// Calls are counted for functions alone, so data items show no number.
				if (item.kind == host::ItemKind::Function)
				{
					const std::uint32_t calls = host::CallCount(item.id);
					line += ", " + std::to_string(calls) + (calls == 1 ? " call" : " calls");
				}
				if (offsets)
				{
					// The longest text is 11 characters, 16 hex digits and the terminator, 28 in
					// all.
					char offset[32];
					std::snprintf(offset, sizeof(offset), ", offset 0x%llX",
					              static_cast<unsigned long long>(item.address - base));
					line += offset;
				}
				PrintLine("%s", line.c_str());
			}
		}

		// Takes a message by name or by number, names first: DataLoaded in any letter case is sent
		// as 8. A number needs no known name, so unnamed types can be sent too.
		void Dispatch(SessionState& session, std::string_view args)
		{
			if (!session.loader)
			{
				throw CommandError("no plug-ins are loaded yet (use load first)");
			}
			std::uint32_t type = 0;
			const auto byName = [&]
			{
				// Walks the types from 0 up to the first one called "unknown", so a name that came
				// after a gap in the numbering would not be found.
				for (std::uint32_t t = 0; std::string_view(loader::MessageTypeName(t)) != "unknown"; ++t)
				{
					if (Lower(loader::MessageTypeName(t)) == Lower(args))
					{
						type = t;
						return true;
					}
				}
				return false;
			};
			if (!byName())
			{
				const std::uint64_t value = ParseUnsigned(args, "the message type");
				// Keeps a larger number from being cut to 32 bits and sent as a different message.
				if (value > 0xFFFFFFFF)
				{
					throw CommandError("message types are 32-bit");
				}
				type = static_cast<std::uint32_t>(value);
			}
			// The message carries no data: a null pointer and a length of 0.
			session.loader->DispatchFromLoader(type, nullptr, 0);
		}

		void Patches(SessionState&, std::string_view args)
		{
			if (!args.empty())
			{
				throw CommandError("takes nothing");
			}
			host::PrintPatchSites();
		}

		void Trampoline(SessionState&, std::string_view args)
		{
			if (!args.empty())
			{
				throw CommandError("takes nothing");
			}
			host::PrintTrampoline();
		}

		// Both forms reserve address space in this process, and no command here gives it back.
		// They are refused after load, when a plug-in may have placed its trampoline already.
		void NearMemory(SessionState& session, std::string_view args)
		{
			const std::string mode = Lower(args);
			if (mode != "exhaust" && mode != "far")
			{
				throw CommandError("takes exhaust or far, not \"" + std::string(args) + "\"");
			}
			session.RequireBeforeLoad();
			if (mode == "far")
			{
				// Here an empty string means success and other text is the reason for the failure,
				// unlike the plain bool of ExhaustMemoryNearHost.
				if (const std::string why = host::LeaveOnlyFarMemoryNearHost(); !why.empty())
				{
					throw CommandError(why);
				}
				PrintLine("nearmemory: free memory left only at the far end of the reach of the host's code, "
				          "out of the reach of 26407+739");
				return;
			}
			if (!host::ExhaustMemoryNearHost())
			{
				throw CommandError("some memory within reach of the host's code could not be reserved");
			}
			PrintLine("nearmemory: no free memory left within reach of the host's code");
		}

		void Call(SessionState&, std::string_view args)
		{
			const auto [name, number] = FirstWord(args);
			const host::HookTarget* target = host::FindHookTarget(name);
			if (target == nullptr)
			{
				throw CommandError("no hook target is named \"" + std::string(name) + "\" (" +
				                   host::HookTargetNames() + ")");
			}
			int value = 0;
			// from_chars reports a value outside the range of int as an error instead of wrapping
			// it, and it accepts neither a leading plus nor spaces.
			const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
			if (number.empty() || error != std::errc() || end != number.data() + number.size())
			{
				throw CommandError("N must be a 32-bit integer, not \"" + std::string(number) + "\"");
			}
			// Through the address, as the host's own callers do: a hook on the function catches the call.
			int (*volatile function)(int) = target->function;
			// The pointer is volatile, so the compiler has to load it and make a real call; it
			// cannot inline the function or work out the result beforehand.
			PrintLine("call %s(%d) = %d", target->name, value, function(value));
		}

		// Swaps the start of 25983 for one of two variants. This has to happen before load,
		// because Load's snapshot must already show the variant, or hostcode would report the
		// simulator's own swap as a change.
		void FaceUpdate(SessionState& session, std::string_view args)
		{
			const std::string variant = Lower(args);
			if (variant != "unhookable" && variant != "held")
			{
				throw CommandError("takes unhookable or held, not \"" + std::string(args) + "\"");
			}
			session.RequireBeforeLoad();
			if (variant == "unhookable")
			{
				// The instruction jrcxz exists only with an 8-bit displacement, so a copy moved
				// far away could not reach its old target.
				host::UseUnhookableFaceUpdate();
				PrintLine("faceupdate: 25983 now starts with jrcxz, which no hook can move");
				return;
			}
			host::UseHeldFaceUpdate();
			PrintLine(
			    "faceupdate: 25983 now starts with another plug-in's 2-byte hot-patch jump, which leaves "
			    "no room for a hook");
		}

		// The limits in the help texts, such as "before load" and "may repeat", describe checks
		// made in the functions above, so a change to either belongs in both.
		constexpr Command kCommands[] = {
		    {"editor", "editor on|off", "tell plug-ins they run in the editor (default off); before load",
		     &Editor},
		    {"withhold", "withhold N", "QueryInterface gives null for interface N (may repeat); before load",
		     &Withhold},
		    {"iddb", "iddb own|omit|file PATH|version A.B.C.D|drop ID",
		     "which ID database load writes: the simulator's own (default), none, a copy of PATH, the own "
		     "under "
		     "another header version, the own without host ID (may repeat); before load",
		     &Iddb},
		    {"debug", "debug on|off", "print a line for every host function call and QueryInterface", &Debug},
		    {"listeners", "listeners accept|refuse",
		     "whether RegisterListener accepts plug-ins' message listeners (default accept); a fault switch: "
		     "the script extender's RegisterListener takes every valid handle and callback; before load",
		     &Listeners},
		    {"load", "load",
		     "write the ID database (never over one the simulator did not write), then load "
		     "Data/SKSE/Plugins/*.dll in name order, unloading at once a plug-in whose load answers false, "
		     "and send PostLoad and PostPostLoad; a call that would reach an unloaded plug-in's unmapped "
		     "module prints \"SkyrimSE: the game would crash: ...\" and fails its command",
		     &Load},
		    {"log", "log | log seed TEXT",
		     "print the plug-in's log (Documents\\My Games\\Skyrim Special Edition\\SKSE\\visora.log), or "
		     "write "
		     "an old log holding TEXT",
		     &Log},
		    {"documents", "documents reset",
		     "remove Documents\\My Games, so the plug-in must make its folders", &Documents},
		    {"items", "items [offsets]",
		     "list the host items by ID with their call counts (and their offsets from the module's base)",
		     &Items},
		    {"dispatch", "dispatch TYPE",
		     "send message TYPE (a number, or a name such as DataLoaded = 8) from SKSE to its listeners",
		     &Dispatch},
		    {"patches", "patches", "print the bytes at the three patched host sites and run each site",
		     &Patches},
		    {"trampoline", "trampoline",
		     "find the plug-in's branch trampoline from the face node patch and check it", &Trampoline},
		    {"nearmemory", "nearmemory exhaust|far",
		     "reserve all free memory within 2 GiB of the host's code, so no trampoline fits, or all but its "
		     "highest stretch, so a trampoline fits only where the face node patch's branch at 26407+739 "
		     "cannot reach it; before load",
		     &NearMemory},
		    {"call", "call NAME N",
		     "call the hook target NAME by its address with the integer N and print what it returns (an "
		     "unknown NAME lists the targets)",
		     &Call},
		    {"faceupdate", "faceupdate unhookable|held",
		     "give 25983 a first instruction no hook engine can move (jrcxz), or another plug-in's hot-patch "
		     "hook at its entry (a 2-byte jump back to a 5-byte jump before it), which leaves no room for "
		     "another hook; before load",
		     &FaceUpdate},
		    {"hostcode", "hostcode [watch]",
		     "tell which of the three patch sites and the entries of 22542 and 25983 changed since before "
		     "load; watch: print that after every listener and Papyrus registration (before load)",
		     &HostCode},
		    {"removeini", "removeini atlistener",
		     "remove the plug-in's INI file (Data\\SKSE\\Plugins\\visora.ini) right after the first listener "
		     "registers, so what the plug-in reads later finds none; before load",
		     &RemoveIni},
		};
	} // namespace

	CommandGroup LoadingCommands()
	{
		// Returns a view of the static table, with the heading that help prints above it.
		return {"Loading and faults", kCommands};
	}
} // namespace sim::commands
