/*
 * Gathers the host IDs as compile-time constants and pairs each with a readable name in one table.
 * Code that needs the host passes a constant to Host::Function, Host::Address or Host::Data, which
 * turn it into an address in the running host. The table is for code that must go through them
 * all. A constant alone is enough to make a call, but only its entry in the table includes it in
 * such a pass.
 */
#pragma once

#include <array>
#include <cstdint>

#include "RE/GameIds.h"

// Every host function and datum the plug-in uses, by its ID in the host's ID database. This is the
// one place that names them; start-up checks that the installed database holds every one.
namespace Visora::HostIds
{
	inline constexpr std::uint64_t FaceCommandHandler = 22542;
	inline constexpr std::uint64_t FaceAnimationUpdate = 25983;
	// The update runs its steps in the order modifiers, phonemes, final, which is not the numeric
	// order of their IDs: 25962, 25961, 25963.
	inline constexpr std::uint64_t FaceStepModifiers = 25962;
	inline constexpr std::uint64_t FaceStepPhonemes = 25961;
	inline constexpr std::uint64_t FaceStepFinal = 25963;
	// Reached in two ways: ResetFace looks it up on each call, and ResolveFaceUpdateSteps stores
	// its address for the update.
	inline constexpr std::uint64_t FaceReset = 25977;
	inline constexpr std::uint64_t PatchSiteFaceNode = 26417;
	inline constexpr std::uint64_t PatchSiteFaceUpdate = 25979;
	inline constexpr std::uint64_t PatchSiteFaceNodeUpdate = 26407;
	inline constexpr std::uint64_t HostSettingsBlock = 507488;
	inline constexpr std::uint64_t PlayerCharacter = 517014;
	inline constexpr std::uint64_t CommandParameterParser = 21425;
	inline constexpr std::uint64_t ConsoleObject = 515064;
	inline constexpr std::uint64_t ConsolePrint = 50180;
	inline constexpr std::uint64_t ScriptRuntimeHolder = 514315;
	// The kit calls the host's heap, string pool and script VM itself; the plug-in checks their IDs
	// with the others.
	inline constexpr std::uint64_t HostHeapManager = RE::kHeapManagerId;
	// Aliases rather than copied numbers, so a change to the kit's constants reaches the table
	// without an edit here.
	inline constexpr std::uint64_t HostHeapAllocate = RE::kHeapAllocateId;
	inline constexpr std::uint64_t HostHeapFree = RE::kHeapFreeId;
	inline constexpr std::uint64_t StringIntern = RE::kStringInternId;
	inline constexpr std::uint64_t StringRelease = RE::kStringReleaseId;
	inline constexpr std::uint64_t NativeFunctionCall = RE::kNativeCallId;
	inline constexpr std::uint64_t StackFrameVariable = RE::kStackFrameVariableId;
	inline constexpr std::uint64_t ScriptObjectHandle = RE::kObjectGetHandleId;
	inline constexpr std::uint64_t ScriptObjectRelease = RE::kObjectDecRefId;

	struct NamedId
	{
		std::uint64_t id;
		// Points to a string literal in the entries below, which lives for the whole run and is
		// never freed.
		const char* name;
	};

	// A new ID needs both a constant above and an entry here, with the size raised to match. Too
	// many entries for the size do not compile, but too few do: the remaining elements are
	// zero-filled, with ID 0 and a null name.
	inline constexpr std::array<NamedId, 24> kAll{{
	    {FaceCommandHandler, "face console command handler"},
	    {FaceAnimationUpdate, "face animation update"},
	    {FaceStepModifiers, "face update step: modifiers"},
	    {FaceStepPhonemes, "face update step: phonemes"},
	    {FaceStepFinal, "face update step: final"},
	    {FaceReset, "face reset"},
	    {PatchSiteFaceNode, "patch site: face node"},
	    {PatchSiteFaceUpdate, "patch site: face update"},
	    {PatchSiteFaceNodeUpdate, "patch site: face node update"},
	    {HostSettingsBlock, "host settings block"},
	    {PlayerCharacter, "player character"},
	    {CommandParameterParser, "command parameter parser"},
	    {ConsoleObject, "console object"},
	    {ConsolePrint, "console print"},
	    {ScriptRuntimeHolder, "script runtime holder"},
	    {HostHeapManager, "host heap manager getter"},
	    {HostHeapAllocate, "host heap allocate"},
	    {HostHeapFree, "host heap free"},
	    {StringIntern, "string pool: intern"},
	    {StringRelease, "string pool: release"},
	    {NativeFunctionCall, "script native call"},
	    {StackFrameVariable, "script stack frame variable"},
	    {ScriptObjectHandle, "script object handle"},
	    {ScriptObjectRelease, "script object release"},
	}};
} // namespace Visora::HostIds
