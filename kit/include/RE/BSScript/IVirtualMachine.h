#pragma once

#include <cstddef>
#include <cstdint>

#include "RE/BSScript/IFunction.h"
#include "RE/BSScript/Variable.h"

// The game's script VM and its object-handle policy: objects of the game's, reached through their
// tables of plain functions in the game's (MSVC's) numbering.
namespace RE::BSScript
{
	class IVirtualMachine;
	class IObjectHandlePolicy;

	namespace VirtualMachineSlot
	{
		inline constexpr std::size_t kGetScriptObjectType = 0x0A; // bool (vmTypeId, ObjectTypeInfo*&)
		inline constexpr std::size_t kBindNativeMethod = 0x18;    // (IFunction*), answer not to be used
		inline constexpr std::size_t kGetObjectHandlePolicy = 0x2D;
	} // namespace VirtualMachineSlot

	namespace HandlePolicySlot
	{
		inline constexpr std::size_t kHandleIsType = 0x01;            // bool (vmTypeId, handle)
		inline constexpr std::size_t kIsHandleObjectAvailable = 0x02; // bool (handle)
		inline constexpr std::size_t kGetObjectForHandle = 0x08;      // void* (vmTypeId, handle)
	}                                                                 // namespace HandlePolicySlot

	// Hands `function` to the VM, which takes a reference and owns it from then on.
	void BindNativeMethod(IVirtualMachine* vm, IFunction* function);

	// The VM's object type for one of the game's form types (actors: 62), or none when it has none.
	// The VM keeps the type alive; the address is the TypeInfo of the type.
	TypeInfo GetScriptObjectType(IVirtualMachine* vm, std::uint32_t vmTypeId);

	// The game object (a form) that the script object `object` stands for, when it is loaded and of
	// form type `vmTypeId`; else null, as for None.
	void* GetFormOfObject(IVirtualMachine* vm, Object* object, std::uint32_t vmTypeId);
} // namespace RE::BSScript
