#pragma once

// The compiled scripts the VM binds natives against, as the game has them in Data/Scripts: reading
// them, a declaration as a script writes it, and whether a bound native is the one declared.

#include <filesystem>
#include <string>
#include <vector>

#include "Pex.h"
#include "ScriptVM.h"

namespace sim::vm
{
	inline constexpr const char* kScriptFolder = "Data/Scripts";

	// Reads every *.pex file of `folder` with pex::Read, in name order (letter case ignored). A file
	// it cannot read, or whose script is not the one its name says (the game finds a script by its
	// file name), gets a line and is left out; then one line says what was loaded. `shown` is the
	// folder as the lines name it.
	std::vector<pex::Script> ReadScripts(const std::filesystem::path& folder, const std::string& shown);

	// "Int Ellowyn.GetPhonemeModifier(Actor akActor, Int aiMode, Int aiIndex) Global Native"; the
	// result type is left out for None, as scripts leave it out.
	std::string DeclarationText(const pex::Script& script, const pex::Function& function);

	// What keeps `binding` from being the native that `function` declares, each as "parameter 3 is
	// String (declared Int)"; empty when it is that native.
	std::vector<std::string> Differences(const VirtualMachine& vm, const Binding& binding,
	                                     const pex::Function& function);

	// How a native just registered stands against the VM's scripts, with a line when no script can
	// call it. Nothing is checked or printed while the VM has no scripts.
	Declared CheckDeclaration(const VirtualMachine& vm, const Binding& binding);
} // namespace sim::vm
