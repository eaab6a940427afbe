/*
 * Tells whether a call would end in an unloaded plug-in by reading the machine code at its address
 * instead of running it. The list of unloaded modules is the shared state; while it is empty,
 * CheckCall and CheckTableSlot return at once. CheckHostFunction and CheckTableSlot work out an
 * address and hand it to CheckCall, which follows the jumps from there.
 */
#include "CrashGuard.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <vector>

#include "HostItems.h"

namespace sim::crash
{
	namespace
	{
		// Base and size are kept by value, because the PE headers cannot be read once the module
		// is unmapped.
		struct UnloadedModule
		{
			std::string fileName;
			std::uintptr_t base;
			std::size_t size;
		};
		std::vector<UnloadedModule> g_unloaded;

		// A jump chain longer than this is no hook's; the walk stops there.
		constexpr int kMaxHops = 8;

		// Guard and no-access pages count as not committed, since reading either would fault.
		bool Committed(std::uintptr_t address)
		{
			MEMORY_BASIC_INFORMATION memory{};
			if (VirtualQuery(reinterpret_cast<const void*>(address), &memory, sizeof(memory)) == 0)
			{
				return false;
			}
			return memory.State == MEM_COMMIT && (memory.Protect & (PAGE_NOACCESS | PAGE_GUARD)) == 0;
		}

		// Tests only the first and last byte, enough for the few bytes read here, which touch at
		// most two pages. The length must be at least 1.
		bool Readable(std::uintptr_t address, std::size_t length)
		{
			return Committed(address) && Committed(address + length - 1);
		}

		// The unloaded plug-in whose range holds `address` when the memory there is gone.
		const UnloadedModule* GoneModuleAt(std::uintptr_t address)
		{
			for (const UnloadedModule& module : g_unloaded)
			{
				// Subtracting after the first test avoids an overflow in base + size. A range that
				// is still mapped, or mapped again, does not match.
				if (address >= module.base && address - module.base < module.size && !Committed(address))
				{
					return &module;
				}
			}
			return nullptr;
		}

		[[noreturn]] void Crash(const std::string& what, const char* how, const UnloadedModule& module)
		{
			throw GameCrash(what + " " + how + " " + module.fileName + ", which is no longer mapped");
		}

		// Where the jump at `address` leads, or nothing when it is no jump this walk follows (or its
		// bytes cannot be read). `through` is set to the pointer an indirect jump reads.
		std::optional<std::uintptr_t> JumpTarget(std::uintptr_t address,
		                                         std::optional<std::uintptr_t>& through)
		{
			through.reset();
			if (!Readable(address, 2))
			{
				return std::nullopt;
			}
			const auto* code = reinterpret_cast<const std::uint8_t*>(address);
			if (code[0] == 0xEB)
			{
				// The offset is signed and counts from the end of the two-byte jump: EB FE at
				// 0x1000 gives 0x1000 + 2 - 2, a jump to itself, which only the hop limit ends.
				return address + 2 + static_cast<std::int8_t>(code[1]);
			}
			if (code[0] == 0xE9 && Readable(address, 5))
			{
				std::int32_t rel = 0;
				std::memcpy(&rel, code + 1, sizeof(rel));
				return address + 5 + static_cast<std::intptr_t>(rel);
			}
			if (code[0] == 0xFF && code[1] == 0x25 && Readable(address, 6))
			{
				std::int32_t disp = 0;
				std::memcpy(&disp, code + 2, sizeof(disp));
				// Only the pointer's place is worked out here; the caller must check that memory
				// before reading the target from it.
				through = address + 6 + static_cast<std::intptr_t>(disp);
				return std::nullopt;
			}
			return std::nullopt;
		}
	} // namespace

	std::string CrashLine(const GameCrash& crash)
	{
		return std::string("SkyrimSE: the game would crash: ") + crash.what();
	}

	std::size_t ImageSize(const void* module)
	{
		// Reads the headers in place, so the module must still be mapped.
		const auto* dos = static_cast<const IMAGE_DOS_HEADER*>(module);
		const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
		    static_cast<const std::uint8_t*>(module) + dos->e_lfanew);
		return nt->OptionalHeader.SizeOfImage;
	}

	bool ModuleMapped(std::uintptr_t base)
	{
		MEMORY_BASIC_INFORMATION memory{};
		// The type and allocation base rule out other memory that has since taken the address.
		return VirtualQuery(reinterpret_cast<const void*>(base), &memory, sizeof(memory)) != 0 &&
		       memory.State == MEM_COMMIT && memory.Type == MEM_IMAGE &&
		       reinterpret_cast<std::uintptr_t>(memory.AllocationBase) == base;
	}

	void NoteUnloadedModule(const std::string& fileName, std::uintptr_t base, std::size_t size)
	{
		g_unloaded.push_back({fileName, base, size});
	}

	void ForgetUnloadedModules()
	{
		g_unloaded.clear();
	}

	bool AnyUnloadedModule()
	{
		return !g_unloaded.empty();
	}

	void CheckCall(const void* address, const std::string& what)
	{
		if (g_unloaded.empty())
		{
			return;
		}
		auto at = reinterpret_cast<std::uintptr_t>(address);
		for (int hop = 0; hop <= kMaxHops; ++hop)
		{
			if (const UnloadedModule* gone = GoneModuleAt(at))
			{
				Crash(what, hop == 0 ? "lies in" : "jumps into", *gone);
			}
			std::optional<std::uintptr_t> through;
			const std::optional<std::uintptr_t> next = JumpTarget(at, through);
			if (through)
			{
				// Tested before Readable, which would also fail for a gone module and end the walk
				// without a report.
				if (const UnloadedModule* gone = GoneModuleAt(*through))
				{
					Crash(what, "jumps through a pointer in", *gone);
				}
				if (!Readable(*through, sizeof(std::uintptr_t)))
				{
					return;
				}
				std::memcpy(&at, reinterpret_cast<const void*>(*through), sizeof(at));
				continue;
			}
			if (!next)
			{
				return;
			}
			at = *next;
		}
	}

	void CheckHostFunction(std::uint64_t id, const std::string& what)
	{
		if (const host::HostItem* item = host::FindItem(id))
		{
			CheckCall(reinterpret_cast<const void*>(item->address), what);
		}
	}

	void CheckTableSlot(const void* object, std::size_t slot, const std::string& what)
	{
		if (g_unloaded.empty())
		{
			return;
		}
		const auto objectAt = reinterpret_cast<std::uintptr_t>(object);
		// Object, table and slot are tested in the order the call would read them, so each read
		// follows a test of its memory.
		if (const UnloadedModule* gone = GoneModuleAt(objectAt))
		{
			Crash(what + ": its object", "lies in", *gone);
		}
		if (!Readable(objectAt, sizeof(void*)))
		{
			return;
		}
		const auto* const* table = *static_cast<const void* const* const*>(object);
		const auto slotAt = reinterpret_cast<std::uintptr_t>(table + slot);
		if (const UnloadedModule* gone = GoneModuleAt(slotAt))
		{
			Crash(what + ": its table", "lies in", *gone);
		}
		if (Readable(slotAt, sizeof(void*)))
		{
			CheckCall(table[slot], what);
		}
	}
} // namespace sim::crash
