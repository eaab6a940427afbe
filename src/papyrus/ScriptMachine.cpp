/*
 * Finds the host's script VM through two pointers, read afresh on each call, so a VM created later
 * is still found.
 */
#include "papyrus/ScriptMachine.h"

#include <cstddef>
#include <cstdint>

#include "host/HostFunctions.h"
#include "host/HostIds.h"

namespace Visora
{
	namespace
	{
		constexpr std::size_t kMachineInRuntime = 0x200;
	}

	RE::BSScript::IVirtualMachine* ScriptMachine()
	{
		// Null until the host has filled the holder.
		const auto* runtime = *Host::Data<const std::uint8_t*>(HostIds::ScriptRuntimeHolder);
		if (runtime == nullptr)
		{
			return nullptr;
		}
		return *reinterpret_cast<RE::BSScript::IVirtualMachine* const*>(runtime + kMachineInRuntime);
	}
} // namespace Visora
