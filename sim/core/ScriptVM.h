#pragma once

// The host's script VM as plug-ins reach it, on the game's own binary interface
// (docs/game-interface.md): the VM object and its handle policy, tables of plain functions in MSVC's
// numbering; the script objects, stacks, frames and values the VM hands to a native; and the host's
// bookkeeping of the natives it binds. This is the host's own view, pinned here apart from the
// plug-in's kit; no g++ class with virtual functions crosses to a plug-in.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Pex.h"

namespace sim
{
	class Actor;
}

namespace sim::vm
{
	class ScriptInterpreter;

	// A type: one of the codes below, or the address of an ObjectTypeInfo (bit 0 set: an array of it).
	using TypeInfo = std::uint64_t;

	namespace TypeCode
	{
		inline constexpr TypeInfo kNone = 0;
		inline constexpr TypeInfo kObjectBit = 1; // never alone
		inline constexpr TypeInfo kString = 2;
		inline constexpr TypeInfo kInt = 3;
		inline constexpr TypeInfo kFloat = 4;
		inline constexpr TypeInfo kBool = 5;
		inline constexpr TypeInfo kArrayOffset = 10; // 12 String[], ... 15 Bool[]
		// Any value from here on is an object type's address.
		inline constexpr TypeInfo kFirstObjectType = 16;
	} // namespace TypeCode

	// The VM's type id of actors.
	inline constexpr std::uint32_t kActorTypeId = 62;

	// A table of plain functions, each taking the object first; the signatures differ by slot.
	using AnySlot = void (*)();

	// The VM's table has 0x36 slots; these are the ones a binding uses.
	inline constexpr std::size_t kVmSlotCount = 0x36;
	inline constexpr std::size_t kSlotGetScriptObjectType = 0x0A;
	inline constexpr std::size_t kSlotBindNativeMethod = 0x18;
	inline constexpr std::size_t kSlotGetObjectHandlePolicy = 0x2D;

	// The handle policy's table (the game's has more slots than a binding needs; past these the host
	// offers none).
	inline constexpr std::size_t kPolicySlotCount = 0x10;
	inline constexpr std::size_t kSlotHandleIsType = 0x01;
	inline constexpr std::size_t kSlotIsHandleObjectAvailable = 0x02;
	inline constexpr std::size_t kSlotGetObjectForHandle = 0x08;

	// The native-function object's table (docs/game-interface.md): the slots the VM calls.
	namespace NativeSlot
	{
		inline constexpr std::size_t kDestroy = 0x00;
		inline constexpr std::size_t kGetName = 0x01;
		inline constexpr std::size_t kGetObjectTypeName = 0x02;
		inline constexpr std::size_t kGetStateName = 0x03;
		inline constexpr std::size_t kGetReturnType = 0x04;
		inline constexpr std::size_t kGetParamCount = 0x05;
		inline constexpr std::size_t kGetParam = 0x06;
		inline constexpr std::size_t kGetIsStatic = 0x09;
		inline constexpr std::size_t kCall = 0x0F;
		inline constexpr std::size_t kHasStub = 0x15;
		inline constexpr std::size_t kMarshallAndDispatch = 0x16;
	} // namespace NativeSlot
	// Where a native keeps its reference count.
	inline constexpr std::size_t kNativeCountOffset = 0x08;

	// One of the VM's object types; its address is the type's TypeInfo. The count at +0x00 is what
	// a counted pointer to it raises and drops; the VM holds one reference of its own, for good.
	struct ObjectTypeInfo
	{
		std::uint32_t refCount;
		std::uint32_t typeId;
		const char* name; // as scripts write it
	};
	static_assert(offsetof(ObjectTypeInfo, refCount) == 0x00);

	// An actor's script object. Its count shares +0x28 with a handle lock in the game, so plug-ins
	// touch it only through 97468 IncRef and 97469 DecRef; its handle comes from 97463 GetHandle.
	struct ScriptObject
	{
		std::uint8_t hostHeader[0x28];
		std::uint32_t refCountAndLock; // the host's own reference is one of them
		std::uint32_t pad2C;
		std::uint64_t handle;
		Actor* actor;
	};
	static_assert(offsetof(ScriptObject, refCountAndLock) == 0x28);

	// One argument or result (16 bytes): the type, then the value.
	struct Variable
	{
		TypeInfo type;
		union Value
		{
			std::int32_t i;
			float f;
			std::uint8_t b;       // 0 or 1
			const char* s;        // a pool reference; null is ""
			ScriptObject* object; // a counted pointer; null is None
			std::uint64_t bits;
		} value;
	};
	static_assert(sizeof(Variable) == 0x10);
	static_assert(offsetof(Variable, value) == 0x08);

	struct Stack;

	// A call's frame; its arguments follow it in its memory page, one Variable each.
	struct StackFrame
	{
		Stack* parent;
		StackFrame* previous;
		void* owningFunction; // the native, counted
		ObjectTypeInfo* owningObjectType;
		std::uint64_t instructionPointer;
		Variable self;
		std::uint32_t size; // the arguments
		bool instructionsValid;
		std::uint8_t pad3D[3];
	};
	static_assert(sizeof(StackFrame) == 0x40);
	static_assert(offsetof(StackFrame, owningFunction) == 0x10);
	static_assert(offsetof(StackFrame, self) == 0x28);
	static_assert(offsetof(StackFrame, size) == 0x38);

	// A memory page: its size, then that many bytes.
	struct MemoryPage
	{
		std::uint32_t size;
		std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(this) + 4; }
	};

	struct PageEntry
	{
		MemoryPage* page;
		std::uint32_t available;
		std::uint32_t pad0C;
	};
	static_assert(sizeof(PageEntry) == 0x10);

	// The stack's small array of pages: inline while the capacity's top bit is set.
	struct PageArray
	{
		static constexpr std::uint32_t kInlineBit = 0x8000'0000;
		static constexpr std::uint32_t kInlineCapacity = 3;

		std::uint32_t capacity;
		std::uint32_t pad04;
		union
		{
			PageEntry inlineEntries[kInlineCapacity];
			PageEntry* entries;
		};
		std::uint32_t count;
		std::uint32_t pad3C;

		const PageEntry* Entries() const { return (capacity & kInlineBit) != 0 ? inlineEntries : entries; }
	};
	static_assert(sizeof(PageArray) == 0x40);
	static_assert(offsetof(PageArray, inlineEntries) == 0x08);
	static_assert(offsetof(PageArray, count) == 0x38);

	// How the game's call 97923 went for a stack, kept by the host beside the game's fields.
	enum class Dispatch : std::uint32_t
	{
		NotCalled,   // 97923 never ran for this stack
		NoStub,      // slot 0x15 said false; 0x16 was not called
		Dispatched,  // slot 0x16 said true
		Undelivered, // slot 0x16 said false
	};

	struct Stack
	{
		std::uint8_t header[0x18];
		PageArray pages;
		std::uint8_t gap58[0x08];
		StackFrame* top;
		std::uint8_t gap68[0x08];
		Variable returnValue;
		std::uint32_t stackId;
		// The host's bookkeeping, past the fields plug-ins read.
		Dispatch dispatch;
	};
	static_assert(offsetof(Stack, pages) == 0x18);
	static_assert(offsetof(Stack, top) == 0x60);
	static_assert(offsetof(Stack, returnValue) == 0x70);
	static_assert(offsetof(Stack, stackId) == 0x80);

	class VirtualMachine;

	// What crosses to a plug-in as the VM: the table pointer and the count, then the host's link.
	struct GameVirtualMachine
	{
		const AnySlot* table;
		std::uint32_t refCount; // the runtime's counted pointer (514315 +0x200) holds one
		std::uint32_t pad0C;
		VirtualMachine* host;
	};
	static_assert(offsetof(GameVirtualMachine, refCount) == 0x08);

	// What crosses as the handle policy: the table pointer, then the host's link.
	struct GameHandlePolicy
	{
		const AnySlot* table;
		VirtualMachine* host;
	};

	// The error logger a script call passes to a native; the host offers none of its slots.
	struct GameErrorLogger
	{
		const AnySlot* table;
	};

	static_assert(!std::is_polymorphic_v<GameVirtualMachine> && !std::is_polymorphic_v<GameHandlePolicy> &&
	              !std::is_polymorphic_v<GameErrorLogger> && !std::is_polymorphic_v<Stack> &&
	              !std::is_polymorphic_v<StackFrame> && !std::is_polymorphic_v<ScriptObject> &&
	              !std::is_polymorphic_v<ObjectTypeInfo> && !std::is_polymorphic_v<Variable>);

	// How a bound native stands against the loaded scripts. Scripts reach only a native that its
	// class's script declares as it is; without any scripts the VM checks nothing.
	enum class Declared
	{
		Unchecked,  // no scripts were loaded
		AsDeclared, // its script declares it with its types, Global Native when it is static
		Undeclared, // no script of its class, or the script does not declare it
		Otherwise,  // declared with other types, or not as a native of its kind
	};

	// A bound native as the VM read it through its slots at bind.
	struct Binding
	{
		void* function; // the plug-in's object; the VM holds one reference on it
		std::string className;
		std::string name;
		std::string stateName;
		std::vector<std::string> paramNames;
		std::vector<TypeInfo> paramTypes;
		TypeInfo returnType;
		bool isStatic;
		Declared declared = Declared::Unchecked;
	};

	// The counts a call must leave as it found them.
	struct Counts
	{
		std::map<const char*, std::uint16_t> pool;
		std::vector<std::uint32_t> objects; // per actor, in Actors() order
		std::uint32_t actorType = 0;
		std::vector<std::uint32_t> natives; // per binding
		std::uint64_t liveBlocks = 0;
	};

	// The VM. Names of classes and natives ignore letter case, as in scripts.
	class VirtualMachine
	{
	public:
		// Without `withActorType` the VM has no object type for actors, as when the host's type
		// table lacks it.
		explicit VirtualMachine(bool withActorType = true);
		VirtualMachine(const VirtualMachine&) = delete;
		VirtualMachine& operator=(const VirtualMachine&) = delete;
		// Drops its references to the natives, as `Release` does, silently; the host's own VM is never
		// destroyed (CreateScriptVM).
		~VirtualMachine();

		// What plug-ins get as the VM, and its handle policy.
		GameVirtualMachine* GameObject() { return &_game; }
		GameHandlePolicy* HandlePolicy() { return &_policy; }

		// Slot 0x18: takes a reference on `function`, reads it through its slots and binds it by class
		// and name; a second native of the same class and name, or one without names, is refused and
		// its reference dropped. With scripts loaded, a native they do not declare as it is gets a
		// line and stays out of scripts' reach.
		bool Bind(void* function);
		// Slot 0x0A: a counted pointer to the object type of `typeId` (only actors, 62, have one).
		bool GetScriptObjectType(std::uint32_t typeId, ObjectTypeInfo*& out);

		// Drops the VM's reference on every bound native, as the game does when its last reference
		// goes, and forgets them; each line says what went wrong, and a native whose count does not
		// reach 0 is not destroyed. Returns the lines (empty when all went well) and how many were
		// released.
		std::vector<std::string> Release(std::size_t& released);

		// The bound natives in binding order.
		const std::vector<Binding>& Bindings() const { return _bindings; }
		const Binding* FindBinding(std::string_view className, std::string_view name) const;
		bool HasClass(std::string_view className) const;

		// The compiled scripts that natives are bound against and whose code the interpreter runs; set
		// once, before any binding. The interpreter then makes the scripts' objects.
		void SetScripts(std::vector<pex::Script> scripts);
		// The interpreter of the scripts' code, with their objects; null before SetScripts.
		ScriptInterpreter* Interpreter() { return _interpreter.get(); }
		const std::vector<pex::Script>& Scripts() const { return _scripts; }
		const pex::Script* FindScript(std::string_view className) const;
		const pex::Function* FindDeclaration(std::string_view className, std::string_view name) const;

		// The object type whose TypeInfo is `type`, or null.
		const ObjectTypeInfo* FindObjectType(TypeInfo type) const;
		// As scripts write it: None, String, Int, Float, Bool or an object type's name; anything else
		// says it is unknown, without its value (which may be an address).
		std::string TypeName(TypeInfo type) const;

		// The actor's script object (every actor has one), and the one at `object`, or null.
		ScriptObject* ObjectOf(const Actor& actor);
		const ScriptObject* FindObject(const void* object) const;

		// The counts of the pool, the objects, the natives and the heap, and what changed between two.
		Counts TakeCounts() const;
		std::vector<std::string> CountChanges(const Counts& before, const Counts& after) const;

		// A fresh stack id and call number.
		std::uint32_t NextCall() { return _calls.fetch_add(1, std::memory_order_relaxed) + 1; }

	private:
		GameVirtualMachine _game;
		GameHandlePolicy _policy;
		ObjectTypeInfo _actorType;
		bool _hasActorType;
		std::vector<std::unique_ptr<ScriptObject>> _objects; // per actor, in Actors() order
		std::vector<Binding> _bindings;
		std::vector<pex::Script> _scripts;
		std::unique_ptr<ScriptInterpreter> _interpreter;
		std::atomic<std::uint32_t> _calls{0};
	};

	// Names of classes, functions and types ignore letter case, as in scripts.
	bool SameScriptName(std::string_view a, std::string_view b);

	// An actor's object handle: this base or'ed with its form ID. None is 0.
	inline constexpr std::uint64_t kActorHandleBase = 0x0000'FFFF'0000'0000;
	std::uint64_t HandleOf(const Actor& actor);
	// The actor a handle names, available or not; null for None and for handles of no actor.
	Actor* ActorOfHandle(std::uint64_t handle);

	// The game's functions on script objects and stacks (host items 97463, 97468, 97469, 97746, 97923).
	std::uint64_t ObjectHandle(const ScriptObject* object);
	void ObjectIncRef(ScriptObject* object);
	void ObjectDecRef(ScriptObject* object);
	Variable& FrameVariable(Stack* stack, const StackFrame* frame, std::uint32_t index, std::uint32_t page);
	std::uint32_t CallNative(void* function, const Stack* const* stack, void* logger, void* vm, bool);

	// Throws crash::GameCrash when the native's table or slot lies in a plug-in that is no longer
	// mapped (CrashGuard.h).
	void CheckNativeSlot(const void* native, std::size_t slot);

	// The counted native's slots as the VM calls them, each checked first.
	template <typename Function> Function NativeSlotOf(const void* native, std::size_t slot)
	{
		CheckNativeSlot(native, slot);
		return reinterpret_cast<Function>((*static_cast<const AnySlot* const*>(native))[slot]);
	}

	// Ends the process naming the object and slot that was called but is never offered.
	[[noreturn]] void UnofferedSlot(const char* object, std::size_t slot);

	// A counted pointer's steps on a native (its count at +0x08): the last reference destroys it
	// through slot 0 with flags 1, and then the drop answers true.
	void TakeNativeReference(void* native);
	bool DropNativeReference(void* native);

	// The table of the error logger a script call passes: every slot ends the process.
	const AnySlot* ErrorLoggerTable();

	// What the host item 514315 points at once the VM exists: the game's script runtime, whose +0x200
	// is a counted pointer to the VM.
	struct ScriptRuntime
	{
		std::uint8_t hostData[0x200];
		GameVirtualMachine* vm;
	};
	static_assert(offsetof(ScriptRuntime, vm) == 0x200);

	// Makes the host's VM and its runtime and points 514315 at the runtime. Once per process: like
	// the game's, it lives until the process ends, since plug-ins keep what it hands them.
	VirtualMachine& CreateScriptVM(bool withActorType);

	// The host's VM, or null before CreateScriptVM.
	VirtualMachine* ScriptVM();

	// When on, every call of the VM's and the handle policy's slots prints a line.
	void SetTrace(bool on);
	bool Tracing();
} // namespace sim::vm
