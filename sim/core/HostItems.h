#pragma once

// The host items that the plug-in finds through the ID database: real functions and real objects
// inside the simulator's module. docs/host-abi.md says what each does here.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>

#include "HostRecords.h"
#include "HostSettings.h"

namespace sim
{
	class Actor;
}

namespace sim::vm
{
	struct ScriptObject;
	struct Stack;
	struct StackFrame;
	struct Variable;
} // namespace sim::vm

namespace sim::host
{
	enum class ItemKind
	{
		Function,
		Data,
	};

	struct HostItem
	{
		std::uint64_t id;
		const char* name;
		ItemKind kind;
		std::uintptr_t address;
	};

	// Every host item, in rising ID order.
	std::span<const HostItem> Items();

	// The item with this ID, or null.
	const HostItem* FindItem(std::uint64_t id);

	// How often the host function with this ID was called (0 for data and unknown IDs).
	std::uint32_t CallCount(std::uint64_t id);

	// Points 25983 at a variant whose first instruction (jrcxz) no hook engine can move, so that
	// the plug-in's hook must be refused. Before the database is written.
	void UseUnhookableFaceUpdate();

	// Points 25983 at a variant whose entry another plug-in's hot-patch hook holds: a 2-byte jump
	// back to a 5-byte jump before the function, to that plug-in's detour. No room is left for a
	// second hook's jump, so the plug-in's hook must be refused. Before the database is written.
	void UseHeldFaceUpdate();

	// While on, allocate (66859) gives null, so that a plug-in's out-of-memory path runs.
	void SetHeapFailing(bool on);

	// When on, every host function prints one line per call.
	void SetTrace(bool on);

	// Counts a call of a patch site (sim/core/PatchSites.h), which cannot count itself.
	void NoteCallOfPatchSite(std::uint64_t id);

	// --- data ---

	// The console the host prints to; console print checks that it is called with this one. The
	// console object (515064) may be switched to null (HostConsole.h).
	struct ConsoleObject
	{
		std::uint32_t linesPrinted;
		std::uint32_t wrongReceiverCalls;
	};

	// The host heap: the manager (514110) that 11045 gives and allocate and free take, with the
	// simulator's counts. Plug-ins never look inside it.
	struct HeapManager
	{
		std::atomic<std::uint64_t> allocations;
		std::atomic<std::uint64_t> frees;
		std::atomic<std::uint64_t> liveBlocks;
		std::atomic<std::uint64_t> wrongManagerCalls;
		std::atomic<std::uint64_t> refusedAllocations; // while allocations fail (SetHeapFailing)
		std::atomic<std::uint64_t> unknownBlockFrees;  // free of a block allocate never gave
	};

	// The console's selection: the actor whose handle 519394 holds, or null; setting it writes the
	// actor's handle (0 for null).
	Actor* SelectedReference();
	void SelectReference(Actor* actor);

	// True while `block` is a block that allocate gave and free has not taken back.
	bool IsLiveBlock(const void* block);

	// g_settingsBlock (507488): HostSettings.h
	extern Actor* g_player; // 517014: the PlayerCharacter singleton, the player from the start
	// 519394: the console's selected reference as a reference handle, not a pointer. Here an actor's
	// handle is its form ID; 0 when nothing is selected.
	extern std::uint32_t g_selectedReferenceHandle;
	extern ConsoleObject g_consoleObjectStorage;
	extern ConsoleObject* g_consoleObject; // 515064
	extern void* g_scriptRuntimeHolder;    // 514315
	extern HeapManager g_heapManager;      // 514110, what 11045 gives

	// --- functions ---

	// 22542: the host's own face console command handler: notes what a plug-in handing a line on to it
	// got wrong, parses the line with 21425 and does the host's own sub-commands (HostConsole.h).
	bool FaceConsoleCommand(const void* parameters, const char* commandData, Actor* target,
	                        void* containingObject, void* script, void* locals, double* result,
	                        std::uint32_t* cursor);
	// 25983: the host's own per-face animation update (placeholder: counts, returns false).
	bool UpdateFaceAnimation(FaceAnimationState* record, float dt);
	// 25962: face update step that supplies the modifier source.
	void UpdateModifierStep(FaceAnimationState* record, float dt);
	// 25961: face update step that supplies the phoneme source.
	void UpdatePhonemeStep(FaceAnimationState* record, float dt);
	// 25963: the final face update step.
	void FinishFaceUpdate(FaceAnimationState* record);
	// 25977: zeroes the override and output sets and the blink state; counts resets, and those
	// made while the calling thread does not hold the record's lock.
	void ResetFace(FaceAnimationState* record, float value, bool flag1, bool flag2, bool flag3, bool flag4);
	// 21425: the console's parameter parser; the variadic arguments are the output pointers, one per
	// parameter (sim/console/ConsoleLine.h, ParseParameters).
	bool ParseCommandParameters(const void* parameters, const char* commandData, std::uint32_t* cursor,
	                            Actor* target, void* containingObject, void* script, void* locals, ...);
	// 50180: prints formatted text to the console, which is standard output here.
	void ConsolePrint(ConsoleObject* console, const char* format, va_list args);
	// 11045: the heap manager's singleton; 66859 and 66861: the host heap.
	HeapManager* HeapManagerSingleton();
	void* HeapAllocate(HeapManager* manager, std::size_t size, std::int32_t alignment, bool aligned);
	void HeapFree(HeapManager* manager, void* block, bool aligned);
	// 67819: BSFixedString's constructor, interning `text` into `*self`; 67847: the pool entry's
	// release, which drops `*data`'s reference and nulls it (StringPool.h).
	const char** ConstructFixedString(const char** self, const char* text);
	void ReleaseFixedString(const char** data);
	// 97463, 97468, 97469: a script object's GetHandle, IncRef and DecRef (ScriptVM.h).
	std::uint64_t ScriptObjectGetHandle(const vm::ScriptObject* object);
	void ScriptObjectIncRef(vm::ScriptObject* object);
	void ScriptObjectDecRef(vm::ScriptObject* object);
	// 97746: Stack::GetStackFrameVariable; 97923: NativeFunctionBase::Call (ScriptVM.h).
	vm::Variable* StackFrameVariable(vm::Stack* stack, const vm::StackFrame* frame, std::uint32_t index,
	                                 std::uint32_t page);
	std::uint32_t NativeFunctionCall(void* function, const vm::Stack* const* stack, void* logger, void* vm,
	                                 bool arg);
} // namespace sim::host
