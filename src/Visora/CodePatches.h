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

		// The patch replaces the ten bytes at ID 26407 + 739 with a branch to code generated into
		// the trampoline, which calls slot 5 of the object at [rbx + 0x30] only when that pointer
		// is not null, then resumes at + 749. In two steps, so that start-up can check everything
		// before it writes any host byte:

		// Generates the code into the trampoline and makes sure that the branch can take its slot
		// there. False, with the reason logged, when there is no room or the slot would lie out of
		// the branch's reach. Writes no host byte.
		bool GenerateCode();

		// Writes the branch to the generated code over the ten bytes. Cannot fail once
		// GenerateCode answered true, as long as nothing takes from the trampoline in between.
		void WriteBranch();
	} // namespace BSFaceGenNiNode
} // namespace Visora
