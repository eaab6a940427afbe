/*
 * Builds the VM and handle-policy objects that plug-ins call through slot tables, and keeps the
 * list of natives those plug-ins register. Each table starts out filled with functions that end
 * the process, and the offered slots are then written over them. A slot call lands in a plain
 * function, which follows the object's host link where it needs the VirtualMachine. Bind reads a
 * native through its own slots, CallNative later runs it on a stack, and Release gives the natives
 * back. Natives, script objects and the actor type carry reference counts that plug-ins change
 * too, so these are accessed atomically, and two snapshots of them show what a call leaked or
 * dropped too often.
 */
#include "ScriptVM.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Actors.h"
#include "CrashGuard.h"
#include "HostItems.h"
#include "Output.h"
#include "ScriptDeclarations.h"
#include "ScriptInterpreter.h"
#include "StringPool.h"

namespace sim::vm
{
	namespace
	{
		std::atomic<bool> g_trace{false};
		// Set by CreateScriptVM and not reset afterwards. CheckNativeSlot uses it to look up a
		// native's name for its message.
		VirtualMachine* g_scriptVm = nullptr;

		[[noreturn]] void Fault(const std::string& what)
		{
			// Flushed before the message goes out so that buffered output appears ahead of it;
			// abort does not promise to flush the streams.
			std::fflush(stdout);
			std::fprintf(stderr, "SkyrimSE: %s\n", what.c_str());
			std::fflush(stderr);
			std::abort();
		}

		// Every slot the host does not offer ends the process naming it, so a wrong slot number shows
		// at once instead of running the wrong code.
		enum TableKind
		{
			kVmTable,
			kPolicyTable,
			kLoggerTable,
		};
		// Indexed by TableKind, so the order here must match the enumerators.
		constexpr const char* kTableNames[] = {"VirtualMachine", "IObjectHandlePolicy", "ErrorLogger"};

		// A plug-in calls a slot by position and passes nothing that names it, so every table and
		// slot pair needs a function of its own with both numbers compiled in.
		template <int Kind, std::size_t Slot> void Unoffered()
		{
			UnofferedSlot(kTableNames[Kind], Slot);
		}

		// Expands to one Unoffered instance per index: Slots 0 to 0x35 give the VM's 0x36 entries.
		// An offered slot must be written over its entry afterwards.
		template <int Kind, std::size_t... Slots>
		std::array<AnySlot, sizeof...(Slots)> UnofferedTable(std::index_sequence<Slots...>)
		{
			return {&Unoffered<Kind, Slots>...};
		}

		// The cast only makes the signatures uniform for storage. The caller has to cast the entry
		// back to the function's real type before calling it, as NativeSlotOf does for natives.
		template <typename Function> AnySlot AsSlot(Function function)
		{
			return reinterpret_cast<AnySlot>(function);
		}

		std::string TypeIdText(std::uint32_t typeId)
		{
			return std::to_string(typeId);
		}

		const char* ActorNameOrNull(const Actor* actor)
		{
			return actor == nullptr ? "null" : actor->name().c_str();
		}

		// --- the VM's slots ---

		bool VmGetScriptObjectType(GameVirtualMachine* self, std::uint32_t typeId, ObjectTypeInfo** out)
		{
			if (out == nullptr)
			{
				Fault("VirtualMachine slot 0x0A (GetScriptObjectType) was called without its out pointer");
			}
			// `*out` is passed on by reference, so the pointer the caller already holds there is
			// read as well as replaced. It must be null or a valid counted pointer beforehand.
			return self->host->GetScriptObjectType(typeId, *out);
		}

		bool VmBindNativeMethod(GameVirtualMachine* self, void* function)
		{
			return self->host->Bind(function);
		}

		GameHandlePolicy* VmGetObjectHandlePolicy(GameVirtualMachine* self)
		{
			if (g_trace)
			{
				PrintLine("vm: slot 0x2D GetObjectHandlePolicy()");
			}
			return self->host->HandlePolicy();
		}

		const AnySlot* VmTable()
		{
			// A function-local static is built once, on first use, and stays at one address until
			// the process ends, so objects can keep the raw pointer that data() gives.
			static const auto table = []
			{
				auto slots = UnofferedTable<kVmTable>(std::make_index_sequence<kVmSlotCount>());
				slots[kSlotGetScriptObjectType] = AsSlot(&VmGetScriptObjectType);
				slots[kSlotBindNativeMethod] = AsSlot(&VmBindNativeMethod);
				slots[kSlotGetObjectHandlePolicy] = AsSlot(&VmGetObjectHandlePolicy);
				return slots;
			}();
			return table.data();
		}

		// --- the handle policy's slots ---

		bool PolicyHandleIsType(const GameHandlePolicy*, std::uint32_t typeId, std::uint64_t handle)
		{
			// Availability plays no part here. For an actor that exists but is unavailable, this
			// slot says true, IsHandleObjectAvailable says false and GetObjectForHandle gives
			// null.
			const bool is = typeId == kActorTypeId && ActorOfHandle(handle) != nullptr;
			if (g_trace)
			{
				PrintLine("vm: handle policy slot 0x01 HandleIsType(%u, 0x%016llX) = %s", typeId,
				          static_cast<unsigned long long>(handle), is ? "true" : "false");
			}
			return is;
		}

		bool PolicyIsHandleObjectAvailable(const GameHandlePolicy*, std::uint64_t handle)
		{
			const Actor* actor = ActorOfHandle(handle);
			const bool available = actor != nullptr && actor->available();
			if (g_trace)
			{
				PrintLine("vm: handle policy slot 0x02 IsHandleObjectAvailable(0x%016llX) = %s",
				          static_cast<unsigned long long>(handle), available ? "true" : "false");
			}
			return available;
		}

		void* PolicyGetObjectForHandle(const GameHandlePolicy*, std::uint32_t typeId, std::uint64_t handle)
		{
			// A type id other than the actors' gives null without the handle being looked up.
			Actor* actor = typeId == kActorTypeId ? ActorOfHandle(handle) : nullptr;
			if (actor != nullptr && !actor->available())
			{
				actor = nullptr;
			}
			if (g_trace)
			{
				PrintLine("vm: handle policy slot 0x08 GetObjectForHandle(%u, 0x%016llX) = %s", typeId,
				          static_cast<unsigned long long>(handle), ActorNameOrNull(actor));
			}
			return actor;
		}

		const AnySlot* PolicyTable()
		{
			static const auto table = []
			{
				auto slots = UnofferedTable<kPolicyTable>(std::make_index_sequence<kPolicySlotCount>());
				slots[kSlotHandleIsType] = AsSlot(&PolicyHandleIsType);
				slots[kSlotIsHandleObjectAvailable] = AsSlot(&PolicyIsHandleObjectAvailable);
				slots[kSlotGetObjectForHandle] = AsSlot(&PolicyGetObjectForHandle);
				return slots;
			}();
			return table.data();
		}

		// --- a native's count and texts ---

		std::atomic_ref<std::uint32_t> NativeCount(void* native)
		{
			return std::atomic_ref<std::uint32_t>(
			    *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(native) + kNativeCountOffset));
		}

		std::string TextOfSlot(void* native, std::size_t slot)
		{
			using GetText = const char* const* (*)(void*);
			// The slot answers with the address of a text pointer, not with the text, so there are
			// two levels that can be null; either one gives an empty string. The text is copied,
			// which lets a Binding keep its names after the native is gone.
			const char* const* field = NativeSlotOf<GetText>(native, slot)(native);
			return field == nullptr || *field == nullptr ? std::string() : std::string(*field);
		}

		std::string Plural(std::uint64_t count, const char* one, const char* many)
		{
			return std::to_string(count) + " " + (count == 1 ? one : many);
		}

		// One change of a count as a phrase: "left 1 reference on WHAT", "released 2 references too
		// many on WHAT".
		void NoteChange(std::vector<std::string>& changes, std::int64_t delta, const std::string& what)
		{
			if (delta > 0)
			{
				changes.push_back("left " +
				                  Plural(static_cast<std::uint64_t>(delta), "reference", "references") +
				                  " on " + what);
			}
			else if (delta < 0)
			{
				changes.push_back("released " +
				                  Plural(static_cast<std::uint64_t>(-delta), "reference", "references") +
				                  " too many on " + what);
			}
		}
	} // namespace

	void CheckNativeSlot(const void* native, std::size_t slot)
	{
		// NativeSlotOf comes through here on every slot call, so the search for a name is skipped
		// while no module has been unloaded.
		if (!crash::AnyUnloadedModule())
		{
			return;
		}
		std::string shown = "a native";
		if (g_scriptVm != nullptr)
		{
			for (const Binding& binding : g_scriptVm->Bindings())
			{
				// Only the pointer is compared; the native's memory is not read, as its module may
				// be gone. A native still inside Bind is not in the list yet and is shown as "a
				// native".
				if (binding.function == native)
				{
					shown = "the native " + binding.className + "." + binding.name;
				}
			}
		}
		char slotText[32];
		std::snprintf(slotText, sizeof(slotText), "'s slot 0x%02zX", slot);
		crash::CheckTableSlot(native, slot, shown + slotText);
	}

	void UnofferedSlot(const char* object, std::size_t slot)
	{
		char text[160];
		std::snprintf(text, sizeof(text), "%s slot 0x%02zX was called; the host never offers it", object,
		              slot);
		Fault(text);
	}

	void TakeNativeReference(void* native)
	{
		NativeCount(native).fetch_add(1);
	}

	bool DropNativeReference(void* native)
	{
		// fetch_sub answers with the value before the subtraction, so 1 means this was the last
		// reference. Since that is one atomic step, only one of several racing callers sees the 1
		// and destroys the native. After a true answer the pointer must not be used again.
		if (NativeCount(native).fetch_sub(1) != 1)
		{
			return false;
		}
		using Destroy = void* (*)(void*, std::uint32_t);
		NativeSlotOf<Destroy>(native, NativeSlot::kDestroy)(native, 1);
		return true;
	}

	// Both game objects store `this`, so the VM must stay at one address for as long as plug-ins
	// hold them. The count of 1 in `_game` is the reference of the runtime's pointer, and the 1 in
	// `_actorType` is the VM's own.
	VirtualMachine::VirtualMachine(bool withActorType)
	    : _game{VmTable(), 1, 0, this}, _policy{PolicyTable(), this}, _actorType{1, kActorTypeId, "Actor"},
	      _hasActorType(withActorType)
	{
		// Script objects are made just for the actors that Actors() yields at this moment, so the
		// actors have to exist before the VM does.
		for (Actor* actor : Actors())
		{
			auto object = std::make_unique<ScriptObject>();
			// This is the host's own reference. ObjectDecRef refuses to take the count below it,
			// and the memory belongs to `_objects`, not to the count.
			object->refCountAndLock = 1;
			object->handle = HandleOf(*actor);
			object->actor = actor;
			_objects.push_back(std::move(object));
		}
	}

	VirtualMachine::~VirtualMachine()
	{
		// After Release the list is empty, so no native is dropped twice.
		for (const Binding& binding : _bindings)
		{
			DropNativeReference(binding.function);
		}
	}

	bool VirtualMachine::Bind(void* function)
	{
		if (function == nullptr)
		{
			PrintLine("vm: BindNativeMethod called without a function; refused");
			return false;
		}
		// Taken before any slot is read, so the VM holds the native while reading it. Each refusal
		// below must give this reference back; for a native that arrives with a count of 0, that
		// drop destroys it.
		TakeNativeReference(function);
		Binding binding{function,
		                TextOfSlot(function, NativeSlot::kGetObjectTypeName),
		                TextOfSlot(function, NativeSlot::kGetName),
		                TextOfSlot(function, NativeSlot::kGetStateName),
		                {},
		                {},
		                TypeCode::kNone,
		                false};
		const std::string shown = binding.className + "." + binding.name;
		if (g_trace)
		{
			PrintLine("vm: slot 0x18 BindNativeMethod(%s)", shown.c_str());
		}

		// MSVC returns a class by value through a hidden pointer and answers with that pointer; the
		// game reads the type through the answer.
		using GetReturnType = TypeInfo* (*)(void*, TypeInfo*);
		TypeInfo result = TypeCode::kNone;
		// Passing `&result` as the second argument spells out the hidden return pointer by hand,
		// and the comparison checks that the slot answers with that same address.
		if (NativeSlotOf<GetReturnType>(function, NativeSlot::kGetReturnType)(function, &result) != &result)
		{
			Fault("vm: " + shown +
			      ": slot 0x04 (GetReturnType) did not answer with its result pointer; the game reads the "
			      "type through the answer");
		}
		binding.returnType = result;

		using GetParamCount = std::uint32_t (*)(void*);
		using GetParam = void (*)(void*, std::uint32_t, const char**, TypeInfo*);
		const std::uint32_t count =
		    NativeSlotOf<GetParamCount>(function, NativeSlot::kGetParamCount)(function);
		for (std::uint32_t i = 0; i < count; ++i)
		{
			// Both start at a defined value, so a slot that fills in neither leaves an empty name
			// and the type None.
			const char* name = nullptr;
			TypeInfo type = TypeCode::kNone;
			NativeSlotOf<GetParam>(function, NativeSlot::kGetParam)(function, i, &name, &type);
			// The name is copied before the reference on it is released; the pointer is not used
			// after that.
			binding.paramNames.emplace_back(name == nullptr ? "" : name);
			binding.paramTypes.push_back(type);
			pool::Release(name);
		}
		using GetIsStatic = bool (*)(void*);
		binding.isStatic = NativeSlotOf<GetIsStatic>(function, NativeSlot::kGetIsStatic)(function);

		// The messages passed in are built from copied strings, because the native may already be
		// destroyed when the line is printed.
		const auto refuse = [&](const std::string& why)
		{
			const bool destroyed = DropNativeReference(function);
			PrintLine("vm: %s; the VM drops its reference%s", why.c_str(),
			          destroyed ? " and the native is destroyed" : ", others hold it still");
			return false;
		};
		if (binding.className.empty() || binding.name.empty())
		{
			return refuse("a native without a class or a name (\"" + shown + "\") is refused");
		}
		// The list is searched before the new binding is added, so a match is an earlier
		// registration, and that one stays in force. Letter case does not tell two names apart.
		if (FindBinding(binding.className, binding.name) != nullptr)
		{
			return refuse(shown + " is bound already; the second registration is refused");
		}
		// The native stays the VM's either way; only scripts' reach depends on the declaration.
		binding.declared = CheckDeclaration(*this, binding);
		// Adding can move the vector's elements, so a pointer from an earlier FindBinding must not
		// be kept across a Bind.
		_bindings.push_back(std::move(binding));
		return true;
	}

	bool VirtualMachine::GetScriptObjectType(std::uint32_t typeId, ObjectTypeInfo*& out)
	{
		const bool known = typeId == kActorTypeId && _hasActorType;
		if (g_trace)
		{
			PrintLine("vm: slot 0x0A GetScriptObjectType(%s) = %s", TypeIdText(typeId).c_str(),
			          known ? "true" : "false");
		}
		// On failure the caller's pointer and its reference stay as they were.
		if (!known)
		{
			return false;
		}
		// `out` is a counted pointer: it takes a reference on the new type and drops the one it held.
		std::atomic_ref<std::uint32_t>(_actorType.refCount).fetch_add(1);
		// The old value is read before it is overwritten. If `out` already held the actor type,
		// the reference added above and the one dropped below cancel out, and adding first keeps
		// the count from touching a lower value in between.
		ObjectTypeInfo* const old = out;
		out = &_actorType;
		if (old != nullptr)
		{
			if (old != &_actorType)
			{
				Fault(
				    "VirtualMachine slot 0x0A (GetScriptObjectType): its out pointer held something that is "
				    "no object type of the VM (an uninitialised counted pointer?)");
			}
			std::atomic_ref<std::uint32_t>(_actorType.refCount).fetch_sub(1);
		}
		return true;
	}

	std::vector<std::string> VirtualMachine::Release(std::size_t& released)
	{
		std::vector<std::string> problems;
		released = 0;
		for (const Binding& binding : _bindings)
		{
			const std::string shown = binding.className + "." + binding.name;
			// The blocks the native took on the game heap: itself, and its parameter array, whose
			// block starts 8 bytes before the first parameter (docs/game-interface.md, the
			// native-function object).
			const auto* bytes = static_cast<const std::uint8_t*>(binding.function);
			// Everything needed from the native is read before the drop, since afterwards its
			// memory may be freed.
			std::uintptr_t parameters = 0;
			std::memcpy(&parameters, bytes + 0x30, sizeof(parameters));
			const bool objectOnHeap = host::IsLiveBlock(binding.function);
			// For example, a first parameter at 0x1008 means a block at 0x1000. A null pointer
			// means there is no array, and subtracting from it would wrap round.
			const void* const parameterBlock =
			    parameters == 0 ? nullptr : reinterpret_cast<const void*>(parameters - 8);
			// Remembered so that the check after the drop only blames the destroy slot for a block
			// that was live before it.
			const bool parametersOnHeap = parameterBlock != nullptr && host::IsLiveBlock(parameterBlock);

			// When the drop answers false, someone else still holds the native, so reading its
			// count for the message is still valid. The native is then neither counted as released
			// nor checked for freed blocks.
			if (!DropNativeReference(binding.function))
			{
				problems.push_back("vm release: " + shown + " still has " +
				                   Plural(NativeCount(binding.function).load(), "reference", "references") +
				                   " after the VM dropped its own; not destroyed");
				continue;
			}
			++released;
			if (!objectOnHeap)
			{
				problems.push_back("vm release: " + shown + ": its object was no block of the game heap");
			}
			else if (host::IsLiveBlock(binding.function))
			{
				problems.push_back("vm release: " + shown +
				                   ": slot 0 (flags 1) did not free its object through 66861");
			}
			if (parametersOnHeap && host::IsLiveBlock(parameterBlock))
			{
				problems.push_back("vm release: " + shown +
				                   ": slot 0 did not free its parameter array through 66861");
			}
		}
		// Natives that others still hold are forgotten too. Without this the destructor would drop
		// the VM's reference a second time.
		_bindings.clear();
		return problems;
	}

	const Binding* VirtualMachine::FindBinding(std::string_view className, std::string_view name) const
	{
		const auto it = std::ranges::find_if(
		    _bindings, [&](const Binding& b)
		    { return SameScriptName(b.className, className) && SameScriptName(b.name, name); });
		return it == _bindings.end() ? nullptr : &*it;
	}

	bool VirtualMachine::HasClass(std::string_view className) const
	{
		// Looks at bound natives only; a class that is just a loaded script does not count here.
		return std::ranges::any_of(_bindings,
		                           [&](const Binding& b) { return SameScriptName(b.className, className); });
	}

	void VirtualMachine::SetScripts(std::vector<pex::Script> scripts)
	{
		// The scripts are in place before the interpreter is built, because it is handed this VM.
		// Pointers from FindScript and FindDeclaration lead into this vector and do not survive
		// its replacement.
		_scripts = std::move(scripts);
		_interpreter = std::make_unique<ScriptInterpreter>(*this);
	}

	const pex::Script* VirtualMachine::FindScript(std::string_view className) const
	{
		const auto it = std::ranges::find_if(_scripts, [&](const pex::Script& script)
		                                     { return SameScriptName(script.name, className); });
		return it == _scripts.end() ? nullptr : &*it;
	}

	const pex::Function* VirtualMachine::FindDeclaration(std::string_view className,
	                                                     std::string_view name) const
	{
		const pex::Script* script = FindScript(className);
		if (script == nullptr)
		{
			return nullptr;
		}
		const auto it = std::ranges::find_if(script->functions, [&](const pex::Function& function)
		                                     { return SameScriptName(function.name, name); });
		return it == script->functions.end() ? nullptr : &*it;
	}

	const ObjectTypeInfo* VirtualMachine::FindObjectType(TypeInfo type) const
	{
		// The type is compared as a number and not followed, so any value may be passed in. An
		// array type has bit 0 set, differs from the address and gives null.
		return _hasActorType && type == reinterpret_cast<TypeInfo>(&_actorType) ? &_actorType : nullptr;
	}

	std::string VirtualMachine::TypeName(TypeInfo type) const
	{
		switch (type)
		{
			case TypeCode::kNone:
				return "None";
			case TypeCode::kString:
				return "String";
			case TypeCode::kInt:
				return "Int";
			case TypeCode::kFloat:
				return "Float";
			case TypeCode::kBool:
				return "Bool";
			default:
				break;
		}
		if (const ObjectTypeInfo* objectType = FindObjectType(type))
		{
			return objectType->name;
		}
		// Below 16 the value is a code, not an address, so it can be shown: 12 gives "unknown type
		// 12".
		return type < TypeCode::kFirstObjectType ? "unknown type " + std::to_string(type)
		                                         : std::string("unknown object type");
	}

	ScriptObject* VirtualMachine::ObjectOf(const Actor& actor)
	{
		const auto it =
		    std::ranges::find_if(_objects, [&](const auto& object) { return object->actor == &actor; });
		return it == _objects.end() ? nullptr : it->get();
	}

	const ScriptObject* VirtualMachine::FindObject(const void* object) const
	{
		// Compares addresses only, so a pointer that is not a script object can be asked about
		// without being read.
		const auto it = std::ranges::find_if(_objects, [&](const auto& o) { return o.get() == object; });
		return it == _objects.end() ? nullptr : it->get();
	}

	Counts VirtualMachine::TakeCounts() const
	{
		Counts counts;
		counts.pool = pool::Counts();
		for (const auto& object : _objects)
		{
			counts.objects.push_back(std::atomic_ref<std::uint32_t>(object->refCountAndLock).load());
		}
		// atomic_ref needs a non-const object even for a load, hence the cast; nothing is written.
		counts.actorType =
		    std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(_actorType.refCount)).load();
		for (const Binding& binding : _bindings)
		{
			// Reads each native's own memory, so every bound native must still be alive.
			counts.natives.push_back(NativeCount(binding.function).load());
		}
		counts.liveBlocks = host::g_heapManager.liveBlocks.load();
		return counts;
	}

	// Objects and natives are matched by position, so both snapshots should come from the same set
	// of bindings, with no Release in between.
	std::vector<std::string> VirtualMachine::CountChanges(const Counts& before, const Counts& after) const
	{
		std::vector<std::string> changes;
		for (const auto& [text, count] : after.pool)
		{
			// The map's keys are pointers, so this finds the same pool address and does not
			// compare text. A string absent before counts as 0.
			const auto it = before.pool.find(text);
			const std::uint16_t was = it == before.pool.end() ? 0 : it->second;
			// A saturated count no longer follows its references, so a difference with one on
			// either side would mean nothing.
			if (count != pool::kSaturated && was != pool::kSaturated)
			{
				// Widened to a signed type before subtracting, so a fall from 3 to 2 gives -1 and
				// not a huge unsigned number.
				NoteChange(changes, static_cast<std::int64_t>(count) - was,
				           "the pool string \"" + std::string(text) + "\"");
			}
		}
		for (std::size_t i = 0; i < std::min(before.objects.size(), after.objects.size()); ++i)
		{
			NoteChange(changes, static_cast<std::int64_t>(after.objects[i]) - before.objects[i],
			           _objects[i]->actor->name() + "'s script object");
		}
		NoteChange(changes, static_cast<std::int64_t>(after.actorType) - before.actorType,
		           "the object type Actor");
		// `_bindings` is part of the minimum because the names come from it; a native bound after
		// the first snapshot is left out.
		for (std::size_t i = 0; i < std::min({before.natives.size(), after.natives.size(), _bindings.size()});
		     ++i)
		{
			NoteChange(changes, static_cast<std::int64_t>(after.natives[i]) - before.natives[i],
			           "the native " + _bindings[i].className + "." + _bindings[i].name);
		}
		// The counts are unsigned, so the larger side is picked first and the subtraction cannot
		// wrap.
		if (after.liveBlocks > before.liveBlocks)
		{
			changes.push_back("left " +
			                  Plural(after.liveBlocks - before.liveBlocks, "heap block", "heap blocks") +
			                  " allocated");
		}
		else if (after.liveBlocks < before.liveBlocks)
		{
			changes.push_back("freed " +
			                  Plural(before.liveBlocks - after.liveBlocks, "heap block", "heap blocks") +
			                  " more than it allocated");
		}
		return changes;
	}

	bool SameScriptName(std::string_view a, std::string_view b)
	{
		return std::ranges::equal(a, b,
		                          [](char x, char y) {
			                          // tolower is undefined for negative values other than EOF,
			                          // which a plain char above 0x7F can be, so both go through
			                          // unsigned char. Names of different length are never equal.
			                          return std::tolower(static_cast<unsigned char>(x)) ==
			                                 std::tolower(static_cast<unsigned char>(y));
		                          });
	}

	std::uint64_t HandleOf(const Actor& actor)
	{
		// Form ID 0x14 gives 0x0000FFFF00000014.
		return kActorHandleBase | actor.formId();
	}

	Actor* ActorOfHandle(std::uint64_t handle)
	{
		// The upper 32 bits must equal the base exactly. 0x0000FFFF00000014 passes and is looked
		// up as form ID 0x14, while a bare 0x14, or 0 for None, is turned away here.
		if ((handle & ~std::uint64_t{0xFFFF'FFFF}) != kActorHandleBase)
		{
			return nullptr;
		}
		const auto actors = Actors();
		const auto it = std::ranges::find(actors, static_cast<std::uint32_t>(handle), &Actor::formId);
		return it == actors.end() ? nullptr : *it;
	}

	std::uint64_t ObjectHandle(const ScriptObject* object)
	{
		if (object == nullptr)
		{
			Fault("97463 Object::GetHandle was called without an object");
		}
		return object->handle;
	}

	void ObjectIncRef(ScriptObject* object)
	{
		if (object == nullptr)
		{
			Fault("97468 Object::IncRef was called without an object");
		}
		std::atomic_ref<std::uint32_t>(object->refCountAndLock).fetch_add(1);
	}

	void ObjectDecRef(ScriptObject* object)
	{
		if (object == nullptr)
		{
			Fault("97469 Object::DecRef was called without an object");
		}
		// A plain fetch_sub would lower the count before it could be checked. The loop stores the
		// new value only if the count is still the one that was checked; a failed exchange reloads
		// `old`, and the check runs again. So 2 becomes 1, and 1 ends the process.
		std::atomic_ref<std::uint32_t> count(object->refCountAndLock);
		std::uint32_t old = count.load();
		do
		{
			if (old <= 1)
			{
				// The host's own reference is the last: a plug-in released one it never took.
				Fault("97469 Object::DecRef on " + object->actor->name() +
				      "'s script object dropped a reference nobody took");
			}
		} while (!count.compare_exchange_weak(old, old - 1));
	}

	Variable& FrameVariable(Stack* stack, const StackFrame* frame, std::uint32_t index, std::uint32_t page)
	{
		const std::string where = "97746 Stack::GetStackFrameVariable";
		if (stack == nullptr || frame == nullptr)
		{
			Fault(where + " was called without a stack or a frame");
		}
		if (frame->parent != stack)
		{
			Fault(where + ": the frame belongs to another stack");
		}
		const PageEntry* entries = stack->pages.Entries();
		const auto address = reinterpret_cast<std::uintptr_t>(frame);
		const auto holds = [&](std::uint32_t i)
		{
			// The range covers the page's bytes after its size field, with the end excluded.
			const auto bytes = reinterpret_cast<std::uintptr_t>(entries[i].page->Bytes());
			return address >= bytes && address < bytes + entries[i].page->size;
		};
		// The bound is checked first, since `holds` indexes the entries without a check of its
		// own.
		if (page >= stack->pages.count || !holds(page))
		{
			// The search serves the message only. If no page holds the frame, it stops at the page
			// count.
			std::uint32_t actual = 0;
			while (actual < stack->pages.count && !holds(actual))
			{
				++actual;
			}
			Fault(where + ": page " + std::to_string(page) + " is not the frame's; the frame is in page " +
			      std::to_string(actual) + " of " + std::to_string(stack->pages.count));
		}
		if (index >= frame->size)
		{
			Fault(where + ": index " + std::to_string(index) + " is past the frame, which holds " +
			      Plural(frame->size, "argument", "arguments"));
		}
		// The first argument begins right behind the 0x40-byte frame, and each takes 0x10 bytes,
		// so index 2 lies at frame + 0x60. The reference points into the stack's page and is valid
		// only as long as that page is.
		auto* arguments = reinterpret_cast<Variable*>(const_cast<StackFrame*>(frame) + 1);
		return arguments[index];
	}

	std::uint32_t CallNative(void* function, const Stack* const* stack, void*, void* vm, bool)
	{
		// The game's answers: 0 completed, 4 failed-abort.
		constexpr std::uint32_t kCompleted = 0;
		constexpr std::uint32_t kFailedAbort = 4;
		if (function == nullptr || stack == nullptr || *stack == nullptr)
		{
			Fault("97923 NativeFunctionBase::Call was called without a function or a stack");
		}
		auto* target = const_cast<Stack*>(*stack);
		StackFrame* frame = target->top;
		if (frame == nullptr)
		{
			Fault("97923 NativeFunctionBase::Call: the stack has no frame");
		}
		using HasStub = bool (*)(void*);
		if (!NativeSlotOf<HasStub>(function, NativeSlot::kHasStub)(function))
		{
			// Both failures answer 4, so `dispatch` is what lets the host tell a native without a
			// stub from one whose marshalling said false.
			target->dispatch = Dispatch::NoStub;
			return kFailedAbort;
		}
		using Marshall = bool (*)(void*, Variable*, void*, std::uint32_t, Variable*, const StackFrame*);
		// The native gets the frame to fetch its arguments from, and `returnValue` on the stack as
		// the place for its result.
		const bool delivered = NativeSlotOf<Marshall>(function, NativeSlot::kMarshallAndDispatch)(
		    function, &frame->self, vm, target->stackId, &target->returnValue, frame);
		target->dispatch = delivered ? Dispatch::Dispatched : Dispatch::Undelivered;
		return delivered ? kCompleted : kFailedAbort;
	}

	VirtualMachine& CreateScriptVM(bool withActorType)
	{
		auto* runtime = new ScriptRuntime{};
		g_scriptVm = new VirtualMachine(withActorType);
		runtime->vm = g_scriptVm->GameObject();
		// Published last, so whoever finds the runtime through the holder finds its VM pointer
		// already filled in.
		host::g_scriptRuntimeHolder = runtime;
		return *g_scriptVm;
	}

	VirtualMachine* ScriptVM()
	{
		return g_scriptVm;
	}

	void SetTrace(bool on)
	{
		g_trace = on;
	}

	bool Tracing()
	{
		return g_trace;
	}

	const AnySlot* ErrorLoggerTable()
	{
		// No entry is written over, so each of the 0x10 slots keeps the function that ends the
		// process.
		static const auto table = UnofferedTable<kLoggerTable>(std::make_index_sequence<0x10>());
		return table.data();
	}
} // namespace sim::vm
