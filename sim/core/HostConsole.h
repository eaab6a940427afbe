#pragma once

// The game's console in the simulator: it compiles a typed line (sim/console/ConsoleLine.h) and
// calls the face command's handler through the address of 22542 that the ID database gives, so a
// hook on the handler catches the call; and the work of the host's own handler and parser.

#include <cstdarg>
#include <cstdint>
#include <string_view>

namespace sim
{
	class Actor;
}

namespace sim::console
{
	// What the host's own face command handler (22542) found at its entries: a plug-in that hands a
	// line on to it must not hold a face lock, and must put the parse cursor back first.
	struct HostHandlerChecks
	{
		std::uint32_t runs = 0;
		std::uint32_t lockHeldByCaller = 0; // a face lock held by the calling thread
		std::uint32_t cursorNotPutBack = 0; // the cursor was not at the parameter block
	};
	const HostHandlerChecks& Checks();

	// Runs LINE at the console: prints "console> LINE", then whatever the console prints.
	void RunLine(std::string_view line);

	// The console object (515064) points at the console, or is null.
	void SetConsoleObject(bool present);

	// The work of 21425 and 22542 (sim/core/HostItems.h), after their calls are counted.
	bool ParseWithHostParser(const void* parameters, const char* commandData, std::uint32_t* cursor,
	                         va_list outputs);
	bool RunHostFaceCommand(const void* parameters, const char* commandData, Actor* target,
	                        void* containingObject, void* script, void* locals, double* result,
	                        std::uint32_t* cursor);
} // namespace sim::console
