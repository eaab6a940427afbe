/*
 * Lets a test register native functions and call them as a script would, with no real VM or game
 * heap. Code under test receives the machine through AsHost, and its calls go through a hand-built
 * table to static functions that take the machine as their first argument. Each registration is
 * recorded in `bound`, which Call later searches by name. InstallScriptHost routes the host's heap
 * ids to FakeHeap, whose static counters are reset by each install. Install the host before a
 * machine goes out of scope, because its destructor deletes the functions on that heap.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "RE/BSScript/IFunction.h"
#include "RE/BSScript/IVirtualMachine.h"
#include "RE/MemoryManager.h"

// A script VM and a host heap of the test's own, laid out as docs/host-abi.md gives them: the VM's
// slots 24 to 26, the heap's manager, allocate and free.
namespace Visora::testing
{
	using RE::BSScript::IFunction;
	using RE::BSScript::TypeInfo;
	using RE::BSScript::Variable;

	// What a registration handed to the VM, read through the function's own slots.
	struct Bound
	{
		std::string className;
		std::string name;
		std::vector<TypeInfo> params;
		TypeInfo result;
		bool isStatic;
		bool isLatent;
		IFunction* function;

		// Leaves out `function`, so a test can compare a registration with an expected value it
		// wrote by hand.
		bool operator==(const Bound& other) const
		{
			return className == other.className && name == other.name && params == other.params &&
			       result == other.result && isStatic == other.isStatic && isLatent == other.isLatent;
		}
	};

	inline void PrintTo(const Bound& b, std::ostream* out)
	{
		*out << b.className << "." << b.name << "(";
		for (TypeInfo p : b.params)
		{
			*out << p << " ";
		}
		*out << ") -> " << b.result;
	}

	class FakeScriptMachine
	{
		// First, where the host's virtual table pointer is.
		void* const* _vtable;

	public:
		// TypeForFormType hands this out and Object() stamps it on arguments, so both sides agree
		// on the type of an actor.
		static constexpr TypeInfo kActorType = 0x5EED0000;

		FakeScriptMachine() : _vtable(Table()) {}
		// The functions in `bound` are owned through plain pointers, so a copy would delete them a
		// second time.
		FakeScriptMachine(const FakeScriptMachine&) = delete;
		FakeScriptMachine& operator=(const FakeScriptMachine&) = delete;
		~FakeScriptMachine() { DeleteFunctions(); }

		// The VM owns what it was given and frees it on the host's heap, so this runs while the host
		// is still installed.
		void DeleteFunctions()
		{
			for (const Bound& each : bound)
			{
				delete each.function;
			}
			// Emptying the list lets a test call this early: the destructor's later call then
			// finds nothing to delete.
			bound.clear();
		}

		RE::BSScript::IVirtualMachine* AsHost()
		{
			// The cast holds only while `_vtable` is the first member and this class has no
			// virtual functions of its own, since the caller takes the table pointer from the
			// start of the object.
			return reinterpret_cast<RE::BSScript::IVirtualMachine*>(this);
		}

		// The handle a script passes for `object`.
		std::uint64_t HandleOf(void* object)
		{
			// The first object gets 0xAC7000000001, the second 0xAC7000000002. Entries are never
			// erased, so the growing size cannot repeat a handle; the same object passed twice
			// gets two handles that both lead to it.
			const std::uint64_t handle = 0xAC70'0000'0000ull + _objects.size() + 1;
			_objects[handle] = object;
			return handle;
		}

		Variable Call(const std::string& name, std::vector<Variable> args)
		{
			for (const Bound& b : bound)
			{
				if (b.name == name)
				{
					// Starts with a type no test declares, so a function that never writes its
					// result fails the type check below.
					Variable result{0xBAD, {}};
					EXPECT_TRUE(b.function->Call(AsHost(), args.data(),
					                             static_cast<std::uint32_t>(args.size()), &result));
					EXPECT_EQ(result.type, b.result) << "the result carries the declared type";
					return result;
				}
			}
			ADD_FAILURE() << name << " is not bound";
			return {};
		}

		std::vector<Bound> bound;
		bool hasActorType = true;
		// Written on each lookup, also on one that finds nothing, so a test can see which form
		// type was asked for.
		std::uint32_t lastHandleFormType = 0;

	private:
		static bool Register(FakeScriptMachine* self, IFunction* function)
		{
			// The values follow the member order of Bound; `params` starts empty and is filled
			// from the function's own count below.
			Bound b{function->GetObjectTypeName(), function->GetName(),  {},      function->GetReturnType(),
			        function->IsStatic(),          function->IsLatent(), function};
			for (std::uint32_t i = 0; i < function->GetParamCount(); ++i)
			{
				b.params.push_back(function->GetParamType(i));
			}
			self->bound.push_back(b);
			return true;
		}
		static bool TypeForFormType(FakeScriptMachine* self, std::uint32_t formType, TypeInfo* type)
		{
			// Clearing `hasActorType` makes even form type 62 unknown; `*type` is then left as the
			// caller had it.
			if (formType != 62 || !self->hasActorType)
			{
				return false;
			}
			*type = kActorType;
			return true;
		}
		static void* ObjectForHandle(FakeScriptMachine* self, std::uint64_t handle, std::uint32_t formType)
		{
			self->lastHandleFormType = formType;
			const auto it = self->_objects.find(handle);
			// The conditional binds more loosely than `||`, so either an unknown handle or a form
			// type other than 62 gives null.
			return it == self->_objects.end() || formType != 62 ? nullptr : it->second;
		}
		static void WrongSlot() { ADD_FAILURE() << "a VM slot other than 24, 25 or 26 was called"; }
		static void* const* Table()
		{
			// One table serves all machines. Each construction writes the same entries again, and
			// what differs between machines is reached through `self`.
			static void* table[32]{};
			for (auto& slot : table)
			{
				slot = reinterpret_cast<void*>(&WrongSlot);
			}
			table[24] = reinterpret_cast<void*>(&Register);
			table[25] = reinterpret_cast<void*>(&TypeForFormType);
			table[26] = reinterpret_cast<void*>(&ObjectForHandle);
			return table;
		}

		std::map<std::uint64_t, void*> _objects;
	};

	// The host's heap: counts what is taken and given back, and can refuse.
	struct FakeHeap
	{
		// Only the address counts: Allocate and Free compare it with the heap they are handed.
		static inline int manager = 0;
		static inline int allocations = 0;
		static inline int frees = 0;
		static inline int wrongManager = 0;
		static inline bool refuse = false;

		static void Reset()
		{
			allocations = frees = wrongManager = 0;
			refuse = false;
		}
		static void* Allocate(void* heap, std::size_t size, std::uint32_t alignment, bool aligned)
		{
			if (heap != &manager || alignment != 0 || aligned)
			{
				++wrongManager;
			}
			// Comes after the argument check, so a refused request can still raise `wrongManager`
			// but is not counted as an allocation.
			if (refuse)
			{
				return nullptr;
			}
			++allocations;
			return std::malloc(size);
		}
		static void Free(void* heap, void* block, bool aligned)
		{
			if (heap != &manager || aligned)
			{
				++wrongManager;
			}
			++frees;
			std::free(block);
		}
	};

	// The fake host with the heap in place, plus whatever else a test gives.
	inline void InstallScriptHost(std::map<std::uint64_t, std::uintptr_t> addresses = {})
	{
		FakeHeap::Reset();
		// These three entries replace whatever the caller gave for the same ids; the map is a
		// copy, so the caller's own stays unchanged.
		addresses[RE::kHeapManagerId] = AddressOf(&FakeHeap::manager);
		addresses[RE::kHeapAllocateId] = AddressOf(&FakeHeap::Allocate);
		addresses[RE::kHeapFreeId] = AddressOf(&FakeHeap::Free);
		InstallFakeHost(addresses);
	}

	inline Variable Int(std::int32_t i)
	{
		Variable v{RE::BSScript::TypeCode::kInt, {}};
		v.value.i = i;
		return v;
	}
	inline Variable Float(float f)
	{
		Variable v{RE::BSScript::TypeCode::kFloat, {}};
		v.value.f = f;
		return v;
	}
	inline Variable Bool(bool b)
	{
		Variable v{RE::BSScript::TypeCode::kBool, {}};
		v.value.b = b ? 1 : 0;
		return v;
	}
	inline Variable String(const char* s)
	{
		Variable v{RE::BSScript::TypeCode::kString, {}};
		v.value.s = s;
		return v;
	}
	inline Variable Object(std::uint64_t handle)
	{
		Variable v{FakeScriptMachine::kActorType, {}};
		v.value.handle = handle;
		return v;
	}
} // namespace Visora::testing
