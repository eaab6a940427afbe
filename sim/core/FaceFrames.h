#pragma once

// The game's frames for the faces: time runs, the host moves what each actor looks at, calls the
// per-face animation update (25983) by its address for every face, so a hook on it catches every
// call, then uses the outputs. Its own face steps animate the brows and a lip-sync line.

#include <array>
#include <cstdint>
#include <string>

#include "HostRecords.h"

extern "C" void sim_UnhookableFaceUpdate();
extern "C" void sim_HeldFaceUpdate();

namespace sim
{
	class Actor;
	struct FaceAnimationState;
} // namespace sim

namespace sim::frames
{
	// The host's names of the weights of each kind of set, by index: the trace's columns and what
	// `face NAME weights` prints.
	inline constexpr std::array<const char*, kExpressionCount> kExpressionNames{
	    "DialogueAnger",   "DialogueFear",      "DialogueHappy", "DialogueSad", "DialogueSurprise",
	    "DialoguePuzzled", "DialogueDisgusted", "MoodNeutral",   "MoodAnger",   "MoodFear",
	    "MoodHappy",       "MoodSad",           "MoodSurprise",  "MoodPuzzled", "MoodDisgusted",
	    "CombatAnger",     "CombatShout"};
	inline constexpr std::array<const char*, kModifierCount> kModifierNames{
	    "BlinkLeft",  "BlinkRight",  "BrowDownLeft", "BrowDownRight", "BrowInLeft", "BrowInRight",
	    "BrowUpLeft", "BrowUpRight", "LookDown",     "LookLeft",      "LookRight",  "LookUp",
	    "SquintLeft", "SquintRight", "HeadPitch",    "HeadRoll",      "HeadYaw"};
	inline constexpr std::array<const char*, kPhonemeCount> kPhonemeNames{
	    "Aah", "BigAah", "BMP", "ChJSh", "DST",  "Eee", "Eh", "FV",
	    "I",   "K",      "N",   "Oh",    "OohQ", "R",   "Th", "W"};

	// What an actor's eyes follow: straight ahead, a fixed direction, or another actor walking
	// around the room.
	void LookAhead(Actor& actor);
	void LookAt(Actor& actor, Actor& target);
	void LookToward(Actor& actor, float headingDegrees, float pitchDegrees);

	// The host's own animations that its face steps feed into the face's sources.
	void SetBrows(Actor& actor, bool on);
	void SetTalking(Actor& actor, bool on);

	// Runs `count` frames of `dt` seconds each. Returns how many updates reported a change.
	std::uint64_t Run(std::uint32_t count, float dt);

	double Now();

	// Writes one CSV row per face per frame to `path` from now on (an empty path stops it).
	// False when the file cannot be opened.
	bool Trace(const std::string& path);

	// The host's face steps (25962, 25961, 25963).
	void ModifierStep(FaceAnimationState* record, float dt);
	void PhonemeStep(FaceAnimationState* record, float dt);
	void FinalStep(FaceAnimationState* record);

	// How many outputs the final step found rewritten (applied 0) and took in, for reports.
	std::uint64_t OutputsTakenIn();

	// One line: how many outputs the final step took in since the start, and how many of their
	// weights lay outside 0 to 1 or were not finite, naming the first.
	std::string OutputsReport();
} // namespace sim::frames
