/*
 * Hands out space from one block of memory and writes six-byte jumps that go through address slots
 * in it. AllocateTrampolineBlock obtains a block near the host's code, and set_trampoline makes a
 * block current. From then on space is taken from the front by advancing _used, under _lock, and
 * single pieces are not given back.
 */
#include "SKSE/Trampoline.h"

#include <cstring>
#include <limits>

#include "REL/CodeWrite.h"
#include "REL/Relocation.h"
#include "SKSE/Logger.h"
#include "SKSE/NearMemory.h"

namespace SKSE
{
	namespace
	{
		// Two opcode bytes and a four-byte displacement; the slot holds the full 64-bit
		// destination.
		constexpr std::size_t kBranchSize = 6;
		constexpr std::size_t kSlotSize = 8;
	} // namespace

	void Trampoline::set_trampoline(void* block, std::size_t capacity)
	{
		const std::lock_guard guard(_lock);
		// Starts afresh on the new block; a previous one is dropped without being freed here.
		_block = static_cast<std::byte*>(block);
		_capacity = block ? capacity : 0;
		_used = 0;
	}

	std::byte* Trampoline::allocate(std::size_t size)
	{
		const std::lock_guard guard(_lock);
		if (!_block || size > free_size())
		{
			SKSE_LOG(Error, "Trampoline ran out of space");
			return nullptr;
		}
		auto* result = _block + _used;
		_used += size;
		return result;
	}

	std::span<std::byte> Trampoline::begin_allocation()
	{
		// The lock stays held until end_allocation, so each begin needs its matching end.
		// commit_allocation takes no lock itself and relies on this one.
		_lock.lock();
		_allocating = true;
		return _block ? std::span<std::byte>(_block + _used, free_size()) : std::span<std::byte>{};
	}

	void Trampoline::commit_allocation(std::size_t size)
	{
		if (size > free_size())
		{
			SKSE_LOG(Error, "Trampoline ran out of space");
			return;
		}
		_used += size;
	}

	void Trampoline::end_allocation()
	{
		_allocating = false;
		_lock.unlock();
	}

	std::optional<std::int32_t> Trampoline::SlotDisplacement(std::uintptr_t site, std::uintptr_t slot) const
	{
		// The processor counts the displacement from the end of the instruction. For a site at
		// 0x140001000 and a slot at 0x13FFF0000 the result is -0x11006.
		const auto from = static_cast<std::int64_t>(site + kBranchSize);
		const auto distance = static_cast<std::int64_t>(slot) - from;
		if (distance < std::numeric_limits<std::int32_t>::min() ||
		    distance > std::numeric_limits<std::int32_t>::max())
		{
			return std::nullopt;
		}
		return static_cast<std::int32_t>(distance);
	}

	bool Trampoline::can_write_branch6(std::uintptr_t site) const
	{
		// Makes the same tests as write_branch6 but takes no space, so another thread may use the
		// room before the write.
		const std::lock_guard guard(_lock);
		if (!_block || free_size() < kSlotSize)
		{
			return false;
		}
		return SlotDisplacement(site, reinterpret_cast<std::uintptr_t>(_block + _used)).has_value();
	}

	bool Trampoline::write_branch6(std::uintptr_t site, std::uintptr_t destination)
	{
		const std::lock_guard guard(_lock);
		if (!_block || free_size() < kSlotSize)
		{
			SKSE_LOG(Error, "Trampoline ran out of space");
			return false;
		}
		const auto slot = reinterpret_cast<std::uintptr_t>(_block + _used);
		const auto displacement = SlotDisplacement(site, slot);
		if (!displacement)
		{
			SKSE_LOG(Error, "Displacement is out of range");
			return false;
		}
		// Space is taken only after both checks pass, so a refused branch costs nothing and leaves
		// the site unchanged.
		_used += kSlotSize;

		// The slot is filled before the branch that reads it exists.
		std::memcpy(reinterpret_cast<void*>(slot), &destination, kSlotSize);
		const std::uint32_t displacementBits = static_cast<std::uint32_t>(*displacement);
		// FF 25 is an x64 jump through the address stored at a displacement from the next
		// instruction.
		const std::uint8_t opcode[2]{0xFF, 0x25};
		// The displacement goes in before the opcode, so the new jump does not appear at the site
		// with old displacement bytes.
		REL::WriteProtected(site + 2, &displacementBits, 4);
		REL::WriteProtected(site, opcode, 2);
		return true;
	}

	Trampoline& GetTrampoline()
	{
		static Trampoline trampoline("Default Trampoline");
		return trampoline;
	}

	void* AllocateTrampolineBlock(std::size_t size)
	{
		const auto& text = REL::Module::get().text;
		// The search is anchored at the end of .text, so the distance from a particular site
		// differs; write_branch6 checks each one.
		const auto block = detail::AllocateNear(detail::SystemAddressSpace(), text.address + text.size, size);
		if (block == 0)
		{
			SKSE_LOG(Error, "%s failed to create trampoline", "Create");
			SKSE_LOG(Error, "Trampoline creation failed!");
			return nullptr;
		}
		return reinterpret_cast<void*>(block);
	}
} // namespace SKSE
