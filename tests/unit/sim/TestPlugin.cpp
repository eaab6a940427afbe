// A small plug-in for the loader tests. TEST_PLUGIN_ACCEPT decides what its query answers;
// TEST_PLUGIN_FAIL_INIT makes its DllMain fail, as a failing static initialisation does. Its load
// registers a listener and a Papyrus callback, which binds two natives of its own (TestNative.h, on the
// game's interface) in the VM's class "TestPluginH", H its handle, and answers TEST_PLUGIN_LOAD.
// TEST_PLUGIN_PIN: the load pins the module first, so that it stays mapped after its FreeLibrary.
// TEST_PLUGIN_HOOK: the load registers nothing and hooks the host's face update (25983) and face
// console command handler (22542) instead, through the Detour calls.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "TestNative.h"
#include "TestPluginReport.h"

#ifndef TEST_PLUGIN_LOAD
#define TEST_PLUGIN_LOAD 1
#endif
#ifndef TEST_PLUGIN_PIN
#define TEST_PLUGIN_PIN 0
#endif
#ifndef TEST_PLUGIN_HOOK
#define TEST_PLUGIN_HOOK 0
#endif

#if TEST_PLUGIN_HOOK
#include "detours.h"
#endif

namespace
{
	TestPluginReport g_report{};
	const void* g_loadInterface = nullptr; // the loader keeps it for as long as it lives

	template <typename T> T Field(const void* record, std::size_t offset)
	{
		T value;
		std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof(T));
		return value;
	}

	std::uint32_t Handle(const void* loadInterface)
	{
		return Field<std::uint32_t (*)()>(loadInterface, 0x18)();
	}

	void OnMessage(void* message)
	{
		++g_report.messagesReceived;
		g_report.lastMessageType = Field<std::uint32_t>(message, 0x08);
		std::strncpy(g_report.lastMessageSender, Field<const char*>(message, 0x00),
		             sizeof(g_report.lastMessageSender) - 1);
		g_report.handleInListener = Handle(g_loadInterface);
	}

	// Add(Int, Int) -> Int, and Throw() -> None, which lets an exception out of the plug-in.
	bool Add(void*, const sim::testing::TestVariable* args, std::uint32_t count,
	         sim::testing::TestVariable* result)
	{
		if (count != 2)
		{
			return false;
		}
		const std::int32_t sum =
		    static_cast<std::int32_t>(args[0].value) + static_cast<std::int32_t>(args[1].value);
		*result = {sim::testing::kIntType, static_cast<std::uint32_t>(sum)};
		return true;
	}

	bool Throw(void*, const sim::testing::TestVariable*, std::uint32_t, sim::testing::TestVariable*)
	{
		throw std::runtime_error("thrown inside the plug-in");
	}

	char g_nativeClass[32] = {};

	using FindItem = std::uintptr_t (*)(std::uint64_t);

	// The host's items come from the program that loaded the plug-in, as a plug-in finds the game's.
	FindItem HostItems()
	{
		return reinterpret_cast<FindItem>(
		    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), "TestHost_FindItem")));
	}

#if TEST_PLUGIN_HOOK
	using FaceUpdate = bool (*)(void*, float);
	using FaceCommand = bool (*)(const void*, const char*, void*, void*, void*, void*, double*,
	                             std::uint32_t*);
	FaceUpdate g_faceUpdate = nullptr;
	FaceCommand g_faceCommand = nullptr;

	bool HookedFaceUpdate(void* record, float dt)
	{
		return g_faceUpdate(record, dt);
	}

	bool HookedFaceCommand(const void* parameters, const char* data, void* target, void* containing,
	                       void* script, void* locals, double* result, std::uint32_t* cursor)
	{
		return g_faceCommand(parameters, data, target, containing, script, locals, result, cursor);
	}

	bool Hook()
	{
		const FindItem find = HostItems();
		g_faceUpdate = reinterpret_cast<FaceUpdate>(find(25983));
		g_faceCommand = reinterpret_cast<FaceCommand>(find(22542));
		DetourTransactionBegin();
		DetourUpdateThread(GetCurrentThread());
		DetourAttach(&g_faceUpdate, &HookedFaceUpdate);
		DetourAttach(&g_faceCommand, &HookedFaceCommand);
		return DetourTransactionCommit() == NO_ERROR;
	}
#endif

	bool OnPapyrus(void* vm)
	{
		++g_report.papyrusCalls;
		g_report.vmInPapyrus = vm;
		g_report.handleInPapyrus = Handle(g_loadInterface);
		std::snprintf(g_nativeClass, sizeof(g_nativeClass), "TestPlugin%u", g_report.handleInPapyrus);
		sim::testing::UseHost(HostItems());
		using sim::testing::kIntType;
		const bool added = sim::testing::BindThroughSlot(
		    vm, sim::testing::MakeNative(g_nativeClass, "Add", {kIntType, kIntType}, kIntType, &Add));
		const bool thrower = sim::testing::BindThroughSlot(
		    vm, sim::testing::MakeNative(g_nativeClass, "Throw", {}, sim::testing::kNoneType, &Throw));
		return added && thrower;
	}
} // namespace

extern "C" __declspec(dllexport) const TestPluginReport* TestPlugin_Report()
{
	return &g_report;
}

extern "C" __declspec(dllexport) bool SKSEPlugin_Query(const void* loadInterface, void* info)
{
	++g_report.queryCalls;
	g_report.skseVersion = Field<std::uint32_t>(loadInterface, 0x00);
	g_report.runtimeVersion = Field<std::uint32_t>(loadInterface, 0x04);
	g_report.editorVersion = Field<std::uint32_t>(loadInterface, 0x08);
	g_report.isEditor = Field<std::uint32_t>(loadInterface, 0x0C);
	g_report.handleInQuery = Handle(loadInterface);

	const std::uint32_t infoVersion = 1;
	const char* const name = TEST_PLUGIN_ACCEPT ? "Accepting" : "Rejecting";
	const std::uint32_t version = 7;
	std::memcpy(static_cast<std::uint8_t*>(info) + 0x00, &infoVersion, 4);
	std::memcpy(static_cast<std::uint8_t*>(info) + 0x08, &name, 8);
	std::memcpy(static_cast<std::uint8_t*>(info) + 0x10, &version, 4);
	return TEST_PLUGIN_ACCEPT;
}

extern "C" __declspec(dllexport) bool SKSEPlugin_Load(const void* loadInterface)
{
	++g_report.loadCalls;
	g_loadInterface = loadInterface;
	g_report.handleInLoad = Handle(loadInterface);
	const auto queryInterface = Field<void* (*)(std::uint32_t)>(loadInterface, 0x10);
	for (std::uint32_t id = 0; id < 9; ++id)
	{
		const void* record = queryInterface(id);
		g_report.interfaceGiven[id] = record != nullptr;
		g_report.interfaceVersion[id] = record != nullptr ? Field<std::uint32_t>(record, 0) : 0;
	}
	const auto getPluginInfo = Field<const void* (*)(const char*)>(loadInterface, 0x28);
	if (const void* own = getPluginInfo("Accepting"))
	{
		g_report.ownInfoFound = true;
		g_report.ownInfoVersion = Field<std::uint32_t>(own, 0x10);
	}

	if (TEST_PLUGIN_PIN)
	{
		HMODULE self = nullptr;
		g_report.pinned =
		    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
		                       reinterpret_cast<LPCWSTR>(&SKSEPlugin_Load), &self) != 0;
	}
#if TEST_PLUGIN_HOOK
	g_report.hooked = Hook();
	return TEST_PLUGIN_LOAD;
#endif
	if (const void* messaging = queryInterface(5))
	{
		const auto registerListener =
		    Field<bool (*)(std::uint32_t, const char*, void (*)(void*))>(messaging, 0x08);
		g_report.listenerRegistered = registerListener(g_report.handleInLoad, "SKSE", &OnMessage);
	}
	if (const void* papyrus = queryInterface(2))
	{
		g_report.papyrusRegistered = Field<bool (*)(bool (*)(void*))>(papyrus, 0x08)(&OnPapyrus);
	}
	return TEST_PLUGIN_LOAD;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
	return !(TEST_PLUGIN_FAIL_INIT && reason == DLL_PROCESS_ATTACH);
}
