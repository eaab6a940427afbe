/*
 * Plays the script extender's part for a folder of plug-ins: it loads each DLL, runs its query and
 * load exports, and then carries messages and Papyrus registrations between the plug-ins and the
 * simulated host. Plug-ins call back through plain function pointers, so the static entry points
 * find the loader through s_active and the plug-in being called through _current. Plug-in records
 * stay in the list after an unload, which keeps handles resolvable. LoadPlugins must run before
 * there is anything to deliver to, while AttachScriptVM may come before or after a Papyrus
 * registration.
 */
#include "Loader.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "CrashGuard.h"
#include "Output.h"

namespace sim::loader
{
	namespace
	{
		std::string Lowercase(std::string text)
		{
			// The parameter is unsigned char because std::tolower is undefined for negative
			// values, which a plain char gives for non-ASCII letters.
			std::ranges::transform(text, text.begin(),
			                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return text;
		}

		// Our own words for the errors a plug-in's LoadLibrary meets; the system's texts depend on
		// the machine's language.
		const char* LoadErrorText(DWORD error)
		{
			switch (error)
			{
				case ERROR_FILE_NOT_FOUND:
					return "file not found";
				case ERROR_ACCESS_DENIED:
					return "access denied";
				case ERROR_MOD_NOT_FOUND:
					return "a module it needs was not found";
				case ERROR_PROC_NOT_FOUND:
					return "a function it imports was not found";
				case ERROR_BAD_EXE_FORMAT:
					return "not a valid 64-bit Windows module";
				case ERROR_DLL_INIT_FAILED:
					return "its initialisation failed";
				default:
					return "see the Windows error list";
			}
		}

		// A plug-in may leave its name null, and building a std::string from null is undefined, so
		// null gets a text of its own, without quotes.
		std::string Quoted(const char* text)
		{
			return text == nullptr ? std::string("null") : "\"" + std::string(text) + "\"";
		}

		// Plug-ins receive the addresses of these objects and may keep them, so they need static
		// lifetime.
		const VersionOnlyInterface s_scaleform{1};
		const VersionOnlyInterface s_serialization{4};
		const VersionOnlyInterface s_task{2};
		const VersionOnlyInterface s_object{1};
	} // namespace

	// The functions in the interface table receive no loader argument, so this pointer is their
	// only way to the instance. The loader constructed last takes it over.
	Loader* Loader::s_active = nullptr;

	const char* MessageTypeName(std::uint32_t type)
	{
		static const char* const names[] = {"PostLoad",     "PostPostLoad", "PreLoadGame",
		                                    "PostLoadGame", "SaveGame",     "DeleteGame",
		                                    "InputLoaded",  "NewGame",      "DataLoaded"};
		// Types count from 0, so 8 is the last one with a name and 9 already gives "unknown".
		return type < std::size(names) ? names[type] : "unknown";
	}

	const char* InterfaceName(std::uint32_t id)
	{
		static const char* const names[] = {"none", "Scaleform", "Papyrus", "Serialization",
		                                    "Task", "Messaging", "Object",  "Trampoline"};
		// Index 0 is a placeholder that keeps the ids aligned with the array; id 0 itself is
		// reported as "unknown".
		return id > 0 && id < std::size(names) ? names[id] : "unknown";
	}

	Loader::Loader(LoaderOptions options) : _options(std::move(options))
	{
		_interface.skseVersion = kSkseVersion;
		_interface.runtimeVersion = kRuntimeVersion;
		_interface.editorVersion = 0;
		_interface.isEditor = _options.editor ? 1 : 0;
		_interface.QueryInterface = &Loader::QueryInterface;
		_interface.GetPluginHandle = &Loader::GetPluginHandle;
		_interface.GetReleaseIndex = &Loader::GetReleaseIndex;
		_interface.GetPluginInfo = &Loader::GetPluginInfo;
		s_active = this;
	}

	Loader::~Loader()
	{
		// A loader constructed later may have replaced this one, and its registration must then
		// survive this destructor.
		if (s_active == this)
		{
			s_active = nullptr;
			crash::ForgetUnloadedModules();
		}
	}

	void Loader::LoadPlugins(const std::filesystem::path& folder, const std::string& shownFolder)
	{
		std::vector<std::filesystem::path> files;
		std::error_code error;
		// When the folder cannot be opened, the iterator sets error and equals the end, so the
		// loop body is skipped and the check below reports the reason.
		for (const auto& entry : std::filesystem::directory_iterator(folder, error))
		{
			if (entry.is_regular_file() && Lowercase(entry.path().extension().string()) == ".dll")
			{
				files.push_back(entry.path());
			}
		}
		if (error)
		{
			PrintLine("load: cannot read %s: %s; no plug-ins loaded", shownFolder.c_str(),
			          error.message().c_str());
			return;
		}
		// Directory order depends on the file system. Sorting by name without regard to case fixes
		// the load order, and with it the handles and the order of the output.
		std::ranges::sort(files, [](const auto& a, const auto& b)
		                  { return Lowercase(a.filename().string()) < Lowercase(b.filename().string()); });

		std::string names;
		for (const auto& file : files)
		{
			names += (names.empty() ? "" : ", ") + file.filename().string();
		}
		PrintLine("load: %zu plug-in%s in %s%s%s", files.size(), files.size() == 1 ? "" : "s",
		          shownFolder.c_str(), names.empty() ? "" : ": ", names.c_str());

		// A missing dependency or a failing initialisation must be reported, not shown as a dialog.
		SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
		for (const auto& file : files)
		{
			LoadOne(file);
		}
		const auto loaded = std::ranges::count_if(_plugins, [](const auto& p) { return p->loaded; });
		PrintLine("load: %lld of %zu plug-in%s loaded", static_cast<long long>(loaded), files.size(),
		          files.size() == 1 ? "" : "s");
		// Right after its load loop the script extender tells every listener, those of plug-ins it
		// unloaded too.
		DispatchFromLoader(kPostLoad, nullptr, 0);
		// A separate round after PostLoad has reached everyone: a listener registered while
		// PostLoad was being delivered missed that message but receives this one.
		DispatchFromLoader(kPostPostLoad, nullptr, 0);
	}

	// Drops the loader's reference and tells whether the module really went away. The base and
	// size were recorded at load time because an unmapped image can no longer be asked for them.
	// The record itself stays in the list, marked unloaded, so its handle still resolves.
	std::string Loader::Unload(Plugin& plugin)
	{
		const auto base = reinterpret_cast<std::uintptr_t>(plugin.module);
		FreeLibrary(static_cast<HMODULE>(plugin.module));
		plugin.unloaded = true;
		crash::NoteUnloadedModule(plugin.fileName, base, plugin.imageSize);
		return crash::ModuleMapped(base)
		           ? "FreeLibrary: the module stays mapped (pinned, or still referenced)"
		           : "FreeLibrary: unmapped";
	}

	void Loader::LoadOne(const std::filesystem::path& path)
	{
		const std::string fileName = path.filename().string();
		const char* shown = fileName.c_str();

		// With an absolute path Windows takes exactly this file; a bare name would go through the
		// DLL search order and could find another copy.
		HMODULE module = LoadLibraryA(std::filesystem::absolute(path).string().c_str());
		if (module == nullptr)
		{
			// Read before anything else runs, since a later system call could overwrite the
			// thread's last error.
			const DWORD error = GetLastError();
			PrintLine("plugin %s: LoadLibrary failed, error %lu (%s)", shown, error, LoadErrorText(error));
			return;
		}

		auto plugin = std::make_unique<Plugin>();
		plugin->fileName = fileName;
		plugin->module = module;
		plugin->imageSize = crash::ImageSize(module);
		// Handles start at 1 and follow the list's length: with two records stored, the next
		// handle is 3. A module that lacks an export never enters the list, so the following one
		// receives the same number again, while a rejected plug-in stays listed and keeps its own.
		plugin->handle = static_cast<std::uint32_t>(_plugins.size()) + 1;
		PrintLine("plugin %s: LoadLibrary ok, handle %u", shown, plugin->handle);

		using QueryFunction = bool (*)(const LoadInterface*, PluginInfo*);
		using LoadFunction = bool (*)(const LoadInterface*);
		// GetProcAddress knows no signatures; the exports have these.
		using AnyFunction = void (*)();
		const auto query = reinterpret_cast<QueryFunction>(
		    reinterpret_cast<AnyFunction>(GetProcAddress(module, "SKSEPlugin_Query")));
		const auto load = reinterpret_cast<LoadFunction>(
		    reinterpret_cast<AnyFunction>(GetProcAddress(module, "SKSEPlugin_Load")));
		if (query == nullptr || load == nullptr)
		{
			PrintLine("plugin %s: no %s export; unloaded", shown,
			          query == nullptr ? "SKSEPlugin_Query" : "SKSEPlugin_Load");
			FreeLibrary(module);
			return;
		}

		// The record must be in the list before query runs, or a listener registered from within
		// query would be refused for an unknown handle. The raw pointer stays good when the list
		// grows, because the list owns its records through unique_ptr and only the owners move.
		Plugin* const current = plugin.get();
		_plugins.push_back(std::move(plugin));

		// Set only for the duration of the call, so that GetPluginHandle and the log lines can
		// tell which plug-in is asking.
		_current = current;
		const bool accepted = query(&_interface, &current->info);
		_current = nullptr;
		PrintLine("plugin %s: query %s: info version %u, name %s, version %u", shown,
		          accepted ? "true" : "false", current->info.infoVersion, Quoted(current->info.name).c_str(),
		          current->info.version);
		if (current->info.name != nullptr)
		{
			// info.name points into the module's memory; this copy outlives the module and is what
			// receivers and GetPluginInfo are matched against. Without a name it stays empty, and
			// Dispatch falls back to the file name.
			current->name = current->info.name;
		}
		if (!accepted)
		{
			// The loader never registered it: whatever it asked for goes with it.
			std::erase_if(_listeners, [&](const Listener& l) { return l.handle == current->handle; });
			std::erase_if(_papyrusRegistrations,
			              [&](const PapyrusRegistrationRecord& r) { return r.handle == current->handle; });
			// The record remains so that later handles keep their numbers, but FindByHandle now
			// skips it. The info is cleared before the unload because its name text disappears
			// with the module.
			current->rejected = true;
			current->info = {};
			PrintLine("plugin %s: %s", shown, Unload(*current).c_str());
			return;
		}

		_current = current;
		current->loaded = load(&_interface);
		_current = nullptr;
		if (current->loaded)
		{
			PrintLine("plugin %s: load true", shown);
			return;
		}
		// Unloaded at once, as the script extender does; its listeners and Papyrus callbacks stay,
		// and so do any hooks it placed, so what it pinned decides whether the game survives.
		current->info.name = nullptr; // its text is in the module
		// Unlike a refused query this leaves rejected unset, so the handle still resolves and the
		// plug-in's listeners continue to receive messages, starting with PostLoad.
		PrintLine("plugin %s: load false; %s", shown, Unload(*current).c_str());
	}

	// Rejected plug-ins are treated as unknown, whereas unloaded ones are still found; Deliver
	// depends on that to reach listeners left behind by a failed load.
	Loader::Plugin* Loader::FindByHandle(std::uint32_t handle)
	{
		for (auto& plugin : _plugins)
		{
			if (plugin->handle == handle && !plugin->rejected)
			{
				return plugin.get();
			}
		}
		return nullptr;
	}

	std::string Loader::NameOfHandle(std::uint32_t handle)
	{
		const Plugin* plugin = FindByHandle(handle);
		return plugin == nullptr ? "handle " + std::to_string(handle) : plugin->fileName;
	}

	void Loader::DispatchFromLoader(std::uint32_t type, void* data, std::uint32_t dataLen)
	{
		Deliver(kLoaderName, type, data, dataLen, nullptr);
	}

	// Sends one message to every listener whose filters match, in registration order. The sender
	// filter belongs to the listener and the receiver filter to the message; a listener without a
	// sender, or a null receiver, matches everything.
	void Loader::Deliver(const char* senderName, std::uint32_t type, void* data, std::uint32_t dataLen,
	                     const char* receiver)
	{
		// Listeners registered while a message is delivered wait for the next one.
		const std::vector<Listener> listeners = _listeners;
		std::size_t delivered = 0;
		for (const Listener& listener : listeners)
		{
			Plugin* target = FindByHandle(listener.handle);
			if (target == nullptr)
			{
				continue;
			}
			if (listener.sender && *listener.sender != senderName)
			{
				continue;
			}
			// The receiver is compared with the name the plug-in gave in its info, not with its
			// file name.
			if (receiver != nullptr && target->name != receiver)
			{
				continue;
			}
			PrintLine("dispatch: message %u (%s) from %s to %s", type, MessageTypeName(type), senderName,
			          target->fileName.c_str());
			// An unloaded plug-in keeps its listeners, so the callback may point into memory that
			// is no longer mapped; it is checked before it is entered.
			crash::CheckCall(reinterpret_cast<const void*>(listener.callback),
			                 target->fileName + "'s listener for message " + std::to_string(type) + " (" +
			                     MessageTypeName(type) + ")");
			// Built anew for each listener, so changes one makes to these fields do not reach the
			// next. The data pointer is passed on as it is, so all listeners see the same bytes.
			// The message lives on the stack and ends with this iteration.
			Message message{senderName, type, dataLen, data};
			// A callback may itself dispatch, which nests this function. If A's listener sends to
			// B, _current goes from A to B and must return to A, not to null, or A would lose its
			// identity for the rest of its callback.
			Plugin* const previous = _current;
			_current = target;
			listener.callback(&message);
			_current = previous;
			++delivered;
		}
		if (delivered == 0)
		{
			PrintLine("dispatch: message %u (%s) from %s: no listener", type, MessageTypeName(type),
			          senderName);
		}
	}

	void* Loader::QueryInterface(std::uint32_t id)
	{
		// Function-local statics, because a plug-in may keep the returned pointer long after this
		// call.
		static const MessagingInterface messaging{kMessagingVersion, &Loader::RegisterListener,
		                                          &Loader::Dispatch, &Loader::GetEventDispatcher};
		static const PapyrusInterface papyrus{kPapyrusVersion, &Loader::RegisterPapyrus};

		Loader* self = s_active;
		const std::string who = self != nullptr && self->_current != nullptr ? self->_current->fileName : "?";
		if (self != nullptr && self->_trace)
		{
			PrintLine("plugin %s: QueryInterface %u (%s)", who.c_str(), id, InterfaceName(id));
		}
		// Tested ahead of the switch, so an option can hide even an interface the loader has, and
		// the plug-in sees the same null as for an unknown id.
		if (self != nullptr && self->_options.withheldInterfaces.contains(id))
		{
			PrintLine("plugin %s: interface %u (%s) withheld", who.c_str(), id, InterfaceName(id));
			return nullptr;
		}
		const void* result = nullptr;
		switch (id)
		{
			case kScaleform:
				result = &s_scaleform;
				break;
			case kPapyrus:
				result = &papyrus;
				break;
			case kSerialization:
				result = &s_serialization;
				break;
			case kTask:
				result = &s_task;
				break;
			case kMessaging:
				result = &messaging;
				break;
			case kObject:
				result = &s_object;
				break;
			default: // the trampoline interface and unknown numbers
				result = nullptr;
				break;
		}
		// The records are never written through; the interface's C signature has no const.
		return const_cast<void*>(result);
	}

	std::uint32_t Loader::GetPluginHandle()
	{
		Loader* self = s_active;
		// Outside a call the loader makes into a plug-in there is no current one, so code that
		// runs later from a hook, for example, gets kInvalidHandle.
		return self != nullptr && self->_current != nullptr ? self->_current->handle : kInvalidHandle;
	}

	std::uint32_t Loader::GetReleaseIndex()
	{
		return kReleaseIndex;
	}

	const void* Loader::GetPluginInfo(const char* name)
	{
		Loader* self = s_active;
		if (self == nullptr || name == nullptr)
		{
			return nullptr;
		}
		for (const auto& plugin : self->_plugins)
		{
			// An unloaded plug-in is skipped because its info would describe code that is gone.
			// The copied name is compared, and that copy is made only after query returns. If two
			// plug-ins share a name, the one loaded first is returned.
			if (!plugin->rejected && !plugin->unloaded && plugin->info.name != nullptr &&
			    plugin->name == name)
			{
				return &plugin->info;
			}
		}
		return nullptr;
	}

	bool Loader::RegisterListener(std::uint32_t handle, const char* sender, MessageCallback callback)
	{
		Loader* self = s_active;
		if (self == nullptr)
		{
			return false;
		}
		Plugin* plugin = self->FindByHandle(handle);
		const std::string who = self->NameOfHandle(handle);
		const std::string from = sender == nullptr ? "every sender" : Quoted(sender);
		if (plugin == nullptr || callback == nullptr || self->_options.refuseListeners)
		{
			PrintLine("plugin %s: listener for %s refused (%s)", who.c_str(), from.c_str(),
			          plugin == nullptr     ? "no plug-in has this handle"
			          : callback == nullptr ? "no callback"
			                                : "the loader refuses listeners");
			// The watch hears of refusals as well as successes, after the outcome has been
			// printed.
			self->WatchRegistration(Registration::Listener);
			return false;
		}
		// The sender's text is copied, so the plug-in need not keep it alive. A null sender
		// becomes an empty optional, which Deliver reads as no filter.
		self->_listeners.push_back(
		    {handle, sender == nullptr ? std::nullopt : std::optional<std::string>(sender), callback});
		PrintLine("plugin %s: listener for %s registered", who.c_str(), from.c_str());
		self->WatchRegistration(Registration::Listener);
		return true;
	}

	// The result says only that the sender was recognised: it is true even when no listener took
	// the message.
	bool Loader::Dispatch(std::uint32_t sender, std::uint32_t type, void* data, std::uint32_t dataLen,
	                      const char* receiver)
	{
		Loader* self = s_active;
		Plugin* plugin = self == nullptr ? nullptr : self->FindByHandle(sender);
		if (plugin == nullptr)
		{
			PrintLine("dispatch: message %u from unknown handle %u refused", type, sender);
			return false;
		}
		// A local copy keeps the text alive while Deliver and the listeners hold a pointer to it.
		const std::string senderName = !plugin->name.empty() ? plugin->name : plugin->fileName;
		self->Deliver(senderName.c_str(), type, data, dataLen, receiver);
		return true;
	}

	void* Loader::GetEventDispatcher(std::uint32_t)
	{
		return nullptr;
	}

	bool Loader::RegisterPapyrus(PapyrusRegistration callback)
	{
		Loader* self = s_active;
		if (self == nullptr)
		{
			return false;
		}
		const std::string who = self->_current != nullptr ? self->_current->fileName : "?";
		// Refused calls count too, including those with a null callback. With refusePapyrusFrom at
		// 2 the first call can succeed and every later one is refused; 0 turns the limit off.
		++self->_papyrusRegistrationCalls;
		const std::uint32_t refuseFrom = self->_options.refusePapyrusFrom;
		if (callback == nullptr || (refuseFrom != 0 && self->_papyrusRegistrationCalls >= refuseFrom))
		{
			PrintLine("plugin %s: Papyrus registration refused (%s)", who.c_str(),
			          callback == nullptr ? "no callback" : "the loader refuses Papyrus registrations");
			self->WatchRegistration(Registration::Papyrus);
			return false;
		}
		// Stored even when the script VM is already there and the callback runs at once, so a
		// later AttachScriptVM calls it again with the new VM.
		self->_papyrusRegistrations.push_back(
		    {self->_current != nullptr ? self->_current->handle : kInvalidHandle, callback});
		if (self->_scriptVm == nullptr)
		{
			PrintLine("plugin %s: Papyrus registration kept (no script VM yet)", who.c_str());
			self->WatchRegistration(Registration::Papyrus);
			return true;
		}
		// A copy: the callback may register again, which grows the list.
		const PapyrusRegistrationRecord registration = self->_papyrusRegistrations.back();
		self->CallPapyrusRegistration(registration);
		self->WatchRegistration(Registration::Papyrus);
		return true;
	}

	void Loader::WatchRegistration(Registration registration) const
	{
		// The watch is optional, and calling an empty std::function would throw.
		if (_registrationWatch)
		{
			_registrationWatch(registration);
		}
	}

	void Loader::AttachScriptVM(void* vm)
	{
		// Set before any callback runs: a registration made inside one then finds the VM and is
		// called immediately. Set afterwards, it would only be kept, and the copy below would not
		// include it.
		_scriptVm = vm;
		// Registrations made by these callbacks are called as they come, not again here.
		const std::vector<PapyrusRegistrationRecord> kept = _papyrusRegistrations;
		for (const PapyrusRegistrationRecord& registration : kept)
		{
			CallPapyrusRegistration(registration);
		}
	}

	void Loader::CallPapyrusRegistration(const PapyrusRegistrationRecord& registration)
	{
		const std::string who = NameOfHandle(registration.handle);
		crash::CheckCall(reinterpret_cast<const void*>(registration.callback),
		                 who + "'s Papyrus registration callback");
		Plugin* const previous = _current;
		// Makes the registering plug-in current, so calls its callback makes to the loader are
		// credited to it. The previous one is put back because this also runs inside
		// RegisterPapyrus, in the middle of a plug-in's own call.
		_current = FindByHandle(registration.handle);
		const bool result = registration.callback(_scriptVm);
		_current = previous;
		PrintLine("plugin %s: Papyrus registration called with the script VM: %s", who.c_str(),
		          result ? "true" : "false");
	}
} // namespace sim::loader
