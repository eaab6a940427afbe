#pragma once

#include <cstdint>

#include "RE/BSScript/Variable.h"

namespace RE::BSScript
{
	class IVirtualMachine;

	// A function the VM can bind and call, laid out as the VM expects: after the destructor (slots 0
	// and 1) the slots 2 to 9 in this order.
	class IFunction
	{
	public:
		IFunction() = default;
		IFunction(const IFunction&) = delete;
		IFunction& operator=(const IFunction&) = delete;
		virtual ~IFunction() = default;

		virtual const char* GetName() const = 0;
		virtual const char* GetObjectTypeName() const = 0;
		virtual std::uint32_t GetParamCount() const = 0;
		virtual TypeInfo GetParamType(std::uint32_t index) const = 0;
		virtual TypeInfo GetReturnType() const = 0;
		virtual bool IsStatic() const = 0;
		virtual bool IsLatent() const = 0;
		// Runs the function with the script's arguments; false, with `result` untouched, when
		// `count` is not the parameter count.
		virtual bool Call(IVirtualMachine* vm, const Variable* args, std::uint32_t count,
		                  Variable* result) = 0;
	};
} // namespace RE::BSScript
