#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "papyrus/FakeGame.h"

// Test support over the fake game: the host installed with it, natives described through their
// tables and called as a script calls them, through the native's slot 0x0F on a frame of a stack.
namespace Visora::testing
{
	using game::Var;

	// The fake host with the fake game (plus whatever a test gives); a fault of the plug-in against
	// the game fails the test.
	class ScriptHost
	{
	public:
		explicit ScriptHost(const std::map<std::uint64_t, std::uintptr_t>& addresses = {})
		{
			game::onFault = [](const std::string& what) { ADD_FAILURE() << "fake game: " << what; };
			game::Heap::roomFor = -1;
			game::Heap::allocations = 0;
			InstallFakeHost(addresses);
		}
		~ScriptHost()
		{
			REL::testing::InstallHost(std::nullopt, std::nullopt);
			game::onFault = &game::AbortOnFault;
		}
		ScriptHost(const ScriptHost&) = delete;
		ScriptHost& operator=(const ScriptHost&) = delete;
	};

	inline const char* TextOf(const void* fixedString)
	{
		const char* text = *static_cast<const char* const*>(fixedString);
		return text != nullptr ? text : "";
	}

	// A bound native as the game reads it, through its slots.
	struct Signature
	{
		std::string className;
		std::string name;
		std::vector<std::uint64_t> params;
		std::uint64_t result;
		bool isStatic;

		bool operator==(const Signature&) const = default;
	};

	inline void PrintTo(const Signature& s, std::ostream* out)
	{
		*out << s.className << "." << s.name << "(";
		for (std::uint64_t p : s.params)
		{
			*out << p << " ";
		}
		*out << ") -> " << s.result << (s.isStatic ? " global" : "");
	}

	inline Signature Describe(void* function)
	{
		using game::Slot;
		Signature s;
		s.className = TextOf(Slot<const void* (*)(void*)>(function, 0x02)(function));
		s.name = TextOf(Slot<const void* (*)(void*)>(function, 0x01)(function));
		std::uint64_t result = 0xBAD;
		EXPECT_EQ(Slot<std::uint64_t* (*)(void*, std::uint64_t*)>(function, 0x04)(function, &result),
		          &result);
		s.result = result;
		const auto count = Slot<std::uint32_t (*)(void*)>(function, 0x05)(function);
		for (std::uint32_t i = 0; i < count; ++i)
		{
			const char* name = nullptr;
			std::uint64_t type = 0xBAD;
			Slot<void (*)(void*, std::uint32_t, const char**, std::uint64_t*)>(function, 0x06)(function, i,
			                                                                                   &name, &type);
			EXPECT_STREQ(name, ("param" + std::to_string(i + 1)).c_str());
			game::StringPool::Release(&name);
			s.params.push_back(type);
		}
		s.isStatic = Slot<bool (*)(void*)>(function, 0x09)(function);
		return s;
	}

	inline void* Bound(game::VirtualMachine& vm, const std::string& name)
	{
		for (void* function : vm.bound)
		{
			if (TextOf(game::Slot<const void* (*)(void*)>(function, 0x01)(function)) == name)
			{
				return function;
			}
		}
		ADD_FAILURE() << name << " is not bound";
		return nullptr;
	}

	// Arguments as the game puts them in a frame. A string holds a pool reference for the frame.
	inline Var Int(std::int32_t i)
	{
		return {game::Type::kInt, static_cast<std::uint32_t>(i)};
	}
	inline Var Float(float f)
	{
		Var v{game::Type::kFloat, 0};
		std::memcpy(&v.value, &f, sizeof f);
		return v;
	}
	inline Var Bool(bool b)
	{
		return {game::Type::kBool, b ? 1u : 0u};
	}
	inline Var String(const char* text)
	{
		Var v{game::Type::kString, 0};
		if (text != nullptr)
		{
			game::StringPool::Intern(&v.value, text);
		}
		return v;
	}
	inline Var Object(const game::VirtualMachine& vm, game::ScriptObject* object)
	{
		return {vm.ActorType(), reinterpret_cast<std::uint64_t>(object)};
	}

	// Calls `name` as a script does, through its slot 0x0F on a frame of a stack; expects the call
	// to complete and the result to carry the declared type. The frame's strings go afterwards.
	inline Var Call(game::VirtualMachine& vm, const std::string& name, std::vector<Var> args)
	{
		void* function = Bound(vm, name);
		if (function == nullptr)
		{
			return {};
		}
		game::CallStack stack({.frameSize = static_cast<std::uint32_t>(args.size())});
		for (std::size_t i = 0; i < args.size(); ++i)
		{
			stack.Arg(static_cast<std::uint32_t>(i)) = args[i];
		}
		void* const stackPointer = stack.Stack();
		using CallSlot = std::uint32_t (*)(void*, void* const*, void*, void*, bool);
		EXPECT_EQ(game::Slot<CallSlot>(function, 0x0F)(function, &stackPointer, nullptr, &vm, false), 0u)
		    << name;
		EXPECT_EQ(stack.Result().type, Describe(function).result) << "the result carries the declared type";
		for (Var& arg : args)
		{
			if (arg.type == game::Type::kString)
			{
				const char* text = arg.Text();
				game::StringPool::Release(&text);
			}
		}
		return stack.Result();
	}
} // namespace Visora::testing
