#pragma once

#include <cstddef>
#include <cstdint>

// The plug-in's changes to the host's machine code, written once at start-up and never undone.
namespace Visora
{
	inline constexpr std::size_t kTrampolineSize = 1024;

	// Stores `length` bytes at a host address, with the page made writable for the store.
	void WriteHostBytes(std::uintptr_t address, const void* bytes, std::size_t length);

	// Creates the kit's branch trampoline near the host's code, every byte 0xCC. False after the
	// kit's lines when no block can be had.
	bool CreateTrampoline();

	// The two 2-byte patches: EB 47 at ID 26417 + 0x139, 90 90 at ID 25979 + 0x52.
	void WriteBytePatches();

	namespace BSFaceGenNiNode
	{
		// Offsets in host function 26407 of the ten bytes the patch replaces.
		inline constexpr std::size_t kPatchOffset = 739;
		inline constexpr std::size_t kResumeOffset = 749;
		inline constexpr std::size_t kGeneratedCodeSize = 34;

		// Replaces the ten bytes at ID 26407 + 739 with a branch to code generated into the
		// trampoline, which calls slot 5 of the object at [rbx + 0x30] only when that pointer is
		// not null, then resumes at + 749. False, with the host code as it was, when the code or
		// the branch cannot be written (the reason is logged).
		bool ApplyPatch();
	} // namespace BSFaceGenNiNode
} // namespace Visora
