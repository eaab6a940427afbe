#pragma once

#include <cstddef>
#include <cstdint>

#include "RE/BSScript/Variable.h"

// The host's script virtual machine: an object of the host's, reached through its virtual table.
namespace RE::BSScript
{
	class IFunction;
	class IVirtualMachine;

	namespace VirtualMachineSlot
	{
		inline constexpr std::size_t kRegisterFunction = 24;
		inline constexpr std::size_t kGetTypeForFormType = 25;
		inline constexpr std::size_t kGetObjectForHandle = 26;
	} // namespace VirtualMachineSlot

	// Binds `function` by its class and name. The VM owns the object from then on, whatever it
	// answers.
	bool RegisterFunction(IVirtualMachine* vm, IFunction* function);

	// The VM's object type for one of the host's form types; false when it has none.
	bool GetTypeForFormType(IVirtualMachine* vm, std::uint32_t formType, TypeInfo& type);

	// The host object a script's handle names, when it is loaded and of that form type; else null.
	void* GetObjectForHandle(IVirtualMachine* vm, std::uint64_t handle, std::uint32_t formType);
} // namespace RE::BSScript
