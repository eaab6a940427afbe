#pragma once

#include <cstdint>

// Every game item the kit calls itself, by its ID in the game's ID database. The plug-in checks
// them at start-up with its own (src/host/HostIds.h).
namespace RE
{
	// The heap.
	inline constexpr std::uint64_t kHeapManagerId = 11045;  // MemoryManager* GetSingleton()
	inline constexpr std::uint64_t kHeapAllocateId = 66859; // (manager, size, 0, false)
	inline constexpr std::uint64_t kHeapFreeId = 66861;     // (manager, block, false)

	// The string pool.
	inline constexpr std::uint64_t kStringInternId = 67819;  // BSFixedString* ctor(this, text)
	inline constexpr std::uint64_t kStringReleaseId = 67847; // static release(const char*& data)

	// The script VM.
	inline constexpr std::uint64_t kNativeCallId = 97923;         // NativeFunctionBase::Call
	inline constexpr std::uint64_t kStackFrameVariableId = 97746; // Stack::GetStackFrameVariable
	inline constexpr std::uint64_t kObjectGetHandleId = 97463;    // Object::GetHandle
	inline constexpr std::uint64_t kObjectDecRefId = 97469;       // Object::DecRef
} // namespace RE
