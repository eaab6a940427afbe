#pragma once

#include <cstdint>

#include "RE/Actor.h"
#include "RE/BSScript/IVirtualMachine.h"

// The script class Ellowyn: phoneme and modifier weights of an actor's face in percent, as the
// console sees them.
namespace Visora
{
	// What the natives act on, by their mode argument.
	namespace EllowynMode
	{
		inline constexpr std::int32_t kReset = -1;
		inline constexpr std::int32_t kPhoneme = 0;
		inline constexpr std::int32_t kModifier = 1;
		inline constexpr std::int32_t kExpression = 2;      // read only
		inline constexpr std::int32_t kFirstExpression = 3; // read only: the first expression above 0
	}                                                       // namespace EllowynMode

	// Writes one phoneme (mode 0) or modifier (mode 1) weight, or resets the face (mode -1). False
	// for None, an actor without a face, or another mode; an index past the set writes nothing.
	bool SetPhonemeModifier(RE::StaticFunctionTag*, RE::Actor* actor, std::int32_t mode, std::uint32_t index,
	                        std::int32_t value);

	// Reads one phoneme, modifier or expression weight in percent (modes 0, 1, 2; 0 past the set's
	// end), or the index of the first expression above 0 (mode 3). -1 for None, an actor without a
	// face, mode 3 without such an expression, or another mode.
	std::int32_t GetPhonemeModifier(RE::StaticFunctionTag*, RE::Actor* actor, std::int32_t mode,
	                                std::uint32_t index);

	// Binds both natives to the VM. False, after the log line, when the host's heap had no room.
	bool RegisterEllowynFunctions(RE::BSScript::IVirtualMachine* vm);
} // namespace Visora
