#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "RE/BSFixedString.h"
#include "RE/BSScript/Stack.h"
#include "RE/BSScript/Variable.h"

namespace RE::BSScript
{
	class ErrorLogger;
	// The game's VM as natives see it; its first base is the IVirtualMachine, at the same address.
	class IVirtualMachine;
	using VirtualMachine = IVirtualMachine;

	struct IFunctionTable;

	// A function as the VM holds it: a table of plain functions in the game's (MSVC's) numbering,
	// each taking the object first, and the count of the VM's references.
	struct IFunction
	{
		const IFunctionTable* table;
		std::uint32_t refCount;
		std::uint32_t pad0C;
	};
	static_assert(offsetof(IFunction, table) == 0x00);
	static_assert(offsetof(IFunction, refCount) == 0x08);
	static_assert(std::is_standard_layout_v<IFunction> && !std::is_polymorphic_v<IFunction>);

	// The function's table, 0x17 slots. A class result (0x04) is written through the pointer after
	// `self` and that pointer returned, as MSVC returns classes from member functions.
	struct IFunctionTable
	{
		void* (*ScalarDeletingDestructor)(IFunction* self, std::uint32_t flags);
		const BSFixedString* (*GetName)(const IFunction* self);
		const BSFixedString* (*GetObjectTypeName)(const IFunction* self);
		const BSFixedString* (*GetStateName)(const IFunction* self);
		TypeInfo* (*GetReturnType)(const IFunction* self, TypeInfo* out);
		std::uint32_t (*GetParamCount)(const IFunction* self);
		void (*GetParam)(const IFunction* self, std::uint32_t index, BSFixedString* nameOut,
		                 TypeInfo* typeOut);
		std::uint32_t (*GetStackFrameSize)(const IFunction* self);
		bool (*GetIsNative)(const IFunction* self);
		bool (*GetIsStatic)(const IFunction* self);
		bool (*GetIsEmpty)(const IFunction* self);
		std::uint32_t (*GetFunctionType)(const IFunction* self);
		std::uint32_t (*GetUserFlags)(const IFunction* self);
		const BSFixedString* (*GetDocString)(const IFunction* self);
		void (*InsertLocals)(const IFunction* self, StackFrame* frame);
		std::uint32_t (*Call)(IFunction* self, const Stack* const* stack, ErrorLogger* logger,
		                      VirtualMachine* vm, bool inTasklet);
		const BSFixedString* (*GetSourceFilename)(const IFunction* self);
		bool (*TranslateIPToLineNumber)(const IFunction* self, std::uint32_t ip, std::uint32_t* lineOut);
		bool (*GetVarNameForStackIndex)(const IFunction* self, std::uint32_t index, BSFixedString* nameOut);
		bool (*CanBeCalledFromTasklets)(const IFunction* self);
		void (*SetCallableFromTasklets)(IFunction* self, bool callable);
		bool (*HasStub)(const IFunction* self);
		bool (*MarshallAndDispatch)(IFunction* self, Variable* selfObject, VirtualMachine* vm,
		                            std::uint32_t stackId, Variable* result, const StackFrame* frame);
	};
	static_assert(sizeof(IFunctionTable) == 0x17 * 8);
	static_assert(offsetof(IFunctionTable, GetReturnType) == 0x04 * 8);
	static_assert(offsetof(IFunctionTable, GetParam) == 0x06 * 8);
	static_assert(offsetof(IFunctionTable, Call) == 0x0F * 8);
	static_assert(offsetof(IFunctionTable, GetSourceFilename) == 0x10 * 8);
	static_assert(offsetof(IFunctionTable, GetVarNameForStackIndex) == 0x12 * 8);
	static_assert(offsetof(IFunctionTable, HasStub) == 0x15 * 8);
	static_assert(offsetof(IFunctionTable, MarshallAndDispatch) == 0x16 * 8);

	// What the game's Call answers.
	namespace CallResult
	{
		inline constexpr std::uint32_t kCompleted = 0;
		inline constexpr std::uint32_t kSetupForVM = 1;
		inline constexpr std::uint32_t kInProgress = 2;
		inline constexpr std::uint32_t kFailedRetry = 3;
		inline constexpr std::uint32_t kFailedAbort = 4;
	} // namespace CallResult
} // namespace RE::BSScript
