#pragma once

#include "RE/BSScript/IVirtualMachine.h"
#include "SKSE/Interfaces.h"

namespace Visora
{
	// What start-up does to the game, one entry per action, so that a test can stand in for the
	// game. The hand-overs (the listener, the hooks, the natives) leave the game holding pointers
	// into the DLL.
	struct StartupSteps
	{
		void (*loadSettings)();
		bool (*registerListener)();
		bool (*createTrampoline)();
		// Writes nothing to the host's code: the code goes into the trampoline, and the hooks are
		// attached in an open transaction (aborted when an attach fails).
		bool (*generateFaceNodeCode)();
		bool (*prepareHooks)();
		// The host code patches and the commit.
		void (*writeBytePatches)();
		void (*writeFaceNodeBranch)();
		bool (*commitHooks)();
		// The host's script VM, or null while it has none yet.
		RE::BSScript::IVirtualMachine* (*scriptMachine)();
		// Calls a registration with a VM that exists; its answer is not looked at.
		void (*bindNatives)(SKSE::PapyrusRegistration registration, RE::BSScript::IVirtualMachine* vm);
		// Hands a registration to the loader, which calls it once the VM exists.
		bool (*queueNatives)(SKSE::PapyrusRegistration registration);
		// Keeps the DLL mapped from then on; a second call does nothing.
		void (*pinModule)();
	};

	// The steps on the game and its loader.
	const StartupSteps& GameStartupSteps();

	// Switches every feature on once the kit has taken the loader's interfaces; stops at the first
	// failed step with a level 5 line. Its result is the load's result. The DLL is pinned before the
	// game gets its first pointer into it, and nothing is undone when a later step fails: the game
	// keeps calling what it was given.
	bool Startup(const StartupSteps& steps = GameStartupSteps());

	// SKSEPlugin_Load's work: the kit takes the loader's interfaces, then start-up runs. An exception
	// makes it false after "SKSEPlugin_Load failed: <what>" (level 5).
	bool Load(const SKSE::LoadInterface* loadInterface, const StartupSteps& steps = GameStartupSteps());
} // namespace Visora
