#pragma once

// The host's script VM as plug-ins reach it: an object with a real C++ virtual table whose slots 24
// to 26 bind natives and give object types and objects, the native-function object it calls, and
// the values it passes. This is the host's own view of docs/host-abi.md, "The script VM and the
// native-function binding", pinned here apart from the plug-in's kit.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "HostRecords.h"
#include "Pex.h"

namespace sim
{
	class Actor;
}

namespace sim::vm
{
	// A type: one of the codes below, or the address of one of the VM's object type records.
	using TypeInfo = std::uint64_t;

	namespace TypeCode
	{
		inline constexpr TypeInfo kNone = 0;
		inline constexpr TypeInfo kString = 2;
		inline constexpr TypeInfo kInt = 3;
		inline constexpr TypeInfo kFloat = 4;
		inline constexpr TypeInfo kBool = 5;
		// Object types are addresses of records, never below this.
		inline constexpr TypeInfo kFirstObjectType = 0x10000;
	} // namespace TypeCode

	// The host's form type of actors.
	inline constexpr std::uint32_t kActorFormType = 62;

	// One argument or result.
	struct Variable
	{
		TypeInfo type;
		union Value
		{
			std::int32_t i;
			float f;
			std::uint8_t b;       // 0 or 1
			const char* s;        // interned text; null for a string without text
			std::uint64_t handle; // an object's handle; 0 is None
		} value;
	};
	static_assert(sizeof(Variable) == 0x10);
	static_assert(offsetof(Variable, type) == 0x0);
	static_assert(offsetof(Variable, value) == 0x8);
	static_assert(sizeof(Variable::Value) == 8);

	class VirtualMachine;

	// A native-function object as the VM calls it: after the destructor (slots 0 and 1) slots 2 to 9
	// in this order. The VM owns what it binds and deletes it through slot 1.
	class IFunction
	{
	public:
		IFunction() = default;
		IFunction(const IFunction&) = delete;
		IFunction& operator=(const IFunction&) = delete;
		virtual ~IFunction() = default;

		virtual const char* GetName() const = 0;                      // slot 2
		virtual const char* GetObjectTypeName() const = 0;            // slot 3: the script class
		virtual std::uint32_t GetParamCount() const = 0;              // slot 4
		virtual TypeInfo GetParamType(std::uint32_t index) const = 0; // slot 5
		virtual TypeInfo GetReturnType() const = 0;                   // slot 6
		virtual bool IsStatic() const = 0; // slot 7: a global function, without a self object
		virtual bool IsLatent() const = 0; // slot 8
		// Slot 9: runs the native; false, with `result` untouched, when `count` is not its parameter
		// count.
		virtual bool Call(VirtualMachine* vm, const Variable* args, std::uint32_t count,
		                  Variable* result) = 0;
	};

	// One of the VM's object types; its address is the type's TypeInfo.
	struct ObjectType
	{
		const char* name; // as scripts write it
		std::uint32_t formType;
	};

	// How a bound native stands against the loaded scripts. Scripts reach only a native that its
	// class's script declares as it is; without any scripts the VM checks nothing.
	enum class Declared
	{
		Unchecked,  // no scripts were loaded
		AsDeclared, // its script declares it with its types, Global Native when it is static
		Undeclared, // no script of its class, or the script does not declare it
		Otherwise,  // declared with other types, or not as a native of its kind
	};

	// A bound native as the VM read it from its object at registration.
	struct Binding
	{
		IFunction* function;
		std::string className;
		std::string name;
		std::vector<TypeInfo> paramTypes;
		TypeInfo returnType;
		bool isStatic;
		bool isLatent;
		Declared declared = Declared::Unchecked;
	};

	// The VM. Its virtual slots 24 to 26 are the plug-ins'; the reserved ones end the process naming
	// the slot. Names of classes and natives ignore letter case, as in scripts.
	class VirtualMachine
	{
	public:
		// Without `withActorType` the VM has no object type for actors, as when the host's type
		// table lacks it.
		explicit VirtualMachine(bool withActorType = true);
		VirtualMachine(const VirtualMachine&) = delete;
		VirtualMachine& operator=(const VirtualMachine&) = delete;
		// Deletes the bound functions; the host's own VM is never destroyed (CreateScriptVM).
		virtual ~VirtualMachine();

		SIM_RESERVED_VIRTUAL(VirtualMachine, 2)
		SIM_RESERVED_VIRTUAL(VirtualMachine, 3)
		SIM_RESERVED_VIRTUAL(VirtualMachine, 4)
		SIM_RESERVED_VIRTUAL(VirtualMachine, 5)
		SIM_RESERVED_VIRTUAL(VirtualMachine, 6)
		SIM_RESERVED_VIRTUAL(VirtualMachine, 7)
		SIM_RESERVED_VIRTUAL(VirtualMachine, 8)
		SIM_RESERVED_VIRTUAL(VirtualMachine, 9)
		SIM_RESERVED_VIRTUALS_10(VirtualMachine, 1)
		SIM_RESERVED_VIRTUAL(VirtualMachine, 20)
		SIM_RESERVED_VIRTUAL(VirtualMachine, 21)
		SIM_RESERVED_VIRTUAL(VirtualMachine, 22)
		SIM_RESERVED_VIRTUAL(VirtualMachine, 23)
		// Slot 24. Binds `function` by class and name and owns it from then on; a second function of
		// the same class and name (or one without names) is refused and deleted at once. With scripts
		// loaded, a native they do not declare as it is gets a line and stays out of scripts' reach.
		virtual bool RegisterFunction(IFunction* function);
		// Slot 25. The object type for `formType` (only actors, 62, have one), or false with `*type`
		// untouched.
		virtual bool GetTypeForFormType(std::uint32_t formType, TypeInfo* type);
		// Slot 26. The actor a handle names when it is available and `formType` is 62, else null.
		virtual void* GetObjectForHandle(std::uint64_t handle, std::uint32_t formType);

		// The bound natives in registration order.
		const std::vector<Binding>& Bindings() const { return _bindings; }
		const Binding* FindBinding(std::string_view className, std::string_view name) const;
		bool HasClass(std::string_view className) const;

		// The compiled scripts that natives are bound against; set once, before any registration.
		void SetScripts(std::vector<pex::Script> scripts);
		const std::vector<pex::Script>& Scripts() const { return _scripts; }
		const pex::Script* FindScript(std::string_view className) const;
		const pex::Function* FindDeclaration(std::string_view className, std::string_view name) const;

		// The object type whose TypeInfo is `type`, or null.
		const ObjectType* FindObjectType(TypeInfo type) const;
		// As scripts write it: None, String, Int, Float, Bool or an object type's name; anything else
		// says it is unknown, without its value (which may be an address).
		std::string TypeName(TypeInfo type) const;

		// The VM's stable copy of `text`, valid for the VM's life.
		const char* Intern(std::string_view text);

	private:
		ObjectType _actorType{"Actor", kActorFormType};
		bool _hasActorType;
		std::vector<Binding> _bindings;
		std::vector<pex::Script> _scripts;
		std::set<std::string, std::less<>> _strings;
	};

	// Names of classes, functions and types ignore letter case, as in scripts.
	bool SameScriptName(std::string_view a, std::string_view b);

	// An actor's object handle: this base or'ed with its form ID. None is 0.
	inline constexpr std::uint64_t kActorHandleBase = 0x0000'FFFF'0000'0000;
	std::uint64_t HandleOf(const Actor& actor);
	// The actor a handle names, available or not; null for None and for handles of no actor.
	Actor* ActorOfHandle(std::uint64_t handle);

	// What the host item 514315 points at once the VM exists.
	struct ScriptRuntime
	{
		std::uint8_t hostData[0x200];
		VirtualMachine* vm;
	};
	static_assert(offsetof(ScriptRuntime, vm) == 0x200);

	// Makes the host's VM and its runtime and points 514315 at the runtime. Once per process: like
	// the game's, it lives until the process ends, since plug-ins keep what it hands them.
	VirtualMachine& CreateScriptVM(bool withActorType);

	// The host's VM, or null before CreateScriptVM.
	VirtualMachine* ScriptVM();

	// When on, every call of slots 24 to 26 prints a line.
	void SetTrace(bool on);
} // namespace sim::vm
