#pragma once

// The three host functions that the plug-in patches, written in assembly so that the bytes at the
// patched offsets are exact and each patch changes something a person or a test can see.
//
//   26417 returns 1 as the host ships it; EB 47 at +0x139 makes it return 2.
//   25979 returns 0 as the host ships it; 90 90 at +0x52 makes it return 7.
//   26407 takes a face node object in rcx, keeps it in rbx and at +739 calls slot 5 of the
//         controller at [rbx + 0x30]; +749 returns what arrives in rax. As the host ships it, a
//         null controller crashes; patched, it gives 0 without a call.

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" void sim_PatchSite26417();
extern "C" void sim_PatchSite25979();
extern "C" void sim_PatchSite26407();

namespace sim::host
{
	inline constexpr std::size_t kPatchSiteSize = 0x400;

	struct PatchSite
	{
		std::uint64_t id;
		std::size_t offset; // of the patched bytes
		std::size_t length;
	};
	inline constexpr PatchSite kFaceNodePatch{26417, 0x139, 2};
	inline constexpr PatchSite kFaceUpdatePatch{25979, 0x52, 2};
	inline constexpr PatchSite kFaceNodeUpdatePatch{26407, 739, 10};
	inline constexpr std::size_t kFaceNodeUpdateResume = 749;

	// The bytes a patch site holds now.
	std::span<const std::uint8_t> PatchSiteBytes(const PatchSite& site);

	// Calls 26417 or 25979 by address and returns its result.
	std::uint32_t RunFaceNodeSite();
	std::uint32_t RunFaceUpdateSite();

	// What a call of 26407 did: its result (rax at +749) and what slot 5 of the controller saw.
	struct FaceNodeUpdateRun
	{
		std::uint64_t result = 0;
		std::uint32_t slot5Calls = 0;
		bool slot5SawTheController = false; // rcx held the controller itself
	};
	inline constexpr std::uint64_t kControllerSlot5Result = 0x5EEDF00DCAFE;

	// Calls 26407 with a face node whose controller (+0x30) is a counting object, or null. With a
	// null controller only the patched host survives the call.
	FaceNodeUpdateRun RunFaceNodeUpdateSite(bool withController);

	// The `patches` command: each site's bytes and what it does now.
	void PrintPatchSites();
} // namespace sim::host
