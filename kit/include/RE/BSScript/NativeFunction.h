#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

#include "RE/Actor.h"
#include "RE/BSFixedString.h"
#include "RE/BSScript/IFunction.h"
#include "RE/BSScript/IVirtualMachine.h"

// Script natives as the game's VM binds and calls them: objects on the game's heap, laid out as the
// game's NativeFunctionBase, whose table of plain functions the VM calls (no C++ virtual function
// reaches the game: its compiler numbers and returns differently).
namespace RE::BSScript
{
	namespace NF_util
	{
		struct ParameterEntry
		{
			BSFixedString name;
			TypeInfo type;
		};
		static_assert(sizeof(ParameterEntry) == 0x10);
		static_assert(std::is_standard_layout_v<ParameterEntry> && !std::is_polymorphic_v<ParameterEntry>);

		// The declared parameters: an array on the game's heap whose block starts with its element
		// count as a uint64, 8 bytes before the first entry. Names are "param1", "param2", ...
		struct ParameterTable
		{
			// Throws std::bad_alloc, having taken nothing, when the game's heap has no room.
			ParameterTable(const TypeInfo* types, std::uint16_t count);
			~ParameterTable();
			ParameterTable(const ParameterTable&) = delete;
			ParameterTable& operator=(const ParameterTable&) = delete;

			ParameterEntry* entries = nullptr; // null without parameters
			std::uint16_t count = 0;
			std::uint16_t total = 0;
			std::uint32_t pad0C = 0;
		};
		static_assert(offsetof(ParameterTable, entries) == 0x00);
		static_assert(offsetof(ParameterTable, count) == 0x08);
		static_assert(offsetof(ParameterTable, total) == 0x0A);
		static_assert(sizeof(ParameterTable) == 0x10);

		// What every native shares: the game's 0x50 bytes, then the binding's own. The VM owns the
		// object once bound and destroys it through slot 0 when its last reference goes.
		class NativeFunctionBase
		{
		public:
			using Callback = void (*)(); // the native, cast back to its type by NativeFunction
			static constexpr std::size_t kMaxParams = 8;

			// Interns the names. Throws std::bad_alloc, giving back what it took, when the game's heap
			// has no room for the parameter array.
			NativeFunctionBase(const IFunctionTable* table, const char* functionName,
			                   const char* objectTypeName, TypeInfo resultType, const TypeInfo* paramTypes,
			                   std::uint16_t paramCount, Callback native);
			NativeFunctionBase(const NativeFunctionBase&) = delete;
			NativeFunctionBase& operator=(const NativeFunctionBase&) = delete;

			IFunction* AsFunction() noexcept { return &header; }
			static NativeFunctionBase* Of(IFunction* function) noexcept
			{
				return reinterpret_cast<NativeFunctionBase*>(function);
			}
			static const NativeFunctionBase* Of(const IFunction* function) noexcept
			{
				return reinterpret_cast<const NativeFunctionBase*>(function);
			}

			// On the game's heap; std::bad_alloc when it has no room.
			static void* operator new(std::size_t size);
			static void operator delete(void* block) noexcept;

			// One error line naming the function, for a call that failed with `what`.
			void ReportFailure(const char* what) const noexcept;

			// The game's part. Public so that its offsets are pinned below.
			IFunction header;          // 0x00: the table and the VM's count (0 until bound)
			BSFixedString name;        // 0x10
			BSFixedString className;   // 0x18
			BSFixedString stateName;   // 0x20: "", the empty state
			TypeInfo returnType;       // 0x28
			ParameterTable params;     // 0x30
			bool isStatic;             // 0x40: a global function
			bool callableFromTasklets; // 0x41
			bool isLatent;             // 0x42
			std::uint32_t userFlags;   // 0x44
			BSFixedString docString;   // 0x48: ""
			// The binding's part.
			Callback callback;            // 0x50
			BSFixedString sourceFilename; // 0x58: "<native>"
		};
		static_assert(std::is_standard_layout_v<NativeFunctionBase> &&
		              !std::is_polymorphic_v<NativeFunctionBase>);
		static_assert(offsetof(NativeFunctionBase, header) == 0x00);
		static_assert(offsetof(NativeFunctionBase, name) == 0x10);
		static_assert(offsetof(NativeFunctionBase, className) == 0x18);
		static_assert(offsetof(NativeFunctionBase, stateName) == 0x20);
		static_assert(offsetof(NativeFunctionBase, returnType) == 0x28);
		static_assert(offsetof(NativeFunctionBase, params) == 0x30);
		static_assert(offsetof(NativeFunctionBase, isStatic) == 0x40);
		static_assert(offsetof(NativeFunctionBase, callableFromTasklets) == 0x41);
		static_assert(offsetof(NativeFunctionBase, isLatent) == 0x42);
		static_assert(offsetof(NativeFunctionBase, userFlags) == 0x44);
		static_assert(offsetof(NativeFunctionBase, docString) == 0x48);
		static_assert(offsetof(NativeFunctionBase, callback) == 0x50);

		// The slots every native shares (the table's other slots come from NativeFunction).
		namespace Slots
		{
			const BSFixedString* GetName(const IFunction* self) noexcept;
			const BSFixedString* GetObjectTypeName(const IFunction* self) noexcept;
			const BSFixedString* GetStateName(const IFunction* self) noexcept;
			TypeInfo* GetReturnType(const IFunction* self, TypeInfo* out) noexcept;
			std::uint32_t GetParamCount(const IFunction* self) noexcept;
			void GetParam(const IFunction* self, std::uint32_t index, BSFixedString* nameOut,
			              TypeInfo* typeOut) noexcept;
			std::uint32_t GetStackFrameSize(const IFunction* self) noexcept;
			bool GetIsNative(const IFunction* self) noexcept;
			bool GetIsStatic(const IFunction* self) noexcept;
			bool GetIsEmpty(const IFunction* self) noexcept;
			std::uint32_t GetFunctionType(const IFunction* self) noexcept;
			std::uint32_t GetUserFlags(const IFunction* self) noexcept;
			const BSFixedString* GetDocString(const IFunction* self) noexcept;
			void InsertLocals(const IFunction* self, StackFrame* frame) noexcept;
			std::uint32_t Call(IFunction* self, const Stack* const* stack, ErrorLogger* logger,
			                   VirtualMachine* vm, bool inTasklet) noexcept;
			const BSFixedString* GetSourceFilename(const IFunction* self) noexcept;
			bool TranslateIPToLineNumber(const IFunction* self, std::uint32_t ip,
			                             std::uint32_t* lineOut) noexcept;
			bool GetVarNameForStackIndex(const IFunction* self, std::uint32_t index,
			                             BSFixedString* nameOut) noexcept;
			bool CanBeCalledFromTasklets(const IFunction* self) noexcept;
			void SetCallableFromTasklets(IFunction* self, bool callable) noexcept;
			bool HasStub(const IFunction* self) noexcept;
		} // namespace Slots

		constexpr IFunctionTable MakeTable(decltype(IFunctionTable::ScalarDeletingDestructor) destroy,
		                                   decltype(IFunctionTable::MarshallAndDispatch) dispatch) noexcept
		{
			return {destroy,
			        &Slots::GetName,
			        &Slots::GetObjectTypeName,
			        &Slots::GetStateName,
			        &Slots::GetReturnType,
			        &Slots::GetParamCount,
			        &Slots::GetParam,
			        &Slots::GetStackFrameSize,
			        &Slots::GetIsNative,
			        &Slots::GetIsStatic,
			        &Slots::GetIsEmpty,
			        &Slots::GetFunctionType,
			        &Slots::GetUserFlags,
			        &Slots::GetDocString,
			        &Slots::InsertLocals,
			        &Slots::Call,
			        &Slots::GetSourceFilename,
			        &Slots::TranslateIPToLineNumber,
			        &Slots::GetVarNameForStackIndex,
			        &Slots::CanBeCalledFromTasklets,
			        &Slots::SetCallableFromTasklets,
			        &Slots::HasStub,
			        dispatch};
		}

		// A call's frame, found in its stack; its arguments through the game's accessor.
		class Arguments
		{
		public:
			// False when no page of the frame's stack holds the frame, or the frame holds fewer than
			// `count` variables.
			bool Find(const StackFrame* frame, std::uint32_t count) noexcept;
			const Variable& operator[](std::uint32_t index) const;

		private:
			const StackFrame* _frame = nullptr;
			std::uint32_t _page = 0;
		};

		// Writes a result: first releases what `result` held (a string, an object), then the type and
		// the value, whose unused bytes are zero.
		void SetResult(Variable* result, TypeInfo type, Variable::Value value) noexcept;

		// The VM's type for an actor parameter, or none (after the kit's error line) when the VM has
		// no object type for actors.
		TypeInfo ActorType(IVirtualMachine* vm);

		inline Variable::Value ZeroValue() noexcept
		{
			Variable::Value value;
			value.raw = 0;
			return value;
		}

		// How one C++ type of a native travels as a script value. A variable of another type than the
		// parameter's arrives as the type's zero value, its value never followed as a pointer.
		template <class T> struct ValueTraits;

		template <> struct ValueTraits<void>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kNone; }
		};
		template <> struct ValueTraits<std::int32_t>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kInt; }
			static std::int32_t Unpack(IVirtualMachine*, const Variable& v)
			{
				return v.type == TypeCode::kInt ? v.value.i : 0;
			}
			static void Pack(Variable::Value& v, std::int32_t x) { v.i = x; }
		};
		// The script's 32-bit integer read as unsigned: -1 is 4294967295.
		template <> struct ValueTraits<std::uint32_t>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kInt; }
			static std::uint32_t Unpack(IVirtualMachine*, const Variable& v)
			{
				return v.type == TypeCode::kInt ? static_cast<std::uint32_t>(v.value.i) : 0u;
			}
			static void Pack(Variable::Value& v, std::uint32_t x) { v.i = static_cast<std::int32_t>(x); }
		};
		template <> struct ValueTraits<float>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kFloat; }
			static float Unpack(IVirtualMachine*, const Variable& v)
			{
				return v.type == TypeCode::kFloat ? v.value.f : 0.0f;
			}
			static void Pack(Variable::Value& v, float x) { v.f = x; }
		};
		template <> struct ValueTraits<bool>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kBool; }
			static bool Unpack(IVirtualMachine*, const Variable& v)
			{
				return v.type == TypeCode::kBool && v.value.b != 0;
			}
			static void Pack(Variable::Value& v, bool x) { v.b = x ? 1 : 0; }
		};
		// A counted copy, released when the native's parameter goes at the end of the call.
		template <> struct ValueTraits<BSFixedString>
		{
			static TypeInfo Type(IVirtualMachine*) { return TypeCode::kString; }
			static BSFixedString Unpack(IVirtualMachine*, const Variable& v)
			{
				return v.type == TypeCode::kString ? BSFixedString::Share(v.value.s) : BSFixedString();
			}
		};
		// None, and an object that is no loaded actor, arrive as null.
		template <> struct ValueTraits<Actor*>
		{
			static TypeInfo Type(IVirtualMachine* vm) { return ActorType(vm); }
			static Actor* Unpack(IVirtualMachine* vm, const Variable& v)
			{
				return IsObjectType(v.type)
				           ? static_cast<Actor*>(GetFormOfObject(vm, v.value.object, kActorFormType))
				           : nullptr;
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
		using Native = Result (*)(StaticFunctionTag*, Params...);
		static_assert(sizeof...(Params) <= kMaxParams);

		NativeFunction(const char* functionName, const char* objectTypeName, Native native,
		               IVirtualMachine* vm)
		    : NativeFunction(functionName, objectTypeName, native, vm,
		                     std::array<TypeInfo, sizeof...(Params) + 1>{
		                         NF_util::ValueTraits<Params>::Type(vm)..., TypeCode::kNone})
		{
		}

	private:
		NativeFunction(const char* functionName, const char* objectTypeName, Native native,
		               IVirtualMachine* vm, const std::array<TypeInfo, sizeof...(Params) + 1>& paramTypes)
		    : NativeFunctionBase(&kTable, functionName, objectTypeName,
		                         NF_util::ValueTraits<Result>::Type(vm), paramTypes.data(), sizeof...(Params),
		                         reinterpret_cast<Callback>(native))
		{
		}

		// Slot 0: the scalar deleting destructor.
		static void* Destroy(IFunction* self, std::uint32_t flags) noexcept
		{
			auto* function = static_cast<NativeFunction*>(Of(self));
			function->~NativeFunction();
			if ((flags & 1) != 0)
			{
				NativeFunctionBase::operator delete(function);
			}
			return self;
		}

		// Slot 0x16: the arguments from the frame, the call, the result.
		static bool MarshallAndDispatch(IFunction* self, Variable*, VirtualMachine* vm, std::uint32_t,
		                                Variable* result, const StackFrame* frame) noexcept
		{
			auto* function = static_cast<NativeFunction*>(Of(self));
			try
			{
				NF_util::Arguments args;
				if (function->callback != nullptr && args.Find(frame, sizeof...(Params)))
				{
					function->Dispatch(vm, args, result, std::index_sequence_for<Params...>{});
					return true;
				}
			}
			catch (const std::exception& error)
			{
				function->ReportFailure(error.what());
			}
			catch (...)
			{
				function->ReportFailure("an exception that is no std::exception");
			}
			NF_util::SetResult(result, TypeCode::kNone, NF_util::ZeroValue());
			return false;
		}

		// The arguments are read first, left to right (a braced list fixes the order, which a call's
		// own argument list leaves to the compiler), since reading an actor calls into the game.
		template <std::size_t... I>
		void Dispatch([[maybe_unused]] IVirtualMachine* vm, [[maybe_unused]] const NF_util::Arguments& args,
		              Variable* result, std::index_sequence<I...>) const
		{
			const auto native = reinterpret_cast<Native>(callback);
			std::tuple<Params...> arguments{NF_util::ValueTraits<Params>::Unpack(vm, args[I])...};
			Variable::Value value = NF_util::ZeroValue();
			if constexpr (std::is_void_v<Result>)
			{
				native(nullptr, std::get<I>(std::move(arguments))...);
			}
			else
			{
				NF_util::ValueTraits<Result>::Pack(value,
				                                   native(nullptr, std::get<I>(std::move(arguments))...));
			}
			NF_util::SetResult(result, returnType, value);
		}

		static constexpr IFunctionTable kTable = NF_util::MakeTable(&Destroy, &MarshallAndDispatch);
	};

	// Makes the native-function object on the game's heap and hands it to the VM, which owns it from
	// then on. Throws std::bad_alloc, having taken nothing, when the game's heap has no room.
	template <class Result, class... Params>
	void RegisterNative(IVirtualMachine* vm, const char* className, const char* name,
	                    Result (*native)(StaticFunctionTag*, Params...))
	{
		using Function = NativeFunction<Result(StaticFunctionTag*, Params...)>;
		static_assert(std::is_standard_layout_v<Function> && !std::is_polymorphic_v<Function>);
		static_assert(sizeof(Function) == sizeof(NF_util::NativeFunctionBase));
		auto* function = new Function(name, className, native, vm);
		BindNativeMethod(vm, function->AsFunction());
	}
} // namespace RE::BSScript
