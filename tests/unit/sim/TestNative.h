#pragma once

// A native-function object of the tests' own, laid out as the game's (docs/game-interface.md: the
// fields from +0x00 to +0x50 and a table of 0x17 plain functions in MSVC's numbering), defined apart
// from the VM's view of it and from the kit's, so that a slot the VM reads or calls wrongly shows as
// a wrong value instead of agreeing with itself. It reaches the host only through the host's items
// (found by ID, as a plug-in finds them) and the VM only through the VM's table. Shared by the unit
// tests and the loader tests' plug-in, so it needs nothing from the simulator or GoogleTest.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace sim::testing
{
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
	inline constexpr std::uint32_t kActorTypeId = 62;

	// The host's functions, by ID.
	struct HostCalls
	{
		const char** (*makeString)(const char** self, const char* text); // 67819
		void (*releaseString)(const char** data);                        // 67847
		std::uint32_t (*call)(void* function, const void* const* stack, void* logger, void* vm,
		                      bool); // 97923
		TestVariable* (*frameVariable)(void* stack, const void* frame, std::uint32_t index,
		                               std::uint32_t page);                                       // 97746
		std::uint64_t (*getHandle)(const void* object);                                           // 97463
		void (*incRef)(void* object);                                                             // 97468
		void (*decRef)(void* object);                                                             // 97469
		void* (*heapManager)();                                                                   // 11045
		void* (*allocate)(void* manager, std::size_t size, std::int32_t alignment, bool aligned); // 66859
		void (*deallocate)(void* manager, void* block, bool aligned);                             // 66861
	};

	inline HostCalls& Host()
	{
		static HostCalls calls{};
		return calls;
	}

	// Fills Host() through `find`, which gives a host item's address by ID.
	inline void UseHost(std::uintptr_t (*find)(std::uint64_t id))
	{
		HostCalls& host = Host();
		const auto get = [&](auto& field, std::uint64_t id)
		{ field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(find(id)); };
		get(host.makeString, 67819);
		get(host.releaseString, 67847);
		get(host.call, 97923);
		get(host.frameVariable, 97746);
		get(host.getHandle, 97463);
		get(host.incRef, 97468);
		get(host.decRef, 97469);
		get(host.heapManager, 11045);
		get(host.allocate, 66859);
		get(host.deallocate, 66861);
	}

	// A copy of a pool string as the game's code makes it: the entry's count (bits 0-14 of the
	// uint16 at text - 0x18 + 0x08) goes up by one unless it is saturated.
	inline void CopyString(const char* text)
	{
		if (text == nullptr)
		{
			return;
		}
		std::atomic_ref<std::uint16_t> flags(
		    *reinterpret_cast<std::uint16_t*>(const_cast<char*>(text) - 0x10));
		std::uint16_t old = flags.load();
		while ((old & 0x7FFF) != 0x7FFF &&
		       !flags.compare_exchange_weak(old, static_cast<std::uint16_t>(old + 1)))
		{
		}
	}

	inline std::uint16_t StringCount(const char* text)
	{
		return text == nullptr ? 0 : *reinterpret_cast<const std::uint16_t*>(text - 0x10) & 0x7FFF;
	}

	inline const char* MakeString(const char* text)
	{
		const char* data = nullptr;
		Host().makeString(&data, text);
		return data;
	}

	using CallBehaviour =
	    std::function<bool(void* vm, const TestVariable* args, std::uint32_t count, TestVariable* result)>;

	struct TestParam
	{
		const char* name;
		std::uint64_t type;
	};

	// What a test native saw, beside its game fields.
	struct TestNativeState
	{
		CallBehaviour behaviour;
		std::array<std::uint32_t, 0x17> slotCalls{};
		std::uint32_t lastStackId = 0;
		void* lastVm = nullptr;
		std::uint32_t lastPage = 0;
		const void* lastSelf = nullptr;
		const void* lastFrame = nullptr;
	};

	struct TestNative
	{
		const void* const* table;
		std::uint32_t refCount;
		std::uint32_t pad0C;
		const char* name;
		const char* className;
		const char* stateName;
		std::uint64_t returnType;
		TestParam* params;
		std::uint16_t paramCount;
		std::uint16_t paramTotal;
		std::uint32_t pad3C;
		bool isStatic;
		bool callableFromTasklets;
		bool isLatent;
		std::uint8_t pad43;
		std::uint32_t userFlags;
		const char* docString;
		TestNativeState* state; // the tests' own, past the game's fields
	};
	static_assert(offsetof(TestNative, refCount) == 0x08);
	static_assert(offsetof(TestNative, name) == 0x10);
	static_assert(offsetof(TestNative, className) == 0x18);
	static_assert(offsetof(TestNative, stateName) == 0x20);
	static_assert(offsetof(TestNative, returnType) == 0x28);
	static_assert(offsetof(TestNative, params) == 0x30);
	static_assert(offsetof(TestNative, paramCount) == 0x38);
	static_assert(offsetof(TestNative, isStatic) == 0x40);
	static_assert(offsetof(TestNative, userFlags) == 0x44);
	static_assert(offsetof(TestNative, docString) == 0x48);
	static_assert(offsetof(TestNative, state) == 0x50);

	// How many test natives slot 0 destroyed, and the flags of the last.
	struct TestNativeCounts
	{
		int destroyed = 0;
		std::uint32_t lastFlags = 0;
	};
	inline TestNativeCounts& Destroyed()
	{
		static TestNativeCounts counts;
		return counts;
	}

	namespace native_slots
	{
		inline void Note(TestNative* self, std::size_t slot)
		{
			++self->state->slotCalls[slot];
		}

		inline void* Destroy(TestNative* self, std::uint32_t flags)
		{
			Note(self, 0x00);
			for (const char** field : {&self->name, &self->className, &self->stateName, &self->docString})
			{
				Host().releaseString(field);
			}
			if (self->params != nullptr)
			{
				for (std::uint16_t i = 0; i < self->paramCount; ++i)
				{
					Host().releaseString(&self->params[i].name);
				}
				Host().deallocate(Host().heapManager(), reinterpret_cast<std::uint8_t*>(self->params) - 8,
				                  false);
				self->params = nullptr;
			}
			delete self->state;
			++Destroyed().destroyed;
			Destroyed().lastFlags = flags;
			if ((flags & 1) != 0)
			{
				Host().deallocate(Host().heapManager(), self, false);
			}
			return self;
		}

		// clang-format off
		inline const char* const* GetName(TestNative* self) { Note(self, 0x01); return &self->name; }
		inline const char* const* GetObjectTypeName(TestNative* self) { Note(self, 0x02); return &self->className; }
		inline const char* const* GetStateName(TestNative* self) { Note(self, 0x03); return &self->stateName; }
		inline std::uint64_t* GetReturnType(TestNative* self, std::uint64_t* out) { Note(self, 0x04); *out = self->returnType; return out; }
		inline std::uint32_t GetParamCount(TestNative* self) { Note(self, 0x05); return self->paramCount; }
		// clang-format on

		inline void GetParam(TestNative* self, std::uint32_t index, const char** nameOut,
		                     std::uint64_t* typeOut)
		{
			Note(self, 0x06);
			Host().releaseString(nameOut);
			if (index >= self->paramCount)
			{
				*typeOut = kNoneType;
				return;
			}
			CopyString(self->params[index].name);
			*nameOut = self->params[index].name;
			*typeOut = self->params[index].type;
		}

		// clang-format off
		inline std::uint32_t GetStackFrameSize(TestNative* self) { Note(self, 0x07); return self->paramCount; }
		inline bool GetIsNative(TestNative* self) { Note(self, 0x08); return true; }
		inline bool GetIsStatic(TestNative* self) { Note(self, 0x09); return self->isStatic; }
		inline bool GetIsEmpty(TestNative* self) { Note(self, 0x0A); return false; }
		inline std::uint32_t GetFunctionType(TestNative* self) { Note(self, 0x0B); return 0; }
		inline std::uint32_t GetUserFlags(TestNative* self) { Note(self, 0x0C); return self->userFlags; }
		inline const char* const* GetDocString(TestNative* self) { Note(self, 0x0D); return &self->docString; }
		inline void InsertLocals(TestNative* self, void*) { Note(self, 0x0E); }
		// clang-format on

		inline std::uint32_t Call(TestNative* self, const void* const* stack, void* logger, void* vm,
		                          bool arg)
		{
			Note(self, 0x0F);
			return Host().call(self, stack, logger, vm, arg);
		}

		// clang-format off
		inline const char* const* GetSourceFilename(TestNative* self) { Note(self, 0x10); return &self->docString; }
		inline bool TranslateIPToLineNumber(TestNative* self, std::uint32_t, std::uint32_t* out) { Note(self, 0x11); *out = 0; return false; }
		inline bool GetVarNameForStackIndex(TestNative* self, std::uint32_t, const char**) { Note(self, 0x12); return false; }
		inline bool CanBeCalledFromTasklets(TestNative* self) { Note(self, 0x13); return self->callableFromTasklets; }
		inline void SetCallableFromTasklets(TestNative* self, bool on) { Note(self, 0x14); self->callableFromTasklets = on; }
		inline bool HasStub(TestNative* self) { Note(self, 0x15); return static_cast<bool>(self->state->behaviour); }
		// clang-format on

		// The page of a frame, as a binding computes it from the stack's page array
		// (docs/game-interface.md, values and stacks): the entry whose bytes hold the frame.
		inline std::uint32_t PageOf(const void* stack, const void* frame)
		{
			const auto* base = static_cast<const std::uint8_t*>(stack);
			std::uint32_t capacity = 0;
			std::uint32_t count = 0;
			std::memcpy(&capacity, base + 0x18, 4);
			std::memcpy(&count, base + 0x18 + 0x38, 4);
			const std::uint8_t* entries = base + 0x18 + 0x08;
			if ((capacity & 0x8000'0000u) == 0)
			{
				std::memcpy(&entries, base + 0x18 + 0x08, sizeof(entries));
			}
			const auto address = reinterpret_cast<std::uintptr_t>(frame);
			for (std::uint32_t i = 0; i < count; ++i)
			{
				const std::uint8_t* page = nullptr;
				std::memcpy(&page, entries + 0x10 * i, sizeof(page));
				std::uint32_t size = 0;
				std::memcpy(&size, page, 4);
				const auto bytes = reinterpret_cast<std::uintptr_t>(page + 4);
				if (address >= bytes && address < bytes + size)
				{
					return i;
				}
			}
			return count;
		}

		inline bool MarshallAndDispatch(TestNative* self, void* selfVariable, void* vm, std::uint32_t stackId,
		                                TestVariable* result, const void* frame)
		{
			Note(self, 0x16);
			void* stack = nullptr;
			std::memcpy(&stack, frame, sizeof(stack)); // the frame's parent
			std::uint32_t size = 0;
			std::memcpy(&size, static_cast<const std::uint8_t*>(frame) + 0x38, 4);
			const std::uint32_t page = PageOf(stack, frame);
			std::vector<TestVariable> args;
			for (std::uint32_t i = 0; i < size; ++i)
			{
				args.push_back(*Host().frameVariable(stack, frame, i, page));
			}
			TestNativeState& state = *self->state;
			state.lastStackId = stackId;
			state.lastVm = vm;
			state.lastPage = page;
			state.lastSelf = selfVariable;
			state.lastFrame = frame;
			return state.behaviour(vm, args.data(), size, result);
		}

		template <typename Function> const void* AsEntry(Function function)
		{
			return reinterpret_cast<const void*>(function);
		}

		inline const void* const* Table()
		{
			static const void* const table[0x17] = {
			    AsEntry(&Destroy),
			    AsEntry(&GetName),
			    AsEntry(&GetObjectTypeName),
			    AsEntry(&GetStateName),
			    AsEntry(&GetReturnType),
			    AsEntry(&GetParamCount),
			    AsEntry(&GetParam),
			    AsEntry(&GetStackFrameSize),
			    AsEntry(&GetIsNative),
			    AsEntry(&GetIsStatic),
			    AsEntry(&GetIsEmpty),
			    AsEntry(&GetFunctionType),
			    AsEntry(&GetUserFlags),
			    AsEntry(&GetDocString),
			    AsEntry(&InsertLocals),
			    AsEntry(&Call),
			    AsEntry(&GetSourceFilename),
			    AsEntry(&TranslateIPToLineNumber),
			    AsEntry(&GetVarNameForStackIndex),
			    AsEntry(&CanBeCalledFromTasklets),
			    AsEntry(&SetCallableFromTasklets),
			    AsEntry(&HasStub),
			    AsEntry(&MarshallAndDispatch),
			};
			return table;
		}
	} // namespace native_slots

	// A native on the game heap with pool strings, its count 0 until the VM takes its reference.
	inline TestNative* MakeNative(const char* className, const char* name,
	                              const std::vector<std::uint64_t>& paramTypes, std::uint64_t returnType,
	                              CallBehaviour call = {}, bool isStatic = true)
	{
		void* const manager = Host().heapManager();
		auto* native = static_cast<TestNative*>(Host().allocate(manager, sizeof(TestNative), 0, false));
		*native = {};
		native->table = native_slots::Table();
		native->name = MakeString(name);
		native->className = MakeString(className);
		native->returnType = returnType;
		if (!paramTypes.empty())
		{
			auto* block = static_cast<std::uint8_t*>(
			    Host().allocate(manager, 8 + sizeof(TestParam) * paramTypes.size(), 0, false));
			const std::uint64_t count = paramTypes.size();
			std::memcpy(block, &count, 8);
			native->params = reinterpret_cast<TestParam*>(block + 8);
			for (std::size_t i = 0; i < paramTypes.size(); ++i)
			{
				native->params[i] = {MakeString(("param" + std::to_string(i + 1)).c_str()), paramTypes[i]};
			}
		}
		native->paramCount = static_cast<std::uint16_t>(paramTypes.size());
		native->paramTotal = native->paramCount;
		native->isStatic = isStatic;
		native->state = new TestNativeState{std::move(call)};
		return native;
	}

	// A table slot of `object`, called as MSVC code calls it: the object first.
	template <typename Function> Function SlotOf(const void* object, std::size_t slot)
	{
		return reinterpret_cast<Function>((*static_cast<void* const* const*>(object))[slot]);
	}

	// The VM's slots as a plug-in calls them.
	inline bool BindThroughSlot(void* vm, TestNative* native)
	{
		return SlotOf<bool (*)(void*, TestNative*)>(vm, 0x18)(vm, native);
	}

	inline bool TypeThroughSlot(void* vm, std::uint32_t typeId, void** out)
	{
		return SlotOf<bool (*)(void*, std::uint32_t, void**)>(vm, 0x0A)(vm, typeId, out);
	}

	inline void* PolicyOf(void* vm)
	{
		return SlotOf<void* (*)(void*)>(vm, 0x2D)(vm);
	}

	// The VM's type for actor parameters (0 when it has none), its reference given back at once.
	inline std::uint64_t ActorTypeOf(void* vm)
	{
		void* type = nullptr;
		if (!TypeThroughSlot(vm, kActorTypeId, &type))
		{
			return kNoneType;
		}
		std::atomic_ref<std::uint32_t>(*static_cast<std::uint32_t*>(type)).fetch_sub(1);
		return reinterpret_cast<std::uint64_t>(type);
	}
} // namespace sim::testing
