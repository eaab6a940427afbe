#pragma once

// Calls the game would make into a plug-in whose module is gone. The script extender unloads a
// plug-in whose load answers false at once but keeps its listeners and Papyrus callbacks, and the
// hooks it placed stay in the host's code: the game would then call into unmapped memory and crash.
// The simulator checks such calls before it makes them and reports the crash instead of having one.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace sim::crash
{
	// The game would crash here; what() says which call reaches which unmapped plug-in. The command
	// that made the call fails; the simulator goes on.
	class GameCrash : public std::runtime_error
	{
	public:
		using std::runtime_error::runtime_error;
	};

	// What a report of the crash prints: "SkyrimSE: the game would crash: " and what().
	std::string CrashLine(const GameCrash& crash);

	// The range [base, base + size) of a plug-in's module from its PE headers (SizeOfImage).
	std::size_t ImageSize(const void* module);

	// Whether the module loaded at `base` is still mapped there.
	bool ModuleMapped(std::uintptr_t base);

	// The loader notes each plug-in it unloads (FreeLibrary), mapped or not, and forgets them all when
	// it goes. Only the command thread calls these, never while other threads run.
	void NoteUnloadedModule(const std::string& fileName, std::uintptr_t base, std::size_t size);
	void ForgetUnloadedModules();
	bool AnyUnloadedModule();

	// Throws GameCrash when a call of `address` would reach an unloaded plug-in whose module is no
	// longer mapped: the address itself, or where the jumps at it lead (E9 rel32, EB rel8,
	// FF 25 [rip+disp32], a few hops, through any relay in memory that stays). `what` names the call
	// in the report ("the face update 25983").
	void CheckCall(const void* address, const std::string& what);

	// The same for the host function with this ID, whose entry a plug-in may have hooked.
	void CheckHostFunction(std::uint64_t id, const std::string& what);

	// The same for slot `slot` of the object whose first word points at its table (a native):
	// the table itself may lie in the unmapped module, then the function the slot holds.
	void CheckTableSlot(const void* object, std::size_t slot, const std::string& what);
} // namespace sim::crash
