/*
 * Implements the host functions and data that plug-ins reach by numeric ID. Table() ties each ID
 * to the address of a function or variable; Items() and FindItem() expose those rows. The host
 * functions start with NoteCall, which counts the call in a parallel array and prints it while
 * tracing, and then do the work here or hand it to the console, frames, pool or vm code. The heap
 * functions also share a set of live blocks that decides what may be freed. Address swaps for
 * 25983 have to come before the table's addresses are handed out.
 */
#include "HostItems.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Actors.h"
#include "FaceFrames.h"
#include "HostConsole.h"
#include "Output.h"
#include "PatchSites.h"
#include "ScriptVM.h"
#include "StringPool.h"

namespace sim::host
{
	// Evaluated during static initialization, so the roster has to hold an actor by then; front()
	// has no meaning on an empty one.
	Actor* g_player = Actors().front(); // the roster's first actor is the player
	std::uint32_t g_selectedReferenceHandle = 0;
	// The object and the pointer to it are separate, so its counts stay reachable while
	// g_consoleObject is null.
	ConsoleObject g_consoleObjectStorage = {};
	ConsoleObject* g_consoleObject = &g_consoleObjectStorage;
	void* g_scriptRuntimeHolder = nullptr;
	HeapManager g_heapManager{};

	namespace
	{
		// Sizes both the table and the call counters. Raise it with each new row: too many rows
		// fail to compile, but too few leave zero-filled rows with ID 0.
		constexpr std::size_t kItemCount = 27;
		std::atomic<bool> g_trace{false};
		std::atomic<bool> g_heapFailing{false};

		template <typename T> std::uintptr_t AddressOf(T* item)
		{
			return reinterpret_cast<std::uintptr_t>(item);
		}

		// Built on the first call, which the language makes thread-safe, so code running during
		// static initialization can use it too. The reference is mutable because the
		// UseUnhookableFaceUpdate and UseHeldFaceUpdate switches rewrite an address. Data rows
		// hold the address of the variable itself: a reader of 517014 gets &g_player and must
		// dereference once to reach the Actor pointer.
		std::array<HostItem, kItemCount>& Table()
		{
			static std::array<HostItem, kItemCount> table = {{
			    {11045, "heap manager singleton", ItemKind::Function, AddressOf(&HeapManagerSingleton)},
			    {21425, "command parameter parser", ItemKind::Function, AddressOf(&ParseCommandParameters)},
			    {22542, "face console command handler", ItemKind::Function, AddressOf(&FaceConsoleCommand)},
			    {25961, "face update step (phonemes)", ItemKind::Function, AddressOf(&UpdatePhonemeStep)},
			    {25962, "face update step (modifiers)", ItemKind::Function, AddressOf(&UpdateModifierStep)},
			    {25963, "final face update step", ItemKind::Function, AddressOf(&FinishFaceUpdate)},
			    {25977, "face reset", ItemKind::Function, AddressOf(&ResetFace)},
			    {25979, "patch site", ItemKind::Function, AddressOf(&sim_PatchSite25979)},
			    {25983, "per-face animation update", ItemKind::Function, AddressOf(&UpdateFaceAnimation)},
			    {26407, "patch site", ItemKind::Function, AddressOf(&sim_PatchSite26407)},
			    {26417, "patch site", ItemKind::Function, AddressOf(&sim_PatchSite26417)},
			    {50180, "console print", ItemKind::Function, AddressOf(&ConsolePrint)},
			    {66859, "heap allocate", ItemKind::Function, AddressOf(&HeapAllocate)},
			    {66861, "heap free", ItemKind::Function, AddressOf(&HeapFree)},
			    {67819, "string pool intern", ItemKind::Function, AddressOf(&ConstructFixedString)},
			    {67847, "string pool release", ItemKind::Function, AddressOf(&ReleaseFixedString)},
			    {97463, "script object handle", ItemKind::Function, AddressOf(&ScriptObjectGetHandle)},
			    {97468, "script object reference", ItemKind::Function, AddressOf(&ScriptObjectIncRef)},
			    {97469, "script object release", ItemKind::Function, AddressOf(&ScriptObjectDecRef)},
			    {97746, "stack frame variable", ItemKind::Function, AddressOf(&StackFrameVariable)},
			    {97923, "native function call", ItemKind::Function, AddressOf(&NativeFunctionCall)},
			    {507488, "host settings block", ItemKind::Data, AddressOf(&g_settingsBlock)},
			    {514110, "heap manager", ItemKind::Data, AddressOf(&g_heapManager)},
			    {514315, "script runtime holder", ItemKind::Data, AddressOf(&g_scriptRuntimeHolder)},
			    {515064, "console object", ItemKind::Data, AddressOf(&g_consoleObject)},
			    {517014, "player", ItemKind::Data, AddressOf(&g_player)},
			    {519394, "console's selected reference handle", ItemKind::Data,
			     AddressOf(&g_selectedReferenceHandle)},
			}};
			return table;
		}

		// Slot i counts row i of Table(): 21425 is the second row, so its calls are in slot 1.
		std::array<std::atomic<std::uint32_t>, kItemCount> g_callCounts{};

		// The blocks allocate gave that free has not taken back.
		std::mutex g_liveBlocksMutex;
		std::unordered_set<const void*> g_liveBlocks;

		// Passing a null pointer to %s is undefined, so traced strings go through here first.
		const char* TextOrNull(const char* text)
		{
			return text == nullptr ? "null" : text;
		}

		// Counts a call of the host function `id` and, when tracing, prints what it was called with.
		[[gnu::format(gnu_printf, 2, 3)]] void NoteCall(std::uint64_t id, const char* argumentFormat, ...)
		{
			const auto& table = Table();
			// The ID must have a row: the position found is used as an index without a check for
			// end().
			const auto it = std::ranges::find(table, id, &HostItem::id);
			++g_callCounts[static_cast<std::size_t>(it - table.begin())];
			// Counting comes before this test, so CallCount is right whether or not tracing is on.
			if (!g_trace.load())
			{
				return;
			}
			// Longer argument text is cut to 255 characters plus the terminator. A traced
			// 300-character string shows its opening quote and its first 254 characters, without
			// the closing quote.
			char arguments[256];
			va_list args;
			va_start(args, argumentFormat);
			std::vsnprintf(arguments, sizeof(arguments), argumentFormat, args);
			va_end(args);
			PrintLine("host: %llu %s(%s)", static_cast<unsigned long long>(id), it->name, arguments);
		}

		// Only `count` elements are written, so a set with no storage and a count of 0 is left
		// without touching `weights`.
		void ZeroWeights(WeightSet& set)
		{
			std::fill_n(set.weights, set.count, 0.0f);
			set.applied = 0;
		}
	} // namespace

	void NoteCallOfPatchSite(std::uint64_t id)
	{
		NoteCall(id, "placeholder");
	}

	std::span<const HostItem> Items()
	{
		// The span views the live table rather than a snapshot, so a later address swap shows
		// through it.
		return Table();
	}

	const HostItem* FindItem(std::uint64_t id)
	{
		const auto& table = Table();
		const auto it = std::ranges::find(table, id, &HostItem::id);
		// The pointer stays valid for the life of the table, which is a fixed-size array that
		// never moves its rows.
		return it == table.end() ? nullptr : &*it;
	}

	std::uint32_t CallCount(std::uint64_t id)
	{
		const HostItem* item = FindItem(id);
		// FindItem returns a pointer into the table, so subtracting the table's start gives the
		// row index that the counters share.
		return item == nullptr ? 0 : g_callCounts[static_cast<std::size_t>(item - Table().data())].load();
	}

	void SetTrace(bool on)
	{
		g_trace = on;
	}

	void SetHeapFailing(bool on)
	{
		g_heapFailing = on;
	}

	// noinline and used, here and on the other host functions, keep a real body at the address the
	// table gives. Were a call inlined, a hook placed on the function's entry would not see it.
	__attribute__((noinline, used)) bool FaceConsoleCommand(const void* parameters, const char* commandData,
	                                                        Actor* target, void* containingObject,
	                                                        void* script, void* locals, double* result,
	                                                        std::uint32_t* cursor)
	{
		NoteCall(22542, "target %s", target == nullptr ? "none" : target->name().c_str());
		return console::RunHostFaceCommand(parameters, commandData, target, containingObject, script, locals,
		                                   result, cursor);
	}

	__attribute__((noinline, used)) bool UpdateFaceAnimation(FaceAnimationState* record, float dt)
	{
		NoteCall(25983, "%s, %s", FaceOwnerName(record), FormatFloat(dt).c_str());
		return false;
	}

	__attribute__((noinline, used)) void UpdateModifierStep(FaceAnimationState* record, float dt)
	{
		NoteCall(25962, "%s, %s", FaceOwnerName(record), FormatFloat(dt).c_str());
		frames::ModifierStep(record, dt);
	}

	__attribute__((noinline, used)) void UpdatePhonemeStep(FaceAnimationState* record, float dt)
	{
		NoteCall(25961, "%s, %s", FaceOwnerName(record), FormatFloat(dt).c_str());
		frames::PhonemeStep(record, dt);
	}

	__attribute__((noinline, used)) void FinishFaceUpdate(FaceAnimationState* record)
	{
		NoteCall(25963, "%s", FaceOwnerName(record));
		frames::FinalStep(record);
	}

	// Changes only the address in the table. A direct C++ call of UpdateFaceAnimation still
	// reaches that function, and anyone who read the address earlier keeps the old one.
	void UseUnhookableFaceUpdate()
	{
		auto& table = Table();
		const auto item = std::ranges::find(table, 25983u, &HostItem::id);
		item->address = AddressOf(&sim_UnhookableFaceUpdate);
	}

	// Writes the same row as UseUnhookableFaceUpdate, so whichever of the two runs last decides
	// the address.
	void UseHeldFaceUpdate()
	{
		auto& table = Table();
		const auto item = std::ranges::find(table, 25983u, &HostItem::id);
		item->address = AddressOf(&sim_HeldFaceUpdate);
	}

	__attribute__((noinline, used)) void ResetFace(FaceAnimationState* record, float value, bool flag1,
	                                               bool flag2, bool flag3, bool flag4)
	{
		NoteCall(25977, "%s, %s, %d, %d, %d, %d", FaceOwnerName(record), FormatFloat(value).c_str(), flag1,
		         flag2, flag3, flag4);
		// The call has been counted by now, but resetCount and the stored arguments change only
		// when there is a record.
		if (record == nullptr)
		{
			PrintLine("host: face reset called without a record; nothing reset");
			return;
		}
		++record->resetCount;
		// The lock is checked, not taken: a reset without it is counted and still carried out.
		if (!record->lock.HeldByCurrentThread())
		{
			++record->resetsWithoutLock;
		}
		// The value and flags are only recorded for later inspection; none of them alters what is
		// zeroed below.
		record->lastResetValue = value;
		record->lastResetFlags[0] = flag1;
		record->lastResetFlags[1] = flag2;
		record->lastResetFlags[2] = flag3;
		record->lastResetFlags[3] = flag4;

		// Three overrides and three outputs are cleared. The source sets, the pass-through sets
		// and unusedSet keep their weights.
		ZeroWeights(record->expressionOverride);
		ZeroWeights(record->modifierOverride);
		ZeroWeights(record->phonemeOverride);
		ZeroWeights(record->expressionOutput);
		ZeroWeights(record->modifierOutput);
		ZeroWeights(record->phonemeOutput);
		record->blinkState = 0;
		record->blinkTimer = 0.0f;
	}

	__attribute__((noinline, used)) bool ParseCommandParameters(const void* parameters,
	                                                            const char* commandData,
	                                                            std::uint32_t* cursor, Actor* target, void*,
	                                                            void*, void* locals, ...)
	{
		NoteCall(21425, "target %s", target == nullptr ? "none" : target->name().c_str());
		// The output pointers begin after `locals`, the last named parameter. The parser takes
		// them as a va_list, which has to be ended here, in the function that started it.
		va_list outputs;
		va_start(outputs, locals);
		const bool parsed = console::ParseWithHostParser(parameters, commandData, cursor, outputs);
		va_end(outputs);
		return parsed;
	}

	__attribute__((noinline, used)) void ConsolePrint(ConsoleObject* console, const char* format,
	                                                  va_list args)
	{
		NoteCall(50180, "%s", format == nullptr ? "no format" : "format");
		// The null test is needed as well: when the console has been switched to null, a null
		// argument equals g_consoleObject and would pass the first test. The miss is counted in
		// the storage object because either pointer may be null.
		if (console != g_consoleObject || console == nullptr)
		{
			++g_consoleObjectStorage.wrongReceiverCalls;
			PrintLine(
			    "host: console print called with a console object that is not the console; not printed");
			return;
		}
		if (format == nullptr)
		{
			PrintLine("host: console print called without a format; not printed");
			return;
		}
		// The text is formatted twice, once to measure and once to write. A va_list is used up by
		// one pass, so the measuring pass works on a copy.
		va_list copy;
		va_copy(copy, args);
		const int length = std::vsnprintf(nullptr, 0, format, copy);
		va_end(copy);
		if (length < 0)
		{
			PrintLine("host: console print could not format \"%s\"", format);
			return;
		}
		// `length` leaves out the terminator. The string keeps room for one past its size, hence
		// size() + 1 in the second pass.
		std::string text(static_cast<std::size_t>(length), '\0');
		std::vsnprintf(text.data(), text.size() + 1, format, args);

		// One "console: " line per line of text; a trailing line break only ends the last line.
		std::string_view rest = text;
		if (!rest.empty() && rest.back() == '\n')
		{
			rest.remove_suffix(1);
		}
		// "a\n\nb\n" has lost its last break by now and gives three lines, "a", an empty one and
		// "b", adding 3 to linesPrinted. Empty text still prints and counts one empty line.
		for (;;)
		{
			const std::size_t end = rest.find('\n');
			const std::string_view line = rest.substr(0, end);
			// The view is not null-terminated at the line's end, so the length is passed along
			// with the pointer.
			PrintLine("console: %.*s", static_cast<int>(line.size()), line.data());
			++console->linesPrinted;
			if (end == std::string_view::npos)
			{
				break;
			}
			rest.remove_prefix(end + 1);
		}
	}

	Actor* SelectedReference()
	{
		// Looked up on each call, so a handle written straight into the variable takes effect
		// without SelectReference.
		return g_selectedReferenceHandle == 0 ? nullptr : FindActorByFormId(g_selectedReferenceHandle);
	}

	void SelectReference(Actor* actor)
	{
		g_selectedReferenceHandle = actor == nullptr ? 0 : actor->formId();
	}

	// False for null, which is never put in the set, and for a pointer into the middle of a block,
	// as only start addresses are kept.
	bool IsLiveBlock(const void* block)
	{
		const std::lock_guard lock(g_liveBlocksMutex);
		return g_liveBlocks.contains(block);
	}

	__attribute__((noinline, used)) HeapManager* HeapManagerSingleton()
	{
		NoteCall(11045, "%s", "");
		return &g_heapManager;
	}

	// A size of 0 becomes 1 byte, and alignments below 16 are raised: 0 or 8 gives 16, while 32
	// stays 32. `aligned` is only traced. The alignment should be a power of two, as
	// _aligned_malloc requires.
	__attribute__((noinline, used)) void* HeapAllocate(HeapManager* manager, std::size_t size,
	                                                   std::int32_t alignment, bool aligned)
	{
		NoteCall(66859, "%zu bytes, alignment %d, %d", size, alignment, aligned);
		// Counted on the host's own manager, since the one passed in may be null or point to
		// something else.
		if (manager != &g_heapManager)
		{
			++g_heapManager.wrongManagerCalls;
			PrintLine("host: heap allocate called with a manager that is not the host's; no memory given");
			return nullptr;
		}
		if (g_heapFailing)
		{
			++manager->refusedAllocations;
			PrintLine("host: heap allocate refused (heap fail on); no memory given");
			return nullptr;
		}
		// Every block is aligned, so free needs no bookkeeping of how it was made.
		void* block = _aligned_malloc(size == 0 ? 1 : size,
		                              std::max<std::size_t>(static_cast<std::size_t>(alignment), 16));
		if (block != nullptr)
		{
			{
				// The block enters the set before the caller sees it, so a matching free always
				// finds it. The lock covers only the set; the counters are atomic.
				const std::lock_guard lock(g_liveBlocksMutex);
				g_liveBlocks.insert(block);
			}
			++manager->allocations;
			++manager->liveBlocks;
		}
		return block;
	}

	__attribute__((noinline, used)) void HeapFree(HeapManager* manager, void* block, bool aligned)
	{
		NoteCall(66861, "%s, %d", block == nullptr ? "null" : "block", aligned);
		if (manager != &g_heapManager)
		{
			++g_heapManager.wrongManagerCalls;
			PrintLine("host: heap free called with a manager that is not the host's; block kept");
			return;
		}
		// Freeing null does nothing and changes none of the manager's counts.
		if (block == nullptr)
		{
			return;
		}
		{
			const std::lock_guard lock(g_liveBlocksMutex);
			// Lookup and removal are one step under the lock, so if two threads free the same
			// block, just one goes on to release it.
			if (g_liveBlocks.erase(block) == 0)
			{
				++manager->unknownBlockFrees;
				PrintLine("host: heap free called with a block that allocate never gave (or gave back "
				          "already); block kept");
				return;
			}
		}
		// Must follow the erase. If the memory were released first, another thread could be given
		// the same address and register it, and this erase would then drop that thread's live
		// block.
		_aligned_free(block);
		++manager->frees;
		--manager->liveBlocks;
	}

	// Null text stores null and interns nothing. `self` is written without a check, so it must
	// point to a valid slot; it is returned as a constructor would return its object.
	__attribute__((noinline, used)) const char** ConstructFixedString(const char** self, const char* text)
	{
		NoteCall(67819, "\"%s\"", TextOrNull(text));
		*self = text == nullptr ? nullptr : pool::Intern(text);
		return self;
	}

	__attribute__((noinline, used)) void ReleaseFixedString(const char** data)
	{
		// Traced before the release, because the text may be gone once the reference is dropped.
		NoteCall(67847, "\"%s\"", TextOrNull(data == nullptr ? nullptr : *data));
		if (data != nullptr)
		{
			pool::Release(*data);
		}
	}

	__attribute__((noinline, used)) std::uint64_t ScriptObjectGetHandle(const vm::ScriptObject* object)
	{
		// A null object is traced as "null" and still passed on. One that is not null must have an
		// actor, since its name is read here even when tracing is off.
		NoteCall(97463, "%s", object == nullptr ? "null" : object->actor->name().c_str());
		return vm::ObjectHandle(object);
	}

	__attribute__((noinline, used)) void ScriptObjectIncRef(vm::ScriptObject* object)
	{
		NoteCall(97468, "%s", object == nullptr ? "null" : object->actor->name().c_str());
		vm::ObjectIncRef(object);
	}

	__attribute__((noinline, used)) void ScriptObjectDecRef(vm::ScriptObject* object)
	{
		// Reads the object before giving up the reference, after which the caller can no longer
		// count on it.
		NoteCall(97469, "%s", object == nullptr ? "null" : object->actor->name().c_str());
		vm::ObjectDecRef(object);
	}

	__attribute__((noinline, used)) vm::Variable*
	StackFrameVariable(vm::Stack* stack, const vm::StackFrame* frame, std::uint32_t index, std::uint32_t page)
	{
		NoteCall(97746, "index %u, page %u", index, page);
		// Gives the address of the frame's variable itself, so what the caller writes through it
		// lands in the frame.
		return &vm::FrameVariable(stack, frame, index, page);
	}

	__attribute__((noinline, used)) std::uint32_t
	NativeFunctionCall(void* function, const vm::Stack* const* stack, void* logger, void* vm, bool arg)
	{
		// Both pointer levels are tested for the trace alone, which shows 0 when there is no
		// stack; the arguments go on to CallNative unchanged.
		NoteCall(97923, "stack %u", stack == nullptr || *stack == nullptr ? 0u : (*stack)->stackId);
		return vm::CallNative(function, stack, logger, vm, arg);
	}
} // namespace sim::host
