/*
 * Mirrors in plain structs the binary records through which the loader and a plug-in call each
 * other. Control starts at the load interface: its function pointers give the plug-in its handle
 * and, by number, the other interfaces. The handle then identifies the plug-in when it registers a
 * message listener or dispatches a message, and the loader calls back through the function
 * pointers it was given. Both sides must agree on each offset, so the static_asserts stop the
 * build when a member moves.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace RE::BSScript
{
	class IVirtualMachine;
}

// The loader's records, as a plug-in receives them (little-endian, x86-64).
namespace SKSE
{
	using PluginHandle = std::uint32_t;

	// Numbers of the loader's interfaces for QueryInterface.
	enum class InterfaceID : std::uint32_t
	{
		Scaleform = 1,
		Papyrus = 2,
		Serialization = 3,
		Task = 4,
		Messaging = 5,
		Object = 6,
		Trampoline = 7,
	};

	struct PluginInfo
	{
		std::uint32_t infoVersion;
		const char* name;
		std::uint32_t version;
	};
	static_assert(offsetof(PluginInfo, infoVersion) == 0x00);
	static_assert(offsetof(PluginInfo, name) == 0x08);
	static_assert(offsetof(PluginInfo, version) == 0x10);
	static_assert(sizeof(PluginInfo) == 0x18);

	// The same record serves the query and the load.
	struct QueryInterface
	{
		// Four 32-bit fields fill 0x00 to 0x0F, so the pointers start at 0x10 with no padding.
		std::uint32_t skseVersion;
		std::uint32_t runtimeVersion;
		std::uint32_t editorVersion;
		std::uint32_t isEditor;
		// The result carries no type: the number asked for decides the cast, 5 for
		// MessagingInterface and 2 for PapyrusInterface.
		void* (*QueryInterfaceByID)(std::uint32_t id);
		PluginHandle (*GetPluginHandle)();
		std::uint32_t (*GetReleaseIndex)();
		const void* (*GetPluginInfo)(const char* name);
	};
	static_assert(offsetof(QueryInterface, isEditor) == 0x0C);
	static_assert(offsetof(QueryInterface, QueryInterfaceByID) == 0x10);
	static_assert(offsetof(QueryInterface, GetPluginHandle) == 0x18);
	static_assert(offsetof(QueryInterface, GetReleaseIndex) == 0x20);
	static_assert(offsetof(QueryInterface, GetPluginInfo) == 0x28);
	static_assert(sizeof(QueryInterface) == 0x30);
	using LoadInterface = QueryInterface;

	struct MessagingMessage
	{
		const char* sender;
		// Read together with `sender`: 8 means DataLoaded only from "SKSE", since Dispatch lets a
		// plug-in send any number.
		std::uint32_t type;
		std::uint32_t dataLen;
		void* data;
	};
	static_assert(offsetof(MessagingMessage, type) == 0x08);
	static_assert(offsetof(MessagingMessage, dataLen) == 0x0C);
	static_assert(offsetof(MessagingMessage, data) == 0x10);
	static_assert(sizeof(MessagingMessage) == 0x18);

	// Message types that the loader sends from "SKSE".
	enum class MessageType : std::uint32_t
	{
		PostLoad = 0,
		PostPostLoad = 1,
		PreLoadGame = 2,
		PostLoadGame = 3,
		SaveGame = 4,
		DeleteGame = 5,
		InputLoaded = 6,
		NewGame = 7,
		DataLoaded = 8,
	};

	using MessageCallback = void (*)(MessagingMessage* message);

	struct MessagingInterface
	{
		std::uint32_t interfaceVersion;
		bool (*RegisterListener)(PluginHandle handle, const char* sender, MessageCallback callback);
		bool (*Dispatch)(PluginHandle sender, std::uint32_t type, void* data, std::uint32_t dataLen,
		                 const char* receiver);
		void* (*GetEventDispatcher)(std::uint32_t dispatcherID);
	};
	static_assert(offsetof(MessagingInterface, RegisterListener) == 0x08);
	static_assert(offsetof(MessagingInterface, Dispatch) == 0x10);
	static_assert(offsetof(MessagingInterface, GetEventDispatcher) == 0x18);
	static_assert(sizeof(MessagingInterface) == 0x20);

	// Called with the host's script VM once it exists.
	using PapyrusRegistration = bool (*)(RE::BSScript::IVirtualMachine* vm);

	struct PapyrusInterface
	{
		std::uint32_t interfaceVersion;
		// A plain function pointer holds no state, so a capturing lambda does not convert to it.
		bool (*Register)(PapyrusRegistration callback);
	};
	static_assert(offsetof(PapyrusInterface, Register) == 0x08);
	static_assert(sizeof(PapyrusInterface) == 0x10);

	// Interfaces the plug-in takes but does not call into: only their version is read.
	struct VersionedInterface
	{
		// Sits at offset 0, as in the messaging and Papyrus records, so it reads without knowing
		// what follows.
		std::uint32_t interfaceVersion;
	};

	inline constexpr std::uint32_t kMessagingInterfaceVersion = 2;
	inline constexpr std::uint32_t kPapyrusInterfaceVersion = 1;
} // namespace SKSE
