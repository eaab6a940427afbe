/*
 * Takes the loader's interfaces once and hands them out through typed getters. Init queries every
 * row of kInterfaces, checks its version and stores the whole set together with the plug-in
 * handle. The getters read that shared state without the lock, so Init must have succeeded before
 * they are used; until then they give null, or 0 for the handle.
 */
#include "SKSE/API.h"

#include <array>
#include <mutex>

#include "SKSE/Logger.h"

namespace SKSE
{
	namespace
	{
		struct WantedInterface
		{
			InterfaceID id;
			const char* name;
			std::uint32_t minimumVersion;
		};

		// Interfaces 1 to 6, taken at initialisation; the plug-in calls into Messaging and Papyrus.
		constexpr std::array<WantedInterface, 6> kInterfaces{{
		    {InterfaceID::Scaleform, "Scaleform", 0},
		    {InterfaceID::Papyrus, "Papyrus", kPapyrusInterfaceVersion},
		    {InterfaceID::Serialization, "Serialization", 0},
		    {InterfaceID::Task, "Task", 0},
		    {InterfaceID::Messaging, "Messaging", kMessagingInterfaceVersion},
		    {InterfaceID::Object, "Object", 0},
		}};

		struct APIState
		{
			std::mutex lock;
			bool initialised = false;
			PluginHandle pluginHandle = 0;
			std::array<const void*, 6> interfaces{};
		};

		APIState& State()
		{
			static APIState state;
			return state;
		}

		// The slot is the ID less one, while Init stores by row number. The two agree only while
		// kInterfaces lists IDs 1 to 6 in order: Papyrus, ID 2, is the second row and sits at
		// index 1.
		const void* Interface(InterfaceID id)
		{
			return State().interfaces[static_cast<std::size_t>(id) - 1];
		}
	} // namespace

	bool Init(const LoadInterface* loadInterface)
	{
		auto& state = State();
		const std::lock_guard guard(state.lock);
		if (state.initialised)
		{
			// A repeated call succeeds without looking at its argument.
			return true;
		}
		if (!loadInterface || !loadInterface->QueryInterfaceByID || !loadInterface->GetPluginHandle)
		{
			SKSE_LOG(Error, "The loader gave no load interface to query");
			return false;
		}

		// Filled locally first, so a failure part-way leaves the shared state untouched and Init
		// can be called again.
		std::array<const void*, 6> interfaces{};
		for (std::size_t i = 0; i < kInterfaces.size(); ++i)
		{
			const auto& wanted = kInterfaces[i];
			const auto* found = static_cast<const VersionedInterface*>(
			    loadInterface->QueryInterfaceByID(static_cast<std::uint32_t>(wanted.id)));
			if (!found)
			{
				SKSE_LOG(Error, "Failed to acquire the %s interface (%u) from the loader", wanted.name,
				         static_cast<unsigned>(wanted.id));
				return false;
			}
			// A minimum of 0 accepts whatever version the loader offers.
			if (found->interfaceVersion < wanted.minimumVersion)
			{
				SKSE_LOG(Error, "The loader's %s interface (%u) is version %u; version %u or later is needed",
				         wanted.name, static_cast<unsigned>(wanted.id), found->interfaceVersion,
				         wanted.minimumVersion);
				return false;
			}
			interfaces[i] = found;
		}

		state.pluginHandle = loadInterface->GetPluginHandle();
		state.interfaces = interfaces;
		state.initialised = true;
		return true;
	}

	PluginHandle GetPluginHandle()
	{
		return State().pluginHandle;
	}

	const MessagingInterface* GetMessagingInterface()
	{
		return static_cast<const MessagingInterface*>(Interface(InterfaceID::Messaging));
	}

	const PapyrusInterface* GetPapyrusInterface()
	{
		return static_cast<const PapyrusInterface*>(Interface(InterfaceID::Papyrus));
	}
} // namespace SKSE
