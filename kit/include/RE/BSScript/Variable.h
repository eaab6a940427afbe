#pragma once

#include <cstddef>
#include <cstdint>

// The script VM's values as it passes them to natives and takes their results (docs/host-abi.md,
// "The script VM and the native-function binding").
namespace RE::BSScript
{
	// A type: one of the codes below, or the address of one of the VM's object type records.
	using TypeInfo = std::uint64_t;

	namespace TypeCode
	{
		inline constexpr TypeInfo kNone = 0;
		inline constexpr TypeInfo kString = 2;
		inline constexpr TypeInfo kInt = 3;
		inline constexpr TypeInfo kFloat = 4;
		inline constexpr TypeInfo kBool = 5;
		// Object types are the addresses of the VM's records, never below this.
		inline constexpr TypeInfo kFirstObjectType = 0x10000;
	} // namespace TypeCode

	// One argument or result.
	struct Variable
	{
		TypeInfo type;
		union
		{
			std::int32_t i;
			float f;
			std::uint8_t b;
			const char* s;        // interned text; null for a string without text
			std::uint64_t handle; // an object's handle; 0 is None
		} value;
	};
	static_assert(offsetof(Variable, type) == 0x0);
	static_assert(offsetof(Variable, value) == 0x8);
	static_assert(sizeof(Variable) == 0x10);
} // namespace RE::BSScript
