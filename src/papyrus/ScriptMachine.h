#pragma once

#include "RE/BSScript/IVirtualMachine.h"

namespace Visora
{
	// The host's script VM: the pointer at +0x200 of the runtime that ID 514315 holds, or null while
	// the host has none yet.
	RE::BSScript::IVirtualMachine* ScriptMachine();
} // namespace Visora
