/*
 * Plain structs of fixed-width integers and raw pointers, through which the loader and a
 * separately built DLL call each other. A plug-in starts from LoadInterface, passes an InterfaceId
 * to its QueryInterface and reads the returned void* as the matching interface struct, whose
 * function pointers lead back into the loader. The asserts at the end turn a shifted offset or a
 * changed size into a compile error.
 */
#pragma once

// The loader's records as the loader hands them to plug-ins: the binary layout of the script
// extender's plug-in interface on x86-64. Pinned here, apart from the plug-in's own view.

#include <cstddef>
#include <cstdint>

namespace sim::loader
{
	// Four bytes of padding follow infoVersion and four more follow version: 4 + 4 + 8 + 4 + 4 =
	// 0x18. The text behind name can lie in the plug-in's module, so it has to be read before that
	// module is unloaded.
	struct PluginInfo
	{
		std::uint32_t infoVersion;
		const char* name;
		std::uint32_t version;
	};

	struct LoadInterface
	{
		std::uint32_t skseVersion;
		std::uint32_t runtimeVersion;
		std::uint32_t editorVersion;
		// Four bytes wide on purpose: as a bool, the next pointer would still land at 0x10 and the
		// asserts would pass, but a plug-in reading 32 bits would also read padding.
		std::uint32_t isEditor;
		// None of these calls carries a context argument, so the code behind them has to find its
		// loader through static state.
		void* (*QueryInterface)(std::uint32_t id);
		std::uint32_t (*GetPluginHandle)();
		std::uint32_t (*GetReleaseIndex)();
		const void* (*GetPluginInfo)(const char* name);
	};

	enum InterfaceId : std::uint32_t
	{
		kScaleform = 1,
		kPapyrus = 2,
		kSerialization = 3,
		kTask = 4,
		kMessaging = 5,
		kObject = 6,
		kTrampoline = 7,
	};

	// The message types the loader itself sends right after its load loop.
	enum MessageType : std::uint32_t
	{
		kPostLoad = 0,
		kPostPostLoad = 1,
	};

	// type and dataLen share one eight-byte slot, so there is no padding: 8 + 4 + 4 + 8 = 0x18.
	struct Message
	{
		const char* sender;
		std::uint32_t type;
		std::uint32_t dataLen;
		void* data;
	};

	using MessageCallback = void (*)(Message* message);

	struct MessagingInterface
	{
		std::uint32_t interfaceVersion;
		bool (*RegisterListener)(std::uint32_t handle, const char* sender, MessageCallback callback);
		bool (*Dispatch)(std::uint32_t sender, std::uint32_t type, void* data, std::uint32_t dataLen,
		                 const char* receiver);
		void* (*GetEventDispatcher)(std::uint32_t id);
	};

	using PapyrusRegistration = bool (*)(void* vm);

	struct PapyrusInterface
	{
		std::uint32_t interfaceVersion;
		bool (*Register)(PapyrusRegistration callback);
	};

	// Scaleform, serialization, task and object: only their version, which is all a plug-in may read.
	struct VersionOnlyInterface
	{
		std::uint32_t interfaceVersion;
	};

	static_assert(sizeof(PluginInfo) == 0x18);
	static_assert(offsetof(PluginInfo, infoVersion) == 0x00);
	static_assert(offsetof(PluginInfo, name) == 0x08);
	static_assert(offsetof(PluginInfo, version) == 0x10);

	static_assert(sizeof(LoadInterface) == 0x30);
	static_assert(offsetof(LoadInterface, skseVersion) == 0x00);
	static_assert(offsetof(LoadInterface, runtimeVersion) == 0x04);
	static_assert(offsetof(LoadInterface, editorVersion) == 0x08);
	static_assert(offsetof(LoadInterface, isEditor) == 0x0C);
	static_assert(offsetof(LoadInterface, QueryInterface) == 0x10);
	static_assert(offsetof(LoadInterface, GetPluginHandle) == 0x18);
	static_assert(offsetof(LoadInterface, GetReleaseIndex) == 0x20);
	static_assert(offsetof(LoadInterface, GetPluginInfo) == 0x28);

	static_assert(sizeof(Message) == 0x18);
	static_assert(offsetof(Message, sender) == 0x00);
	static_assert(offsetof(Message, type) == 0x08);
	static_assert(offsetof(Message, dataLen) == 0x0C);
	static_assert(offsetof(Message, data) == 0x10);

	static_assert(sizeof(MessagingInterface) == 0x20);
	static_assert(offsetof(MessagingInterface, interfaceVersion) == 0x00);
	static_assert(offsetof(MessagingInterface, RegisterListener) == 0x08);
	static_assert(offsetof(MessagingInterface, Dispatch) == 0x10);
	static_assert(offsetof(MessagingInterface, GetEventDispatcher) == 0x18);

	static_assert(sizeof(PapyrusInterface) == 0x10);
	static_assert(offsetof(PapyrusInterface, interfaceVersion) == 0x00);
	static_assert(offsetof(PapyrusInterface, Register) == 0x08);

	static_assert(sizeof(VersionOnlyInterface) == 4);
	static_assert(offsetof(VersionOnlyInterface, interfaceVersion) == 0x00);
} // namespace sim::loader
