#pragma once

// What lies within reach of the host's code: the plug-in's branch trampoline, which the simulator
// finds from the face node patch's branch, and a fault that leaves no room for it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim::host
{
	// The end of the simulator's ".text" section: the anchor of every ±2 GiB reach.
	std::uintptr_t HostCodeEnd();

	// Reserves every free, allocation-aligned stretch of memory within a signed 32-bit
	// displacement of the host's code, so that no trampoline block fits near it. False when some
	// room is still left afterwards.
	bool ExhaustMemoryNearHost();

	// Reserves the same but the highest allocation-aligned stretch where a 1024-byte block still
	// lies wholly within that reach, so that a trampoline fits only there: beyond a signed 32-bit
	// displacement of the face node patch's branch at 26407+739, which lies lower in the code. The
	// reason when that stretch is not free, the branch would still reach its slot there, or a lower
	// stretch stays free; empty when done.
	std::string LeaveOnlyFarMemoryNearHost();

	// The `trampoline` command: where the block lies and what it holds, in terms that do not change
	// from run to run.
	void PrintTrampoline();
} // namespace sim::host
