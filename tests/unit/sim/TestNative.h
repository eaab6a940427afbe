#pragma once

// A native-function object of the tests' own, laid out as docs/host-abi.md says (destructor at
// slots 0 and 1, then slots 2 to 9) but defined apart from the VM's view of it, so that a slot the VM
// reads or calls wrongly shows as a wrong value instead of agreeing with itself. The VM is reached
// through its virtual table, as a plug-in reaches it.

#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "VirtualSlots.h"

namespace sim::testing
{
	using virtual_slots::Slot;

	struct TestVariable
	{
		std::uint64_t type;
		std::uint64_t value;
	};

	inline constexpr std::uint64_t kNoneType = 0;
	inline constexpr std::uint64_t kStringType = 2;
	inline constexpr std::uint64_t kIntType = 3;
	inline constexpr std::uint64_t kFloatType = 4;
	inline constexpr std::uint64_t kBoolType = 5;
	inline constexpr std::uint32_t kActorForm = 62;

	using CallBehaviour =
	    std::function<bool(void* vm, const TestVariable* args, std::uint32_t count, TestVariable* result)>;

	class TestNative
	{
	public:
		// Objects freed through the deleting destructor (slot 1), which ends in this class's delete.
		static inline int deleted = 0;

		TestNative(const char* className, const char* name, std::vector<std::uint64_t> paramTypes,
		           std::uint64_t returnType, CallBehaviour call = {}, bool isStatic = true,
		           bool isLatent = false)
		    : _className(className), _name(name), _paramTypes(std::move(paramTypes)), _returnType(returnType),
		      _call(std::move(call)), _isStatic(isStatic), _isLatent(isLatent)
		{
		}
		TestNative(const TestNative&) = delete;
		TestNative& operator=(const TestNative&) = delete;
		virtual ~TestNative() = default;

		virtual const char* GetName() const { return _name; }
		virtual const char* GetObjectTypeName() const { return _className; }
		virtual std::uint32_t GetParamCount() const { return static_cast<std::uint32_t>(_paramTypes.size()); }
		virtual std::uint64_t GetParamType(std::uint32_t index) const
		{
			return index < _paramTypes.size() ? _paramTypes[index] : kNoneType;
		}
		virtual std::uint64_t GetReturnType() const { return _returnType; }
		virtual bool IsStatic() const { return _isStatic; }
		virtual bool IsLatent() const { return _isLatent; }
		virtual bool Call(void* vm, const TestVariable* args, std::uint32_t count, TestVariable* result)
		{
			return _call ? _call(vm, args, count, result) : false;
		}

		static void operator delete(void* block)
		{
			++deleted;
			::operator delete(block);
		}

	private:
		const char* _className;
		const char* _name;
		std::vector<std::uint64_t> _paramTypes;
		std::uint64_t _returnType;
		CallBehaviour _call;
		bool _isStatic;
		bool _isLatent;
	};

	// The VM's slots 24 to 26, called as a plug-in calls them.
	inline bool RegisterThroughSlot(void* vm, TestNative* function)
	{
		return Slot<bool (*)(void*, TestNative*)>(vm, 24)(vm, function);
	}

	inline bool TypeThroughSlot(void* vm, std::uint32_t formType, std::uint64_t* type)
	{
		return Slot<bool (*)(void*, std::uint32_t, std::uint64_t*)>(vm, 25)(vm, formType, type);
	}

	inline void* ObjectThroughSlot(void* vm, std::uint64_t handle, std::uint32_t formType)
	{
		return Slot<void* (*)(void*, std::uint64_t, std::uint32_t)>(vm, 26)(vm, handle, formType);
	}

	// The VM's type for actor parameters (0 when it has none).
	inline std::uint64_t ActorTypeOf(void* vm)
	{
		std::uint64_t type = kNoneType;
		TypeThroughSlot(vm, kActorForm, &type);
		return type;
	}
} // namespace sim::testing
