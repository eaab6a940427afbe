#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "RE/Actor.h"
#include "RE/BSFixedString.h"
#include "RE/BSScript/IFunction.h"
#include "RE/BSScript/IVirtualMachine.h"

namespace RE::BSScript
{
	namespace NF_util
	{
		// What every native shares: its names and its declared types, and its place on the host's
		// heap, where the VM that owns it frees it.
		class NativeFunctionBase : public IFunction
		{
		public:
			static constexpr std::size_t kMaxParams = 8;

			// `name` and `className` must outlive the function: the VM reads them whenever it likes.
			NativeFunctionBase(const char* name, const char* className, TypeInfo returnType,
			                   const TypeInfo* paramTypes, std::uint32_t paramCount);

			const char* GetName() const override { return _name; }
			const char* GetObjectTypeName() const override { return _className; }
			std::uint32_t GetParamCount() const override { return _paramCount; }
			TypeInfo GetParamType(std::uint32_t index) const override
			{
				return index < _paramCount ? _paramTypes[index] : TypeCode::kNone;
			}
			TypeInfo GetReturnType() const override { return _returnType; }
			bool IsStatic() const override { return true; }
			bool IsLatent() const override { return false; }

			// On the host's heap; std::bad_alloc when it has no room.
			static void* operator new(std::size_t size);
			static void operator delete(void* block) noexcept;

		private:
			const char* _name;
			const char* _className;
			TypeInfo _returnType;
			std::array<TypeInfo, kMaxParams> _paramTypes{};
			std::uint32_t _paramCount;
		};

		// The VM's type for an actor parameter, or none (after the kit's error line) when the VM has
		// no object type for actors.
		TypeInfo ActorType(IVirtualMachine* vm);

		// How one C++ type of a native travels as a script value.
		template <class T> struct ValueTraits;

		template <> struct ValueTraits<void>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kNone; }
		};
		template <> struct ValueTraits<std::int32_t>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kInt; }
			static std::int32_t Unpack(IVirtualMachine*, const Variable& v) { return v.value.i; }
			static void Pack(Variable& v, std::int32_t x) { v.value.i = x; }
		};
		// The script's 32-bit integer read as unsigned: -1 is 4294967295.
		template <> struct ValueTraits<std::uint32_t>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kInt; }
			static std::uint32_t Unpack(IVirtualMachine*, const Variable& v)
			{
				return static_cast<std::uint32_t>(v.value.i);
			}
			static void Pack(Variable& v, std::uint32_t x) { v.value.i = static_cast<std::int32_t>(x); }
		};
		template <> struct ValueTraits<float>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kFloat; }
			static float Unpack(IVirtualMachine*, const Variable& v) { return v.value.f; }
			static void Pack(Variable& v, float x) { v.value.f = x; }
		};
		template <> struct ValueTraits<bool>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kBool; }
			static bool Unpack(IVirtualMachine*, const Variable& v) { return v.value.b != 0; }
			static void Pack(Variable& v, bool x) { v.value.b = x ? 1 : 0; }
		};
		template <> struct ValueTraits<BSFixedString>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kString; }
			static BSFixedString Unpack(IVirtualMachine*, const Variable& v)
			{
				return BSFixedString(v.value.s);
			}
		};
		// A handle that names no loaded actor arrives as null, as None does.
		template <> struct ValueTraits<Actor*>
		{
			static TypeInfo Type(IVirtualMachine* vm) { return ActorType(vm); }
			static Actor* Unpack(IVirtualMachine* vm, const Variable& v)
			{
				return v.value.handle == 0
				           ? nullptr
				           : static_cast<Actor*>(GetObjectForHandle(vm, v.value.handle, kActorFormType));
			}
		};
	} // namespace NF_util

	template <class Signature> class NativeFunction;

	// A global native: a callback whose first parameter marks it as one, its script parameters and
	// result following from its C++ types.
	template <class Result, class... Params>
	class NativeFunction<Result(StaticFunctionTag*, Params...)> : public NF_util::NativeFunctionBase
	{
	public:
		using Callback = Result (*)(StaticFunctionTag*, Params...);
		static_assert(sizeof...(Params) <= kMaxParams);

		NativeFunction(const char* name, const char* className, Callback callback, IVirtualMachine* vm)
		    : NativeFunction(name, className, callback, vm,
		                     std::array<TypeInfo, sizeof...(Params) + 1>{
		                         NF_util::ValueTraits<Params>::Type(vm)..., TypeCode::kNone})
		{
		}

		bool Call(IVirtualMachine* vm, const Variable* args, std::uint32_t count, Variable* result) override
		{
			if (count != sizeof...(Params))
			{
				return false;
			}
			CallWith(vm, args, result, std::index_sequence_for<Params...>{});
			return true;
		}

	private:
		NativeFunction(const char* name, const char* className, Callback callback, IVirtualMachine* vm,
		               const std::array<TypeInfo, sizeof...(Params) + 1>& paramTypes)
		    : NativeFunctionBase(name, className, NF_util::ValueTraits<Result>::Type(vm), paramTypes.data(),
		                         sizeof...(Params)),
		      _callback(callback)
		{
		}

		template <std::size_t... I>
		void CallWith(IVirtualMachine* vm, const Variable* args, Variable* result, std::index_sequence<I...>)
		{
			result->type = GetReturnType();
			result->value.handle = 0;
			if constexpr (std::is_void_v<Result>)
			{
				_callback(nullptr, NF_util::ValueTraits<Params>::Unpack(vm, args[I])...);
			}
			else
			{
				NF_util::ValueTraits<Result>::Pack(
				    *result, _callback(nullptr, NF_util::ValueTraits<Params>::Unpack(vm, args[I])...));
			}
		}

		Callback _callback;
	};

	// Makes the native-function object on the host's heap and hands it to the VM, which owns it from
	// then on. The VM's answer. Throws std::bad_alloc when the host's heap has no room.
	template <class Result, class... Params>
	bool RegisterNative(IVirtualMachine* vm, const char* className, const char* name,
	                    Result (*callback)(StaticFunctionTag*, Params...))
	{
		auto* function =
		    new NativeFunction<Result(StaticFunctionTag*, Params...)>(name, className, callback, vm);
		return RegisterFunction(vm, function);
	}
} // namespace RE::BSScript
