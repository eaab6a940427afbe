#pragma once

// Faces shared by many threads: frame threads update the faces through 25983's address while
// console threads run face command lines through 22542's address and script threads call the
// Ellowyn natives bound in the script VM, all on the same records. While it runs, the host's phoneme
// step writes the whole pass-through input set, under the record's lock, to one value that changes
// each update; the final step and the console and script threads, each under the lock, check that
// the input set and the output the plug-in publishes from it hold one value throughout.

#include <cstdint>
#include <string>
#include <vector>

namespace sim
{
	struct FaceAnimationState;
}

namespace sim::stress
{
	// The report's lines: the counts the arguments fix, then the checks as ok or failed.
	std::vector<std::string> Run(std::uint32_t threads, std::uint32_t frames);

	// The host's face steps, while a run is under way; nothing otherwise.
	void NoteStep(FaceAnimationState& record);
	void StampAtPhonemeStep(FaceAnimationState& record);
	void CheckAtFinalStep(FaceAnimationState& record);
} // namespace sim::stress
