/*
 * Runs the simulator's text commands, one line at a time. Execute looks up the first word in the
 * command table and calls the Session member listed there with the trimmed rest of the line; a
 * member that cannot comply throws, and Execute turns the exception into a failed result under the
 * command's name. Commands before load collect choices in the session, Load acts on them once, and
 * from then on they are refused. The others act on state shared with the host code, such as the
 * selected reference, the actors' face records and the frame loop.
 */
#include "Commands.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "Actors.h"
#include "FaceFrames.h"
#include "HookTargets.h"
#include "HostItems.h"
#include "NearHostMemory.h"
#include "Output.h"
#include "PatchSites.h"
#include "UserFolders.h"

namespace sim
{
	namespace
	{
		// Relative, so these follow the process's current folder, while the paths typed for iddb,
		// trace and plot are resolved against _startFolder.
		constexpr const char* kPluginFolder = "Data/SKSE/Plugins";
		constexpr const char* kIniPath = "Data/SKSE/Plugins/visora.ini";
		constexpr const char* kIniShown = "Data\\SKSE\\Plugins\\visora.ini";

		// A command that cannot do what it was asked; the message says why.
		class CommandError : public std::runtime_error
		{
		public:
			using std::runtime_error::runtime_error;
		};

		std::string_view Trim(std::string_view text)
		{
			const auto first = text.find_first_not_of(" \t\r\n");
			// Blank text has to be caught here, as substr with npos as its start would throw.
			if (first == std::string_view::npos)
			{
				return {};
			}
			const auto last = text.find_last_not_of(" \t\r\n");
			return text.substr(first, last - first + 1);
		}

		// Splits "word rest" into the word and the trimmed rest.
		std::pair<std::string_view, std::string_view> FirstWord(std::string_view text)
		{
			// `  face  Lydia ` gives `face` and `Lydia`. Blanks inside the rest are kept, which
			// lets echo and `ini line` pass text on as typed. Both results are views into the
			// caller's text and must not outlive it.
			text = Trim(text);
			const auto end = text.find_first_of(" \t");
			if (end == std::string_view::npos)
			{
				return {text, {}};
			}
			return {text.substr(0, end), Trim(text.substr(end))};
		}

		std::string Lower(std::string_view text)
		{
			std::string result(text);
			// The lambda takes unsigned char because tolower is undefined for negative values.
			std::ranges::transform(result, result.begin(),
			                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return result;
		}

		std::uint64_t ParseUnsigned(std::string_view text, const char* what)
		{
			std::uint64_t value = 0;
			const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
			// from_chars stops at the first character it cannot use, so the end is compared as
			// well: `12abc` fails here instead of passing as 12. A minus sign, a leading blank and
			// a value beyond 64 bits are refused too.
			if (text.empty() || error != std::errc() || end != text.data() + text.size())
			{
				throw CommandError(std::string(what) + " must be a decimal number, not \"" +
				                   std::string(text) + "\"");
			}
			return value;
		}

		bool ParseOnOff(std::string_view text)
		{
			const std::string word = Lower(text);
			if (word == "on")
			{
				return true;
			}
			if (word == "off")
			{
				return false;
			}
			// The message has no subject because Execute puts the command's name and a colon
			// before it.
			throw CommandError("takes on or off, not \"" + std::string(text) + "\"");
		}

		std::array<std::int32_t, 4> ParseVersion(std::string_view text)
		{
			std::array<std::int32_t, 4> version{};
			std::string_view rest = text;
			for (std::size_t part = 0; part < version.size(); ++part)
			{
				const auto dot = rest.find('.');
				// Without a dot the length is npos and the piece is the whole remainder, as the
				// last part needs.
				const std::string_view number = rest.substr(0, dot);
				const auto [end, error] =
				    std::from_chars(number.data(), number.data() + number.size(), version[part]);
				// Exactly the last part must be without a dot. `1.6` therefore fails at its second
				// part, and `1.2.3.4.5` at its fourth. The test for negative numbers is there
				// because from_chars accepts a minus sign for signed types.
				const bool lastPart = part + 1 == version.size();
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

		// Gives a reference, so commands need no null check of their own; an empty or unknown name
		// leaves by exception.
		Actor& ActorNamed(std::string_view name)
		{
			if (name.empty())
			{
				throw CommandError("name an actor (see actors)");
			}
			Actor* actor = FindActor(name);
			if (actor == nullptr)
			{
				throw CommandError("no actor is named \"" + std::string(name) + "\" (see actors)");
			}
			return *actor;
		}

		void PrintWeightSet(const char* name, const WeightSet& set)
		{
			std::string line = "  " + std::string(name);
			// Pads the name to 21 columns. The max matters because resize would otherwise cut a
			// longer name.
			line.resize(std::max<std::size_t>(line.size(), 21), ' ');
			line += (set.count < 10 ? " " : "") + std::to_string(set.count) + " applied " +
			        std::to_string(set.applied) + ":";
			for (std::uint32_t i = 0; i < set.count; ++i)
			{
				line += " " + FormatFloat(set.weights[i]);
			}
			PrintLine("%s", line.c_str());
		}

		// Thread IDs differ from run to run, so the owner is given as a role relative to the
		// calling thread, with an owner of 0 meaning that nobody holds the lock.
		const char* LockOwner(const RecursiveSpinLock& lock)
		{
			if (lock.owner == 0)
			{
				return "none";
			}
			return lock.owner == GetCurrentThreadId() ? "command thread" : "other thread";
		}

		// Prints a text file line by line after "COMMAND| ", its line ends taken off, or says it is
		// not there.
		void PrintTextFile(const char* command, const std::filesystem::path& path, const char* shown)
		{
			// Binary mode leaves CR LF as it is in the file; the CR is then removed below, so
			// files with either line end print alike.
			std::ifstream file(path, std::ios::binary);
			if (!file)
			{
				PrintLine("%s: %s does not exist", command, shown);
				return;
			}
			// The lines are gathered first because their count is printed ahead of them. A line
			// end at the very end of the file does not add an empty line.
			std::vector<std::string> lines;
			for (std::string line; std::getline(file, line);)
			{
				if (!line.empty() && line.back() == '\r')
				{
					line.pop_back();
				}
				lines.push_back(std::move(line));
			}
			PrintLine("%s: %s, %zu line%s", command, shown, lines.size(), lines.size() == 1 ? "" : "s");
			for (const std::string& line : lines)
			{
				PrintLine("%s| %s", command, line.c_str());
			}
		}

		std::filesystem::path PluginLog()
		{
			return DocumentsFolder() / kPluginLogBelowDocuments;
		}
	} // namespace

	// Execute compares the lower-cased word with the first field, so names in this table must be
	// lower case. The order here is the order in which help lists them. A null member pointer
	// marks the command that ends the session.
	const Session::Command Session::kCommands[] = {
	    {"help", "help", "list the commands", &Session::Help},
	    {"echo", "echo TEXT", "print TEXT", &Session::Echo},
	    {"editor", "editor on|off", "tell plug-ins they run in the editor (default off); before load",
	     &Session::Editor},
	    {"withhold", "withhold N", "QueryInterface gives null for interface N (may repeat); before load",
	     &Session::Withhold},
	    {"iddb", "iddb own|omit|file PATH|version A.B.C.D|drop ID",
	     "which ID database load writes: the simulator's own (default), none, a copy of PATH, the own under "
	     "another header version, the own without host ID (may repeat); before load",
	     &Session::Iddb},
	    {"debug", "debug on|off", "print a line for every host function call and QueryInterface",
	     &Session::Debug},
	    {"listeners", "listeners accept|refuse",
	     "whether RegisterListener accepts plug-ins' message listeners (default accept); before load",
	     &Session::Listeners},
	    {"ini", "ini | ini remove|empty|line TEXT",
	     "print the plug-in's INI file (Data\\SKSE\\Plugins\\visora.ini), remove it, empty it, or add "
	     "the line TEXT at its end",
	     &Session::Ini},
	    {"load", "load", "write the ID database, then load Data/SKSE/Plugins/*.dll in name order",
	     &Session::Load},
	    {"log", "log | log seed TEXT",
	     "print the plug-in's log (Documents\\My Games\\Skyrim Special Edition\\SKSE\\visora.log), or write "
	     "an old log holding TEXT",
	     &Session::Log},
	    {"documents", "documents reset", "remove Documents\\My Games, so the plug-in must make its folders",
	     &Session::Documents},
	    {"actors", "actors", "list the actors", &Session::ListActors},
	    {"select", "select NAME|none", "set the console's selected reference", &Session::Select},
	    {"face", "face NAME", "print the actor's face record", &Session::Face},
	    {"items", "items [offsets]",
	     "list the host items by ID with their call counts (and their offsets from the module's base)",
	     &Session::Items},
	    {"hostsettings", "hostsettings",
	     "print the host's settings block (507488): each record's value, and the host's own if changed",
	     &Session::HostSettings},
	    {"dispatch", "dispatch TYPE",
	     "send message TYPE (a number, or a name such as DataLoaded = 8) from SKSE to its listeners",
	     &Session::Dispatch},
	    {"patches", "patches", "print the bytes at the three patched host sites and run each site",
	     &Session::Patches},
	    {"trampoline", "trampoline",
	     "find the plug-in's branch trampoline from the face node patch and check it", &Session::Trampoline},
	    {"nearmemory", "nearmemory exhaust",
	     "reserve all free memory within 2 GiB of the host's code, so no trampoline fits; before load",
	     &Session::NearMemory},
	    {"call", "call NAME N",
	     "call the hook target NAME by its address with the integer N and print what it returns (an "
	     "unknown NAME lists the targets)",
	     &Session::Call},
	    {"frames", "frames N [DT]",
	     "run N frames of DT seconds (default 1/60): every face's update (25983) by its address, then the "
	     "host takes in the outputs; prints how many updates reported a change",
	     &Session::Frames},
	    {"look", "look NAME ahead|at OTHER|toward HEADING PITCH",
	     "what NAME's eyes follow: straight ahead, OTHER walking about the room, or fixed angles in degrees",
	     &Session::Look},
	    {"faceset", "faceset NAME hold|force|brows|talk on|off",
	     "the host's holdEyesClosed or forceChanged flag, or its brow animation or lip-sync line for NAME",
	     &Session::FaceSet},
	    {"trace", "trace FILE|off",
	     "write every face's outputs and blink and eye state per frame to the CSV file FILE",
	     &Session::Trace},
	    {"plot", "plot CSV PNG NAME",
	     "draw NAME's blink weight and four look modifiers from a trace into a PNG", &Session::Plot},
	    {"faceupdate", "faceupdate unhookable",
	     "give 25983 a first instruction no hook engine can move (jrcxz); before load",
	     &Session::FaceUpdateSwitch},
	    {"quit", "quit", "stop reading commands (end of input does too)", nullptr},
	};

	Session::Session(std::filesystem::path startFolder) : _startFolder(std::move(startFolder)) {}

	Session::~Session() = default;

	void Session::PrintCommands()
	{
		constexpr std::size_t kHelpColumn = 24;
		constexpr std::size_t kWidth = 100;
		PrintLine("Commands (one per line; a line starting with # is a comment):");
		for (const Command& command : kCommands)
		{
			std::string line = "  " + std::string(command.usage);
			// `  echo TEXT` is 11 characters and is padded to column 24, with its description
			// beside it. A usage of 24 or more, as iddb has, gets a line of its own and the
			// description starts on the next.
			if (line.size() >= kHelpColumn)
			{
				PrintLine("%s", line.c_str());
				line.clear();
			}
			line.resize(kHelpColumn, ' ');
			// The description wraps at word boundaries below its own column.
			std::string_view words = command.help;
			while (!words.empty())
			{
				const auto [word, rest] = FirstWord(words);
				// The added 1 is the space before the word. The first test places a word on an
				// empty line even if it is too wide, so no line is printed blank just to make
				// room.
				if (line.size() > kHelpColumn && line.size() + 1 + word.size() > kWidth)
				{
					PrintLine("%s", line.c_str());
					line.assign(kHelpColumn, ' ');
				}
				line += (line.size() > kHelpColumn ? " " : "") + std::string(word);
				words = rest;
			}
			PrintLine("%s", line.c_str());
		}
	}

	CommandResult Session::Execute(std::string_view line)
	{
		const auto [word, args] = FirstWord(line);
		// Blank lines and comments give the same default result as a command that succeeded.
		if (word.empty() || word.front() == '#')
		{
			return {};
		}
		const std::string name = Lower(word);
		const auto command =
		    std::ranges::find_if(kCommands, [&](const Command& c) { return name == c.name; });
		if (command == std::end(kCommands))
		{
			return {CommandResult::Kind::Failed, "unknown command \"" + std::string(word) + "\" (see help)"};
		}
		// Tested before the call below, which must not go through a null member pointer.
		if (command->run == nullptr)
		{
			return {CommandResult::Kind::Quit, {}};
		}
		// Catching std::exception and not just CommandError means that a filesystem error thrown
		// inside a command also fails that command alone, and the session can go on with the next
		// line.
		try
		{
			(this->*command->run)(args);
			return {};
		}
		catch (const std::exception& e)
		{
			return {CommandResult::Kind::Failed, std::string(command->name) + ": " + e.what()};
		}
	}

	void Session::RequireBeforeLoad() const
	{
		// The loader is created in Load and not reset by any command, so its presence marks that
		// loading has begun.
		if (_loader)
		{
			throw CommandError("the plug-ins are loaded already; this must come before load");
		}
	}

	void Session::Help(std::string_view)
	{
		PrintCommands();
	}

	void Session::Echo(std::string_view args)
	{
		// The view need not end in a terminator, so its length goes along as the precision.
		// Passing the text as an argument keeps percent signs in it from being read as a format.
		PrintLine("%.*s", static_cast<int>(args.size()), args.data());
	}

	void Session::Editor(std::string_view args)
	{
		RequireBeforeLoad();
		_loaderOptions.editor = ParseOnOff(args);
		PrintLine("editor: %s", _loaderOptions.editor ? "on" : "off");
	}

	void Session::Withhold(std::string_view args)
	{
		RequireBeforeLoad();
		const std::uint64_t id = ParseUnsigned(args, "the interface number");
		// Checked before the narrowing cast, which would turn 4294967296 into interface 0.
		if (id > 0xFFFFFFFF)
		{
			throw CommandError("interface numbers are 32-bit");
		}
		// Adds to the set, which is how repeated commands build up a list; no command takes a
		// number out again.
		_loaderOptions.withheldInterfaces.insert(static_cast<std::uint32_t>(id));
		PrintLine("withhold: interface %llu (%s)", static_cast<unsigned long long>(id),
		          loader::InterfaceName(static_cast<std::uint32_t>(id)));
	}

	void Session::Iddb(std::string_view args)
	{
		RequireBeforeLoad();
		const auto [word, rest] = FirstWord(args);
		const std::string mode = Lower(word);
		if (mode == "own" && rest.empty())
		{
			// Replaces the whole choice, including a version or dropped IDs set earlier. The omit
			// and file modes change just the source and leave those in place, so a later version
			// or drop command brings them back into effect.
			_database = {};
			PrintLine("iddb: the simulator's own");
		}
		else if (mode == "omit" && rest.empty())
		{
			_database.source = DatabaseChoice::Source::Omit;
			PrintLine("iddb: none");
		}
		else if (mode == "file")
		{
			std::string_view path = rest;
			// The path is the rest of the line, so blanks in it work with or without quotes. The
			// size test keeps a single quote character from counting as a pair.
			if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
			{
				path = path.substr(1, path.size() - 2);
			}
			if (path.empty())
			{
				throw CommandError("file needs a PATH");
			}
			// Joining keeps an absolute path as it is and puts the start folder before a relative
			// one.
			const std::filesystem::path file = _startFolder / std::filesystem::path(path);
			if (!std::filesystem::is_regular_file(file))
			{
				throw CommandError("no file " + std::string(path));
			}
			_database.source = DatabaseChoice::Source::File;
			_database.file = file;
			PrintLine("iddb: a copy of %s", file.filename().string().c_str());
		}
		else if (mode == "version")
		{
			_database.source = DatabaseChoice::Source::Own;
			_database.version = ParseVersion(rest);
			PrintLine("iddb: the simulator's own entries under version %s",
			          VersionText(*_database.version).c_str());
		}
		else if (mode == "drop")
		{
			const std::uint64_t id = ParseUnsigned(rest, "the ID");
			// Looked up first, so that a mistyped ID fails here and does not pass as a drop that
			// changes nothing.
			const host::HostItem* item = host::FindItem(id);
			if (item == nullptr)
			{
				throw CommandError("ID " + std::to_string(id) + " is not a host item (see items)");
			}
			_database.source = DatabaseChoice::Source::Own;
			_database.dropped.insert(id);
			PrintLine("iddb: the simulator's own without ID %llu (%s)", static_cast<unsigned long long>(id),
			          item->name);
		}
		else
		{
			throw CommandError("takes own, omit, file PATH, version A.B.C.D or drop ID, not \"" +
			                   std::string(args) + "\"");
		}
	}

	void Session::Listeners(std::string_view args)
	{
		RequireBeforeLoad();
		const std::string choice = Lower(args);
		// Checked before the option is touched, so a mistyped word leaves the earlier choice
		// standing.
		if (choice != "accept" && choice != "refuse")
		{
			throw CommandError("takes accept or refuse, not \"" + std::string(args) + "\"");
		}
		_loaderOptions.refuseListeners = choice == "refuse";
		PrintLine("listeners: %s", _loaderOptions.refuseListeners ? "refused" : "accepted");
	}

	void Session::Ini(std::string_view args)
	{
		// The action is lower-cased for the comparison, but the text keeps its case because it
		// goes into the file as typed.
		const auto [word, text] = FirstWord(args);
		const std::string action = Lower(word);
		if (action.empty())
		{
			PrintTextFile("ini", kIniPath, kIniShown);
			return;
		}
		if (action == "remove" && text.empty())
		{
			std::error_code error;
			// With an error code, a file that is not there gives false and no error, which is how
			// the message can tell removed from absent.
			const bool removed = std::filesystem::remove(kIniPath, error);
			if (error)
			{
				throw CommandError(std::string("cannot remove ") + kIniShown + ": " + error.message());
			}
			PrintLine("ini: %s %s", kIniShown, removed ? "removed" : "did not exist");
			return;
		}
		// `line` without text matches neither branch and ends in the usage error below.
		if ((action == "empty" && text.empty()) || (action == "line" && !text.empty()))
		{
			// The folder may not exist yet, as this command is allowed before load. A folder that
			// is already there is not an error.
			std::filesystem::create_directories(kPluginFolder);
			// A person's editor ends lines with CR LF here.
			std::ofstream file(kIniPath,
			                   std::ios::binary | (action == "empty" ? std::ios::trunc : std::ios::app));
			// For `empty` this writes nothing; opening with trunc has already cleared the file.
			file << text << (text.empty() ? "" : "\r\n");
			// Closed before the test because buffered text may be written out as late as this, and
			// a failure then shows in the stream's state. A failed open is caught by the same
			// test.
			file.close();
			if (!file)
			{
				throw CommandError(std::string("cannot write ") + kIniShown);
			}
			if (action == "empty")
			{
				PrintLine("ini: %s emptied", kIniShown);
			}
			else
			{
				PrintLine("ini: %s += %.*s", kIniShown, static_cast<int>(text.size()), text.data());
			}
			return;
		}
		throw CommandError("takes nothing, remove, empty or line TEXT, not \"" + std::string(args) + "\"");
	}

	void Session::HostSettings(std::string_view args)
	{
		if (!args.empty())
		{
			throw CommandError("takes nothing");
		}
		host::PrintHostSettings();
	}

	void Session::Debug(std::string_view args)
	{
		// Remembered in the session because the loader may not exist yet; Load passes the setting
		// on when it creates one. The host's own tracing switches at once.
		_trace = ParseOnOff(args);
		host::SetTrace(_trace);
		if (_loader)
		{
			_loader->SetTrace(_trace);
		}
		PrintLine("debug: %s", _trace ? "on" : "off");
	}

	void Session::Load(std::string_view args)
	{
		if (!args.empty())
		{
			throw CommandError("takes nothing");
		}
		if (_loader)
		{
			throw CommandError("the plug-ins are loaded already; load runs once");
		}
		std::filesystem::create_directories(kPluginFolder);
		// Runs before the loader is made, so the chosen database is in place, or left out, by the
		// time a plug-in starts.
		PrintLine("load: %s", InstallDatabase(_database, kDatabasePath).c_str());
		// From here on RequireBeforeLoad refuses and Dispatch is open. That holds even when
		// LoadPlugins throws, so a failed load cannot be repeated in the same session.
		_loader = std::make_unique<loader::Loader>(_loaderOptions);
		// Set ahead of LoadPlugins so that calls made while plug-ins load are traced as well.
		_loader->SetTrace(_trace);
		_loader->LoadPlugins(kPluginFolder, kPluginFolder);
	}

	void Session::Log(std::string_view args)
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
		// Bare `log seed` is refused, so a seeded log has at least one line with text in it.
		if (text.empty())
		{
			throw CommandError("seed needs the TEXT of the old log");
		}
		// The folders may be missing, for instance after `documents reset`.
		std::filesystem::create_directories(log.parent_path());
		// Truncates, so the seed replaces an existing log and is not added to it.
		std::ofstream file(log, std::ios::binary | std::ios::trunc);
		file << text << "\r\n";
		file.close();
		if (!file)
		{
			throw CommandError(std::string("cannot write ") + kPluginLogShown);
		}
		PrintLine("log: %s seeded with \"%.*s\"", kPluginLogShown, static_cast<int>(text.size()),
		          text.data());
	}

	void Session::Documents(std::string_view args)
	{
		if (Lower(args) != "reset")
		{
			throw CommandError("takes reset, not \"" + std::string(args) + "\"");
		}
		const std::filesystem::path myGames = DocumentsFolder() / "My Games";
		std::error_code error;
		// Gives the number of entries removed, where 0 means that the folder was not there. The
		// error is tested first because the count is no use after a failure.
		const auto removed = std::filesystem::remove_all(myGames, error);
		if (error)
		{
			throw CommandError(std::string("cannot remove ") + kMyGamesShown + ": " + error.message());
		}
		PrintLine("documents: %s %s", kMyGamesShown, removed == 0 ? "did not exist" : "removed");
	}

	void Session::ListActors(std::string_view)
	{
		PrintLine("actors: %zu", Actors().size());
		for (Actor* actor : Actors())
		{
			std::string name = actor->name();
			// Pads to 8 columns and, through max, leaves longer names whole.
			name.resize(std::max<std::size_t>(name.size(), 8), ' ');
			PrintLine("  %s form 0x%08X, %s%s", name.c_str(), actor->formId(),
			          actor->face() != nullptr ? "face record" : "no face record",
			          host::g_selectedReference == actor ? ", selected" : "");
		}
	}

	void Session::Select(std::string_view args)
	{
		// Tested ahead of the lookup, so `none` is reserved and cannot name an actor here.
		if (Lower(args) == "none")
		{
			host::g_selectedReference = nullptr;
			PrintLine("select: none");
			return;
		}
		Actor& actor = ActorNamed(args);
		// The raw pointer can be kept in a global because the roster holds its actors until the
		// program ends.
		host::g_selectedReference = &actor;
		PrintLine("select: %s", actor.name().c_str());
	}

	void Session::Face(std::string_view args)
	{
		Actor& actor = ActorNamed(args);
		// Asks through the virtual function at slot 99 and not through face(), so what is printed
		// is the record that a caller of that slot gets.
		const FaceAnimationState* face = actor.GetFaceAnimationState();
		if (face == nullptr)
		{
			PrintLine("face %s: no face record", actor.name().c_str());
			return;
		}
		PrintLine("face %s:", actor.name().c_str());
		// Each table entry pairs a name with a pointer to member, so a set added to the table is
		// printed without a change here.
		for (const WeightSetSlot& slot : kWeightSetSlots)
		{
			PrintWeightSet(slot.name, face->*slot.member);
		}
		PrintLine("  blink: state %d, timer %s", face->blinkState, FormatFloat(face->blinkTimer).c_str());
		PrintLine("  eyes: heading %s, pitch %s, target heading %s, target pitch %s",
		          FormatFloat(face->eyeHeading).c_str(), FormatFloat(face->eyePitch).c_str(),
		          FormatFloat(face->eyeTargetHeading).c_str(), FormatFloat(face->eyeTargetPitch).c_str());
		PrintLine("  eye offsets: timer %s, heading %s, pitch %s", FormatFloat(face->eyeOffsetTimer).c_str(),
		          FormatFloat(face->eyeHeadingOffset).c_str(), FormatFloat(face->eyePitchOffset).c_str());
		PrintLine("  flags: changed %u, holdEyesClosed %u, forceChanged %u", face->changed,
		          face->holdEyesClosed, face->forceChanged);
		PrintLine("  lock: owner %s, count %u", LockOwner(face->lock), face->lock.lockCount);
		// The last reset's arguments are left out as long as there has been no reset to take them
		// from.
		if (face->resetCount == 0)
		{
			PrintLine("  resets: 0, without lock 0");
		}
		else
		{
			PrintLine("  resets: %u, without lock %u, last (%s, %u, %u, %u, %u)", face->resetCount,
			          face->resetsWithoutLock, FormatFloat(face->lastResetValue).c_str(),
			          face->lastResetFlags[0], face->lastResetFlags[1], face->lastResetFlags[2],
			          face->lastResetFlags[3]);
		}
		PrintLine("  advance: context 0x%016llX, calls %u, wrong context %u",
		          static_cast<unsigned long long>(face->advanceContext), face->advanceCalls,
		          face->advanceWrongContext);
	}

	void Session::Patches(std::string_view args)
	{
		if (!args.empty())
		{
			// An argument is refused instead of ignored, so a mistyped script line does not pass
			// unnoticed.
			throw CommandError("takes nothing");
		}
		host::PrintPatchSites();
	}

	void Session::Trampoline(std::string_view args)
	{
		if (!args.empty())
		{
			throw CommandError("takes nothing");
		}
		host::PrintTrampoline();
	}

	void Session::NearMemory(std::string_view args)
	{
		if (Lower(args) != "exhaust")
		{
			throw CommandError("takes exhaust, not \"" + std::string(args) + "\"");
		}
		RequireBeforeLoad();
		if (!host::ExhaustMemoryNearHost())
		{
			// Falling short counts as failure because a single gap left free could still hold a
			// trampoline, and the run would then not show what was asked for.
			throw CommandError("some memory within reach of the host's code could not be reserved");
		}
		PrintLine("nearmemory: no free memory left within reach of the host's code");
	}

	void Session::Items(std::string_view args)
	{
		const bool offsets = Lower(args) == "offsets";
		if (!offsets && !args.empty())
		{
			throw CommandError("takes nothing or offsets, not \"" + std::string(args) + "\"");
		}
		// A null name gives the base of the program's own executable. The items' offsets are their
		// addresses minus this base, so they stay the same when the module is loaded elsewhere.
		const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
		PrintLine("items: %zu", host::Items().size());
		for (const host::HostItem& item : host::Items())
		{
			std::string line = "  " + std::to_string(item.id);
			// Two blanks and the ID are filled to 10 columns: `  25983` takes 7 and gets 3 more,
			// so the kinds line up.
			line.resize(10, ' ');
			line += item.kind == host::ItemKind::Function ? "function " : "data     ";
			line += item.name;
			// Data items are not called, so the count is printed for functions alone.
			if (item.kind == host::ItemKind::Function)
			{
				const std::uint32_t calls = host::CallCount(item.id);
				line += ", " + std::to_string(calls) + (calls == 1 ? " call" : " calls");
			}
			if (offsets)
			{
				char offset[32];
				// The longest text is 11 characters, 16 hex digits and the terminator, 28 bytes in
				// all, which fits the buffer.
				std::snprintf(offset, sizeof(offset), ", offset 0x%llX",
				              static_cast<unsigned long long>(item.address - base));
				line += offset;
			}
			PrintLine("%s", line.c_str());
		}
	}

	void Session::Dispatch(std::string_view args)
	{
		if (!_loader)
		{
			throw CommandError("no plug-ins are loaded yet (use load first)");
		}
		std::uint32_t type = 0;
		const auto byName = [&]
		{
			// Counts up from 0 until a type has no name. Names are therefore found just within the
			// unbroken run that starts at 0; a type beyond a gap has to be given by number.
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
		// Names are tried first, ignoring letter case, and what matches none must be a number.
		// `dispatch dataloaded` and `dispatch 8` send the same message.
		if (!byName())
		{
			const std::uint64_t value = ParseUnsigned(args, "the message type");
			if (value > 0xFFFFFFFF)
			{
				throw CommandError("message types are 32-bit");
			}
			type = static_cast<std::uint32_t>(value);
		}
		// Sent with a null payload of length 0, so listeners receive the type and no data.
		_loader->DispatchFromLoader(type, nullptr, 0);
	}

	void Session::Call(std::string_view args)
	{
		const auto [name, number] = FirstWord(args);
		const host::HookTarget* target = host::FindHookTarget(name);
		if (target == nullptr)
		{
			throw CommandError("no hook target is named \"" + std::string(name) + "\" (" +
			                   host::HookTargetNames() + ")");
		}
		int value = 0;
		// A minus sign is accepted, a plus sign is not. A value outside int gives an error here
		// and is not cut down to fit.
		const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
		if (number.empty() || error != std::errc() || end != number.data() + number.size())
		{
			throw CommandError("N must be a 32-bit integer, not \"" + std::string(number) + "\"");
		}
		// Through the address, as the host's own callers do: a hook on the function catches the call.
		int (*volatile function)(int) = target->function;
		// The volatile pointer makes the compiler read it and call through it. With a plain
		// pointer it could inline a known target, and a patch on the function's first bytes would
		// then be bypassed.
		PrintLine("call %s(%d) = %d", target->name, value, function(value));
	}

	void Session::Frames(std::string_view args)
	{
		const auto [countText, dtText] = FirstWord(args);
		const auto count = ParseUnsigned(countText, "the number of frames");
		float dt = 1.0f / 60.0f;
		if (!dtText.empty())
		{
			// Copied because strtof needs a terminated string, which a view into the command line
			// does not promise.
			const std::string text(dtText);
			char* end = nullptr;
			dt = std::strtof(text.c_str(), &end);
			// Written as a negated comparison so that NaN, which fails every comparison, is
			// refused along with 0 and negative values. Infinity falls to the upper limit, and
			// leftover text such as `0.1x` to the test of the end.
			if (end != text.c_str() + text.size() || !(dt > 0.0f) || dt > 10.0f)
			{
				throw CommandError("DT must be seconds above 0 and at most 10, not \"" + text + "\"");
			}
		}
		// Also keeps the count within 32 bits for the cast below. The limit is on a single
		// command, so a longer run takes several.
		if (count > 1000000)
		{
			throw CommandError("at most 1000000 frames at a time");
		}
		const auto changes = frames::Run(static_cast<std::uint32_t>(count), dt);
		PrintLine("frames: %llu of %s s, now at %.4f s; %llu updates reported a change",
		          static_cast<unsigned long long>(count), FormatFloat(dt).c_str(), frames::Now(),
		          static_cast<unsigned long long>(changes));
	}

	void Session::Look(std::string_view args)
	{
		const auto [name, rest] = FirstWord(args);
		// Resolved before the mode is looked at, so with both wrong it is the name that gets
		// reported.
		Actor& actor = ActorNamed(name);
		const auto [how, what] = FirstWord(rest);
		const std::string mode = Lower(how);
		if (mode == "ahead" && what.empty())
		{
			frames::LookAhead(actor);
			PrintLine("look: %s looks straight ahead", actor.name().c_str());
		}
		else if (mode == "at")
		{
			Actor& other = ActorNamed(what);
			frames::LookAt(actor, other);
			PrintLine("look: %s follows %s walking about the room", actor.name().c_str(),
			          other.name().c_str());
		}
		else if (mode == "toward")
		{
			// The pitch is all that follows the heading, so a third number stays in it and is
			// refused as leftover text.
			const auto [headingText, pitchText] = FirstWord(what);
			const std::string heading(headingText), pitch(pitchText);
			char* headingEnd = nullptr;
			char* pitchEnd = nullptr;
			const float h = std::strtof(heading.c_str(), &headingEnd);
			const float p = std::strtof(pitch.c_str(), &pitchEnd);
			// Empty text needs its own test: strtof would give 0 for it and stop at the
			// terminator, which looks like success. The finite tests refuse `inf` and `nan`, which
			// strtof does accept.
			if (heading.empty() || pitch.empty() || *headingEnd || *pitchEnd || !std::isfinite(h) ||
			    !std::isfinite(p))
			{
				throw CommandError("toward takes a heading and a pitch in degrees");
			}
			frames::LookToward(actor, h, p);
			PrintLine("look: %s looks toward heading %s, pitch %s degrees", actor.name().c_str(),
			          FormatFloat(h).c_str(), FormatFloat(p).c_str());
		}
		else
		{
			throw CommandError("takes NAME ahead, NAME at OTHER or NAME toward HEADING PITCH");
		}
	}

	void Session::FaceSet(std::string_view args)
	{
		const auto [name, rest] = FirstWord(args);
		Actor& actor = ActorNamed(name);
		const auto [what, state] = FirstWord(rest);
		// Parsed before anything is changed, so a missing or mistyped on or off leaves the face as
		// it was.
		const bool on = ParseOnOff(state);
		FaceAnimationState* face = actor.GetFaceAnimationState();
		// Applies to brows and talk as well, although those go to the frame loop and do not write
		// to the record here.
		if (face == nullptr)
		{
			throw CommandError(actor.name() + " has no face record");
		}
		const std::string field = Lower(what);
		if (field == "hold")
		{
			// Written straight into the record, so the flag can be seen there before another frame
			// is run.
			face->holdEyesClosed = on ? 1 : 0;
		}
		else if (field == "force")
		{
			face->forceChanged = on ? 1 : 0;
		}
		else if (field == "brows")
		{
			frames::SetBrows(actor, on);
		}
		else if (field == "talk")
		{
			frames::SetTalking(actor, on);
		}
		else
		{
			throw CommandError("takes hold, force, brows or talk, not \"" + std::string(what) + "\"");
		}
		PrintLine("faceset: %s %s %s", actor.name().c_str(), field.c_str(), on ? "on" : "off");
	}

	void Session::Trace(std::string_view args)
	{
		if (Lower(args) == "off")
		{
			// An empty path is the signal to stop tracing, which is why an empty argument is
			// refused below and not passed on.
			frames::Trace({});
			PrintLine("trace: off");
			return;
		}
		if (args.empty())
		{
			throw CommandError("takes a file or off");
		}
		const auto path = _startFolder / std::filesystem::path(std::string(args));
		if (!frames::Trace(path.string()))
		{
			throw CommandError("cannot write " + path.string());
		}
		// Shows the path as typed, so the line does not depend on where the simulator was started.
		PrintLine("trace: every frame to %s", std::string(args).c_str());
	}

	void Session::Plot(std::string_view args)
	{
		// The two paths end at the first blank and quotes have no meaning here, so neither can
		// contain a blank. The name is the remainder of the line and can.
		const auto [csv, rest] = FirstWord(args);
		const auto [png, name] = FirstWord(rest);
		if (csv.empty() || png.empty() || name.empty())
		{
			throw CommandError("takes CSV PNG NAME");
		}
		const Actor& actor = ActorNamed(name);
		// Passes the actor's own spelling of the name, whatever letter case was typed. An empty
		// result means success; other text becomes the error message.
		const auto error = frames::Plot((_startFolder / std::string(csv)).string(),
		                                (_startFolder / std::string(png)).string(), actor.name());
		if (!error.empty())
		{
			throw CommandError(error);
		}
		PrintLine("plot: %s's blink and look modifiers drawn into %s", actor.name().c_str(),
		          std::string(png).c_str());
	}

	void Session::FaceUpdateSwitch(std::string_view args)
	{
		if (Lower(args) != "unhookable")
		{
			throw CommandError("takes unhookable");
		}
		// The first instruction must be in place before a plug-in gets the chance to hook the
		// function. No command changes it back, so the choice lasts for the rest of the session.
		RequireBeforeLoad();
		host::UseUnhookableFaceUpdate();
		PrintLine("faceupdate: 25983 now starts with jrcxz, which no hook can move");
	}
} // namespace sim
