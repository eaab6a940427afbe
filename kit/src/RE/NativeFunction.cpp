/*
 * Describes native functions to the game's script VM and carries their calls across. A
 * NativeFunctionBase holds the names, types and callback, and BindNativeMethod hands it to the VM.
 * The functions in Slots answer queries about it, recovering the object from the IFunction pointer
 * with Of, and Call passes execution to the game's own routine. Arguments then locates a frame's
 * page and reads variables from it, while SetResult replaces a variable's value.
 */
#include "RE/BSScript/NativeFunction.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "RE/GameCall.h"
#include "RE/GameIds.h"
#include "RE/MemoryManager.h"
#include "REL/Relocation.h"
#include "SKSE/Logger.h"

namespace RE::BSScript
{
	namespace
	{
		// Slot `slot` of a game object's table, as a plain function taking the object first.
		template <class Function, class Object> Function Slot(Object* object, std::size_t slot)
		{
			// The object's first word points to its table, which is indexed in whole pointers:
			// slot 2 lies 16 bytes into it.
			return reinterpret_cast<Function>((*reinterpret_cast<void* const* const*>(object))[slot]);
		}

		template <class Function> Function Game(std::uint64_t id)
		{
			return reinterpret_cast<Function>(REL::ID(id).address());
		}
	} // namespace

	RE_CALLS_GAME_CODE void BindNativeMethod(IVirtualMachine* vm, IFunction* function)
	{
		// The game declares it void in places: its answer means nothing.
		using Bind = void (*)(IVirtualMachine*, IFunction*);
		Slot<Bind>(vm, VirtualMachineSlot::kBindNativeMethod)(vm, function);
	}

	RE_CALLS_GAME_CODE TypeInfo GetScriptObjectType(IVirtualMachine* vm, std::uint32_t vmTypeId)
	{
		using GetType = bool (*)(IVirtualMachine*, std::uint32_t, ObjectTypeInfo**);
		// Starting from null lets the test below recognise a lookup that wrote no type.
		ObjectTypeInfo* type = nullptr;
		const bool found = Slot<GetType>(vm, VirtualMachineSlot::kGetScriptObjectType)(vm, vmTypeId, &type);
		if (type == nullptr)
		{
			return TypeCode::kNone;
		}
		// The out is a counted pointer; the VM keeps its own references, so the type outlives ours.
		std::atomic_ref<std::uint32_t>(type->refCount).fetch_sub(1, std::memory_order_acq_rel);
		// The reference was dropped whatever the lookup answered, so a type that came with false
		// is released too and kNone is returned.
		return found ? reinterpret_cast<TypeInfo>(type) : TypeCode::kNone;
	}

	// Resolves a script object to the game object behind it by way of its handle. Null is returned
	// for a null object, a missing policy, a handle of another type or one whose object is no
	// longer available.
	RE_CALLS_GAME_CODE void* GetFormOfObject(IVirtualMachine* vm, Object* object, std::uint32_t vmTypeId)
	{
		if (object == nullptr)
		{
			return nullptr;
		}
		const std::uint64_t handle = Game<std::uint64_t (*)(const Object*)>(kObjectGetHandleId)(object);
		using GetPolicy = IObjectHandlePolicy* (*)(IVirtualMachine*);
		IObjectHandlePolicy* policy = Slot<GetPolicy>(vm, VirtualMachineSlot::kGetObjectHandlePolicy)(vm);
		if (policy == nullptr)
		{
			return nullptr;
		}
		using IsType = bool (*)(const IObjectHandlePolicy*, std::uint32_t, std::uint64_t);
		using IsAvailable = bool (*)(const IObjectHandlePolicy*, std::uint64_t);
		using GetObject = void* (*)(const IObjectHandlePolicy*, std::uint32_t, std::uint64_t);
		// The type is asked first, then availability, and only a handle that passes both is
		// resolved. The caller can therefore cast the untyped result to the class that belongs to
		// vmTypeId.
		if (!Slot<IsType>(policy, HandlePolicySlot::kHandleIsType)(policy, vmTypeId, handle) ||
		    !Slot<IsAvailable>(policy, HandlePolicySlot::kIsHandleObjectAvailable)(policy, handle))
		{
			return nullptr;
		}
		return Slot<GetObject>(policy, HandlePolicySlot::kGetObjectForHandle)(policy, vmTypeId, handle);
	}

	namespace NF_util
	{
		namespace
		{
			constexpr std::size_t kCountBytes = sizeof(std::uint64_t);
		}

		// Builds one heap block: an 8-byte count, then the entries. The entries pointer skips the
		// count, so it is not the address that HeapAllocate returned. With no parameters nothing
		// is allocated.
		ParameterTable::ParameterTable(const TypeInfo* types, std::uint16_t paramCount)
		{
			if (paramCount == 0)
			{
				return;
			}
			auto* block =
			    static_cast<std::uint8_t*>(HeapAllocate(kCountBytes + paramCount * sizeof(ParameterEntry)));
			*reinterpret_cast<std::uint64_t*>(block) = paramCount;
			entries = reinterpret_cast<ParameterEntry*>(block + kCountBytes);
			for (std::uint16_t i = 0; i < paramCount; ++i)
			{
				char name[16];
				// Names count from 1, so index 0 becomes "param1". The longest, "param65535",
				// takes 11 bytes with its terminator and fits the buffer.
				std::snprintf(name, sizeof name, "param%u", unsigned(i) + 1);
				// The heap gives raw memory, so each entry is constructed in place; assigning
				// instead would release whatever the name's bytes happened to hold.
				new (&entries[i]) ParameterEntry{BSFixedString(name), types[i]};
			}
			count = total = paramCount;
		}

		ParameterTable::~ParameterTable()
		{
			if (entries == nullptr)
			{
				return;
			}
			// Entries were made by placement new, so their destructors must run by hand to release
			// the names before the block goes.
			for (std::uint16_t i = 0; i < total; ++i)
			{
				entries[i].~ParameterEntry();
			}
			// Steps back over the count to the address the heap handed out.
			HeapFree(reinterpret_cast<std::uint8_t*>(entries) - kCountBytes);
		}

		// The type list is copied into the table, so it need only live through this call.
		// Functions start out static, not callable from tasklets and without user flags.
		NativeFunctionBase::NativeFunctionBase(const IFunctionTable* table, const char* functionName,
		                                       const char* objectTypeName, TypeInfo resultType,
		                                       const TypeInfo* paramTypes, std::uint16_t paramCount,
		                                       Callback native)
		    : header{table, 0, 0}, name(functionName), className(objectTypeName), stateName(""),
		      returnType(resultType), params(paramTypes, paramCount), isStatic(true),
		      callableFromTasklets(false), isLatent(false), userFlags(0), docString(""), callback(native),
		      sourceFilename("<native>")
		{
		}

		// Function objects live on the game's heap, paired with the operator delete below.
		// HeapAllocate throws on failure, so null never comes back.
		void* NativeFunctionBase::operator new(std::size_t size)
		{
			return HeapAllocate(size);
		}

		void NativeFunctionBase::operator delete(void* block) noexcept
		{
			HeapFree(block);
		}

		void NativeFunctionBase::ReportFailure(const char* what) const noexcept
		{
			SKSE_LOG(Error, "%s.%s: the call failed: %s", className.data(), name.data(), what);
		}

		namespace Slots
		{
			const BSFixedString* GetName(const IFunction* self) noexcept
			{
				return &NativeFunctionBase::Of(self)->name;
			}
			const BSFixedString* GetObjectTypeName(const IFunction* self) noexcept
			{
				return &NativeFunctionBase::Of(self)->className;
			}
			const BSFixedString* GetStateName(const IFunction* self) noexcept
			{
				return &NativeFunctionBase::Of(self)->stateName;
			}
			// The type is returned through memory the caller supplies, and the answer is that same
			// address.
			TypeInfo* GetReturnType(const IFunction* self, TypeInfo* out) noexcept
			{
				*out = NativeFunctionBase::Of(self)->returnType;
				return out;
			}
			std::uint32_t GetParamCount(const IFunction* self) noexcept
			{
				return NativeFunctionBase::Of(self)->params.count;
			}
			// An index past the last parameter still fills both outputs, with an empty name and
			// kNone, so the caller never reads stale values.
			void GetParam(const IFunction* self, std::uint32_t index, BSFixedString* nameOut,
			              TypeInfo* typeOut) noexcept
			{
				const ParameterTable& params = NativeFunctionBase::Of(self)->params;
				if (index < params.count)
				{
					*nameOut = params.entries[index].name;
					*typeOut = params.entries[index].type;
				}
				else
				{
					*nameOut = BSFixedString("");
					*typeOut = TypeCode::kNone;
				}
			}
			// Only parameters take up the frame: InsertLocals adds nothing.
			std::uint32_t GetStackFrameSize(const IFunction* self) noexcept
			{
				return NativeFunctionBase::Of(self)->params.count;
			}
			bool GetIsNative(const IFunction*) noexcept
			{
				return true;
			}
			bool GetIsStatic(const IFunction* self) noexcept
			{
				return NativeFunctionBase::Of(self)->isStatic;
			}
			bool GetIsEmpty(const IFunction*) noexcept
			{
				return false;
			}
			std::uint32_t GetFunctionType(const IFunction*) noexcept
			{
				return 0; // a normal function
			}
			std::uint32_t GetUserFlags(const IFunction* self) noexcept
			{
				return NativeFunctionBase::Of(self)->userFlags;
			}
			const BSFixedString* GetDocString(const IFunction* self) noexcept
			{
				return &NativeFunctionBase::Of(self)->docString;
			}
			void InsertLocals(const IFunction*, StackFrame*) noexcept {}

			RE_CALLS_GAME_CODE std::uint32_t Call(IFunction* self, const Stack* const* stack,
			                                      ErrorLogger* logger, VirtualMachine* vm,
			                                      bool inTasklet) noexcept
			{
				// The game's own call sets the frame up and comes back through slots 0x15 and 0x16.
				try
				{
					using GameCall = std::uint32_t (*)(IFunction*, const Stack* const*, ErrorLogger*,
					                                   VirtualMachine*, bool);
					return Game<GameCall>(kNativeCallId)(self, stack, logger, vm, inTasklet);
				}
				catch (const std::exception& error)
				{
					NativeFunctionBase::Of(self)->ReportFailure(error.what());
				}
				catch (...)
				{
					NativeFunctionBase::Of(self)->ReportFailure("an exception that is no std::exception");
				}
				// Reached only after a caught exception. The function is noexcept, so an exception
				// that got past the handlers would end the process; instead it is logged and the
				// VM receives a failure code.
				return CallResult::kFailedAbort;
			}

			const BSFixedString* GetSourceFilename(const IFunction* self) noexcept
			{
				return &NativeFunctionBase::Of(self)->sourceFilename;
			}
			bool TranslateIPToLineNumber(const IFunction*, std::uint32_t, std::uint32_t* lineOut) noexcept
			{
				*lineOut = 0;
				return false;
			}
			// Only parameters have names here. With two of them, indices 0 and 1 succeed, while
			// index 2 gives an empty name and false.
			bool GetVarNameForStackIndex(const IFunction* self, std::uint32_t index,
			                             BSFixedString* nameOut) noexcept
			{
				const ParameterTable& params = NativeFunctionBase::Of(self)->params;
				if (index < params.count)
				{
					*nameOut = params.entries[index].name;
					return true;
				}
				*nameOut = BSFixedString("");
				return false;
			}
			bool CanBeCalledFromTasklets(const IFunction* self) noexcept
			{
				return NativeFunctionBase::Of(self)->callableFromTasklets;
			}
			void SetCallableFromTasklets(IFunction* self, bool callable) noexcept
			{
				NativeFunctionBase::Of(self)->callableFromTasklets = callable;
			}
			bool HasStub(const IFunction* self) noexcept
			{
				return NativeFunctionBase::Of(self)->callback != nullptr;
			}
		} // namespace Slots

		// Finds which page of the stack holds the frame, since the game's variable lookup wants
		// the page index as well as the frame. A frame with no parent stack or fewer than count
		// variables is refused, and on failure the members keep their former values.
		bool Arguments::Find(const StackFrame* frame, std::uint32_t count) noexcept
		{
			if (frame == nullptr || frame->parent == nullptr || frame->size < count)
			{
				return false;
			}
			const StackPageArray& pages = frame->parent->pages;
			const StackPage* entries = pages.data();
			if (entries == nullptr)
			{
				return false;
			}
			const auto address = reinterpret_cast<std::uintptr_t>(frame);
			for (std::uint32_t i = 0; i < pages.size(); ++i)
			{
				const MemoryPage* page = entries[i].page;
				if (page == nullptr)
				{
					continue;
				}
				const auto begin = reinterpret_cast<std::uintptr_t>(page->bytes);
				// Testing begin first keeps the subtraction from wrapping. For a page at 0x1000 of
				// size 0x400, 0x13FF is inside and 0x1400 is not.
				if (address >= begin && address - begin < page->size)
				{
					_frame = frame;
					_page = i;
					return true;
				}
			}
			return false;
		}

		// Valid only after Find has returned true, as it relies on the stored frame and page. The
		// index is not checked here, so it must stay below the count given to Find.
		RE_CALLS_GAME_CODE const Variable& Arguments::operator[](std::uint32_t index) const
		{
			using GetVariable =
			    Variable* (*)(Stack*, const StackFrame*, std::uint32_t index, std::uint32_t page);
			return *Game<GetVariable>(kStackFrameVariableId)(_frame->parent, _frame, index, _page);
		}

		// Gives up the string or object the variable held before overwriting it, as the pointer
		// would be lost afterwards. No reference is added for the new value, so the caller must
		// supply one that the variable can keep.
		RE_CALLS_GAME_CODE void SetResult(Variable* result, TypeInfo type, Variable::Value value) noexcept
		{
			if (result->type == TypeCode::kString && result->value.s != nullptr)
			{
				Game<void (*)(const char**)>(kStringReleaseId)(&result->value.s);
			}
			else if (IsObjectType(result->type) && result->value.object != nullptr)
			{
				Game<void (*)(Object*)>(kObjectDecRefId)(result->value.object);
			}
			result->type = type;
			result->value = value;
		}

		// Looks the type up afresh on each call and logs a failure, but still returns kNone, which
		// callers must expect.
		TypeInfo ActorType(IVirtualMachine* vm)
		{
			const TypeInfo type = GetScriptObjectType(vm, kActorFormType);
			if (type == TypeCode::kNone)
			{
				SKSE_LOG(Error, "Failed to get vm type id for class!");
			}
			return type;
		}
	} // namespace NF_util
} // namespace RE::BSScript
