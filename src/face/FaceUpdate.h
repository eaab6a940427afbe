#pragma once

#include "face/FaceAnimationState.h"

namespace Visora
{
	// Takes the place of the host's per-face animation update (host function 25983): merges the
	// face's expressions, modifiers (blink, host source, eyes, override), phonemes and pass-through
	// set into their outputs, rewriting an output only when it really moved, and returns whether
	// anything changed or is pending. Runs wholly under the record's lock.
	bool UpdateFaceAnimation(FaceAnimationState* state, float dt);
} // namespace Visora
