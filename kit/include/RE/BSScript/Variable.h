#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The script VM's values as the game keeps them in stack frames and results.
namespace RE::BSScript
{
	class Object;

	// A type: one of the codes below, or (16 and above) the address of the VM's ObjectTypeInfo of an
	// object type, with bit 0 set for an array of it.
	using TypeInfo = std::uint64_t;

	namespace TypeCode
	{
		inline constexpr TypeInfo kNone = 0;
		inline constexpr TypeInfo kString = 2;
		inline constexpr TypeInfo kInt = 3;
		inline constexpr TypeInfo kFloat = 4;
		inline constexpr TypeInfo kBool = 5;
		inline constexpr TypeInfo kFirstObjectType = 16;
		inline constexpr TypeInfo kArrayBit = 1; // in an object type
	}                                            // namespace TypeCode

	// A variable of `type` holds a script object pointer (or null for None).
	constexpr bool IsObjectType(TypeInfo type) noexcept
	{
		return type >= TypeCode::kFirstObjectType && (type & TypeCode::kArrayBit) == 0;
	}

	// The VM's record of a script object type, counted (its count first: it has no table).
	struct ObjectTypeInfo
	{
		std::uint32_t refCount;
	};

	// One argument, local or result. The value is read by the type: a pool string's text pointer
	// holds one reference to its entry, an object pointer one reference to the object.
	struct Variable
	{
		TypeInfo type;
		union Value
		{
			std::int32_t i;
			float f;
			std::uint8_t b;
			const char* s;  // a pool entry's text; null is ""
			Object* object; // null is None
			void* array;
			std::uint64_t raw;
		} value;
	};
	static_assert(offsetof(Variable, type) == 0x0);
	static_assert(offsetof(Variable, value) == 0x8);
	static_assert(sizeof(Variable) == 0x10);
	static_assert(std::is_standard_layout_v<Variable> && !std::is_polymorphic_v<Variable>);
} // namespace RE::BSScript
