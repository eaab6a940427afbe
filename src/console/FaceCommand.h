#pragma once

#include <cstdint>

#include "face/FaceAnimationState.h"

// The face console command: the plug-in handles its sub-commands "modifier", "phoneme", "reset" and
// "info" itself and leaves everything else to the host's own handler.
namespace Visora
{
	// The host's face console command handler (ID 22542): the command's parameter description, its
	// compiled data, the target reference (may be null), the containing object, the script, its
	// local variables, the command's result and the command's parse cursor. True: handled.
	using FaceCommandHandler = bool (*)(const void* parameters, const void* commandData,
	                                    HostReference* target, void* containingObject, void* script,
	                                    void* locals, double* result, std::uint32_t* cursor);

	// The host's own handler, which every fall-back calls: static initialisation stores the address
	// of ID 22542 here, and the hook commit turns it into a pointer that runs the host's own code.
	extern FaceCommandHandler g_hostFaceCommandHandler;

	// Takes the host handler's place. The target is argument 3 (the console passes its selected
	// reference there), or else the player at this moment, so with nothing selected the command acts
	// on the player. Holds the face record's lock for the sub-command's whole work, and
	// never while the host's own handler runs. Writes nothing to the log and never the result.
	bool HandleFaceCommand(const void* parameters, const void* commandData, HostReference* target,
	                       void* containingObject, void* script, void* locals, double* result,
	                       std::uint32_t* cursor);

	// Prints the face's expression, modifier and phoneme weights in percent to the console, one line
	// per call of the host's console print; nothing for a null record or without a console.
	void PrintFaceInfo(FaceAnimationState* state);
} // namespace Visora
