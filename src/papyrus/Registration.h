#pragma once

#include <new>

#include "RE/BSScript/NativeFunction.h"

namespace Visora
{
	// Binds the natives of one script class to the VM. The VM and the loader call the registration
	// functions, so nothing may be thrown out of them: a host heap without room for a native's object
	// is logged and ends the registration with false.
	class NativeBinder
	{
	public:
		NativeBinder(RE::BSScript::IVirtualMachine* vm, const char* className)
		    : _vm(vm), _className(className)
		{
		}

		// The VM's answer is not looked at; false only when the native could not be made.
		template <class Result, class... Params>
		bool Bind(const char* name, Result (*native)(RE::StaticFunctionTag*, Params...)) noexcept
		{
			try
			{
				RE::BSScript::RegisterNative(_vm, _className, name, native);
				return true;
			}
			catch (const std::bad_alloc&)
			{
				ReportNoRoom(name);
			}
			catch (...)
			{
				ReportFailure(name);
			}
			return false;
		}

	private:
		void ReportNoRoom(const char* name) const;
		void ReportFailure(const char* name) const;

		RE::BSScript::IVirtualMachine* _vm;
		const char* _className;
	};
} // namespace Visora
