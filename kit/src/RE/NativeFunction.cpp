#include "RE/BSScript/NativeFunction.h"

#include <algorithm>

#include "RE/MemoryManager.h"
#include "SKSE/Logger.h"

namespace RE::BSScript
{
	namespace
	{
		template <class Function> Function Slot(IVirtualMachine* vm, std::size_t slot)
		{
			return reinterpret_cast<Function>((*reinterpret_cast<void* const* const*>(vm))[slot]);
		}
	} // namespace

	bool RegisterFunction(IVirtualMachine* vm, IFunction* function)
	{
		using Register = bool (*)(IVirtualMachine*, IFunction*);
		return Slot<Register>(vm, VirtualMachineSlot::kRegisterFunction)(vm, function);
	}

	bool GetTypeForFormType(IVirtualMachine* vm, std::uint32_t formType, TypeInfo& type)
	{
		using GetType = bool (*)(IVirtualMachine*, std::uint32_t, TypeInfo*);
		return Slot<GetType>(vm, VirtualMachineSlot::kGetTypeForFormType)(vm, formType, &type);
	}

	void* GetObjectForHandle(IVirtualMachine* vm, std::uint64_t handle, std::uint32_t formType)
	{
		using GetObject = void* (*)(IVirtualMachine*, std::uint64_t, std::uint32_t);
		return Slot<GetObject>(vm, VirtualMachineSlot::kGetObjectForHandle)(vm, handle, formType);
	}

	namespace NF_util
	{
		NativeFunctionBase::NativeFunctionBase(const char* name, const char* className, TypeInfo returnType,
		                                       const TypeInfo* paramTypes, std::uint32_t paramCount)
		    : _name(name), _className(className), _returnType(returnType),
		      _paramCount(std::min<std::uint32_t>(paramCount, kMaxParams))
		{
			std::copy_n(paramTypes, _paramCount, _paramTypes.begin());
		}

		void* NativeFunctionBase::operator new(std::size_t size)
		{
			return HeapAllocate(size);
		}

		void NativeFunctionBase::operator delete(void* block) noexcept
		{
			HeapFree(block);
		}

		TypeInfo ActorType(IVirtualMachine* vm)
		{
			TypeInfo type = TypeCode::kNone;
			if (!GetTypeForFormType(vm, kActorFormType, type))
			{
				SKSE_LOG(Error, "Failed to get vm type id for class!");
				return TypeCode::kNone;
			}
			return type;
		}
	} // namespace NF_util
} // namespace RE::BSScript
