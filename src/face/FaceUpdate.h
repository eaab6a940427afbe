#pragma once

#include "face/FaceAnimationState.h"

namespace Visora
{
	// Takes the place of the host's per-face animation update (host function 25983): merges the
	// face's expressions, modifiers (blink, host source, eyes, override), phonemes and pass-through
	// set into their outputs, rewriting an output only when it really moved, and returns whether
	// anything changed or is pending. Runs wholly under the record's lock.
	// Needs ResolveFaceUpdateSteps first.
	bool UpdateFaceAnimation(FaceAnimationState* state, float dt);

	// Looks up, once, the host functions the update calls (its steps 25962, 25961 and 25963 and
	// the face reset 25977) and keeps their addresses for it. Call it before the update can run
	// (the hook install does) and again whenever the host's database changes. Throws as
	// Host::Function does for an ID the database lacks, and then keeps the addresses it had.
	void ResolveFaceUpdateSteps();
} // namespace Visora
