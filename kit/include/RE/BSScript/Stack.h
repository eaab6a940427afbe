#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "RE/BSScript/Variable.h"

// A script thread's stack as the game lays it out: its frames live in memory pages, and a native
// reads its arguments from its frame through the game's own accessor.
namespace RE::BSScript
{
	struct IFunction;
	struct Stack;

	struct MemoryPage
	{
		std::uint32_t size; // the page's bytes follow
		std::uint8_t bytes[4];
	};
	static_assert(offsetof(MemoryPage, bytes) == 0x04);

	struct StackFrame
	{
		Stack* parent;
		StackFrame* previous;
		IFunction* owningFunction;
		ObjectTypeInfo* owningObjectType;
		std::uint32_t instructionPointer;
		std::uint32_t pad24;
		Variable self;
		std::uint32_t size; // variables in the frame: the arguments first
		bool instructionsValid;
		std::uint8_t pad3D[3];
	};
	static_assert(offsetof(StackFrame, parent) == 0x00);
	static_assert(offsetof(StackFrame, previous) == 0x08);
	static_assert(offsetof(StackFrame, owningFunction) == 0x10);
	static_assert(offsetof(StackFrame, owningObjectType) == 0x18);
	static_assert(offsetof(StackFrame, instructionPointer) == 0x20);
	static_assert(offsetof(StackFrame, self) == 0x28);
	static_assert(offsetof(StackFrame, size) == 0x38);
	static_assert(offsetof(StackFrame, instructionsValid) == 0x3C);
	static_assert(sizeof(StackFrame) == 0x40);

	struct StackPage
	{
		MemoryPage* page;
		std::uint32_t available;
		std::uint32_t pad0C;
	};
	static_assert(sizeof(StackPage) == 0x10);

	// The game's small array of pages: up to three kept inline while the capacity's top bit is set.
	struct StackPageArray
	{
		static constexpr std::uint32_t kInlineBit = 0x80000000u;
		static constexpr std::uint32_t kInlineCount = 3;

		std::uint32_t capacity;
		std::uint32_t pad04;
		union
		{
			StackPage inlinePages[kInlineCount];
			StackPage* heapPages;
		};
		std::uint32_t count;
		std::uint32_t pad3C;

		bool IsInline() const noexcept { return (capacity & kInlineBit) != 0; }
		const StackPage* data() const noexcept { return IsInline() ? inlinePages : heapPages; }
		// Never more than the array holds, whatever the count says.
		std::uint32_t size() const noexcept
		{
			const std::uint32_t room = IsInline() ? kInlineCount : capacity & ~kInlineBit;
			return count < room ? count : room;
		}
	};
	static_assert(offsetof(StackPageArray, capacity) == 0x00);
	static_assert(offsetof(StackPageArray, inlinePages) == 0x08);
	static_assert(offsetof(StackPageArray, count) == 0x38);
	static_assert(sizeof(StackPageArray) == 0x40);

	struct Stack
	{
		std::uint8_t unk00[0x18];
		StackPageArray pages;
		std::uint8_t unk58[0x08];
		StackFrame* top;
		std::uint8_t unk68[0x08];
		Variable returnValue;
		std::uint32_t stackId;
		std::uint32_t pad84;
	};
	static_assert(offsetof(Stack, pages) == 0x18);
	static_assert(offsetof(Stack, top) == 0x60);
	static_assert(offsetof(Stack, returnValue) == 0x70);
	static_assert(offsetof(Stack, stackId) == 0x80);
	static_assert(std::is_standard_layout_v<Stack> && !std::is_polymorphic_v<Stack>);
} // namespace RE::BSScript
