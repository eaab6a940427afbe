#pragma once

// What the loader tests' plug-in saw of the loader. The plug-in reads the loader's records by their
// byte offsets, not through the simulator's structs, so a wrong struct cannot agree with itself.

#include <cstdint>

struct TestPluginReport
{
	std::uint32_t queryCalls;
	std::uint32_t loadCalls;
	std::uint32_t skseVersion;
	std::uint32_t runtimeVersion;
	std::uint32_t editorVersion;
	std::uint32_t isEditor;
	std::uint32_t handleInQuery;
	std::uint32_t handleInLoad;
	// By interface number 0..8: whether QueryInterface gave a record, and its first field.
	bool interfaceGiven[9];
	std::uint32_t interfaceVersion[9];
	bool ownInfoFound; // GetPluginInfo with its own name, during load
	std::uint32_t ownInfoVersion;
	bool listenerRegistered;
	bool papyrusRegistered;
	std::uint32_t messagesReceived;
	std::uint32_t lastMessageType;
	char lastMessageSender[16];
	std::uint32_t handleInListener;
	// Its Papyrus registration: how often it ran, with which VM, as which plug-in.
	std::uint32_t papyrusCalls;
	void* vmInPapyrus;
	std::uint32_t handleInPapyrus;
	bool pinned; // its load pinned its module
	bool hooked; // its load hooked 25983 and 22542
};

using TestPluginReportFunction = const TestPluginReport* (*)();
