#pragma once

// Virtual slots as the plug-in and the host see them, for the tests of both sides. mingw's g++ follows the
// Itanium C++ ABI, where a virtual destructor takes two slots.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace virtual_slots
{
	// Under the Itanium ABI a pointer to a virtual member function holds 1 + the slot's byte offset
	// in the virtual table, and a this-adjustment.
	template <typename MemberFunction> std::size_t SlotOf(MemberFunction function)
	{
		struct Representation
		{
			std::uintptr_t offsetPlusOne;
			std::ptrdiff_t thisAdjustment;
		};
		static_assert(sizeof(MemberFunction) == sizeof(Representation));
		Representation representation;
		std::memcpy(&representation, &function, sizeof(representation));
		EXPECT_EQ(representation.offsetPlusOne % sizeof(void*), 1u) << "not a virtual function";
		return (representation.offsetPlusOne - 1) / sizeof(void*);
	}

	// The plug-in's way: take the slot from the object's table and call it with the object first.
	template <typename Function> Function Slot(const void* object, std::size_t slot)
	{
		void* const* table = *static_cast<void* const* const*>(object);
		return reinterpret_cast<Function>(table[slot]);
	}
} // namespace virtual_slots
