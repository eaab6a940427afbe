#pragma once

// The script extender's part: loads the plug-ins, offers them the loader's interfaces, keeps their
// message listeners and Papyrus registrations, and reports every step on standard output. As the
// script extender does, it unloads a plug-in whose load answers false at once and keeps what it
// registered; a call that would then reach its unmapped module is reported as the game's crash
// (CrashGuard.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LoaderRecords.h"

namespace sim::loader
{
	inline constexpr std::uint32_t kSkseVersion = 0x02001170;
	inline constexpr std::uint32_t kRuntimeVersion = 0x01050610; // 1.5.97
	inline constexpr std::uint32_t kReleaseIndex = 0;
	inline constexpr std::uint32_t kMessagingVersion = 2;
	inline constexpr std::uint32_t kPapyrusVersion = 1;
	inline constexpr std::uint32_t kLoaderHandle = 0; // plug-ins get 1, 2, ...
	inline constexpr std::uint32_t kInvalidHandle = 0xFFFFFFFF;
	inline constexpr const char* kLoaderName = "SKSE";

	struct LoaderOptions
	{
		bool editor = false;
		std::set<std::uint32_t> withheldInterfaces; // QueryInterface gives null for these
		// Fault switches: the script extender's loader never refuses either. RegisterListener says
		// false to every plug-in; the Papyrus interface's Register says false from this registration
		// on (1 is the first, 0 never).
		bool refuseListeners = false;
		std::uint32_t refusePapyrusFrom = 0;
	};

	// The name of message type `type` ("DataLoaded"), or "unknown".
	const char* MessageTypeName(std::uint32_t type);

	// The name of interface `id` ("Messaging"), or "unknown".
	const char* InterfaceName(std::uint32_t id);

	// What a plug-in registered with the loader.
	enum class Registration
	{
		Listener,
		Papyrus,
	};

	class Loader
	{
	public:
		// Only one loader exists at a time: the plug-ins' calls find it through a static.
		explicit Loader(LoaderOptions options);
		Loader(const Loader&) = delete;
		Loader& operator=(const Loader&) = delete;
		~Loader();

		// Loads every *.dll of `folder` in name order (letter case ignored), querying and loading
		// each, then sends PostLoad and PostPostLoad to every listener; `shownFolder` is how reports
		// name the folder. Throws crash::GameCrash when a message would reach an unmapped plug-in.
		void LoadPlugins(const std::filesystem::path& folder, const std::string& shownFolder);

		// Sends a message of `type` from the loader ("SKSE") to the listeners for it.
		void DispatchFromLoader(std::uint32_t type, void* data, std::uint32_t dataLen);

		// From now on a Papyrus registration is called with `vm` as it comes; those kept until now
		// are called at once, in registration order. Throws crash::GameCrash when a kept callback
		// lies in an unmapped plug-in.
		void AttachScriptVM(void* vm);

		// When on, every QueryInterface call is reported too.
		void SetTrace(bool on) { _trace = on; }

		// Called after each listener and Papyrus registration has been reported, refused ones too:
		// the moments of a plug-in's load that the loader sees.
		void SetRegistrationWatch(std::function<void(Registration)> watch)
		{
			_registrationWatch = std::move(watch);
		}

		std::size_t ListenerCount() const { return _listeners.size(); }
		std::size_t PapyrusRegistrationCount() const { return _papyrusRegistrations.size(); }

	private:
		struct Plugin
		{
			std::string fileName;
			void* module = nullptr; // HMODULE, also once unloaded: where its range starts
			std::size_t imageSize = 0;
			std::uint32_t handle = kInvalidHandle;
			PluginInfo info{};
			std::string name;      // info.name's text, read while the module is there
			bool rejected = false; // its query said false: the loader never registered it
			bool unloaded = false; // FreeLibrary'd; mapped or not, the loader no longer counts it
			bool loaded = false;   // its load said true
		};

		struct Listener
		{
			std::uint32_t handle;
			std::optional<std::string> sender; // none: every sender
			MessageCallback callback;
		};

		struct PapyrusRegistrationRecord
		{
			std::uint32_t handle;
			PapyrusRegistration callback;
		};

		void LoadOne(const std::filesystem::path& path);
		// FreeLibrary, then tells whether the module is still mapped; notes its range.
		std::string Unload(Plugin& plugin);
		Plugin* FindByHandle(std::uint32_t handle);
		std::string NameOfHandle(std::uint32_t handle);
		void Deliver(const char* senderName, std::uint32_t type, void* data, std::uint32_t dataLen,
		             const char* receiver);
		void CallPapyrusRegistration(const PapyrusRegistrationRecord& registration);
		void WatchRegistration(Registration registration) const;

		static void* QueryInterface(std::uint32_t id);
		static std::uint32_t GetPluginHandle();
		static std::uint32_t GetReleaseIndex();
		static const void* GetPluginInfo(const char* name);
		static bool RegisterListener(std::uint32_t handle, const char* sender, MessageCallback callback);
		static bool Dispatch(std::uint32_t sender, std::uint32_t type, void* data, std::uint32_t dataLen,
		                     const char* receiver);
		static void* GetEventDispatcher(std::uint32_t id);
		static bool RegisterPapyrus(PapyrusRegistration callback);

		static Loader* s_active;

		LoaderOptions _options;
		bool _trace = false;
		std::function<void(Registration)> _registrationWatch;
		LoadInterface _interface{};
		std::vector<std::unique_ptr<Plugin>> _plugins;
		Plugin* _current = nullptr; // whose query, load or listener runs now
		std::vector<Listener> _listeners;
		std::vector<PapyrusRegistrationRecord> _papyrusRegistrations;
		std::uint32_t _papyrusRegistrationCalls = 0; // every Register, refused ones too
		void* _scriptVm = nullptr;                   // null until the VM exists
	};
} // namespace sim::loader
