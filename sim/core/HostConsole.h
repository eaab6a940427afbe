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
	struct CompiledLine;

	// What the host's own face command handler (22542) found at its entries: a plug-in that hands a
	// line on to it must not hold a face lock, and must put the parse cursor back first.
	struct HostHandlerChecks
	{
		// Console lines may run on several threads at once (stress): the counts are added to
		// atomically, and read once those threads are done.
		std::uint32_t runs = 0;
		std::uint32_t lockHeldByCaller = 0; // a face lock held by the calling thread
		std::uint32_t cursorNotPutBack = 0; // the cursor was not at the parameter block
	};
	const HostHandlerChecks& Checks();

	// Runs LINE at the console: prints "console> LINE", then whatever the console prints.
	void RunLine(std::string_view line);

	// Calls the face command's handler through 22542's address with a compiled line and its target,
	// as the console does; gives the command's result. Safe from any thread.
	double CallHandler(const CompiledLine& compiled, Actor* target);

	// The console object (515064) points at the console, or is null.
	void SetConsoleObject(bool present);

	// The work of 21425 and 22542 (sim/core/HostItems.h), after their calls are counted.
	bool ParseWithHostParser(const void* parameters, const char* commandData, std::uint32_t* cursor,
	                         va_list outputs);
	bool RunHostFaceCommand(const void* parameters, const char* commandData, Actor* target,
	                        void* containingObject, void* script, void* locals, double* result,
	                        std::uint32_t* cursor);
} // namespace sim::console
