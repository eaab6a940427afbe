#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The branch trampoline: a block of executable memory within a signed 32-bit displacement of the
// host's code, from which patches take the code they generate and the slots of their branches.
namespace SKSE
{
	class Trampoline
	{
	public:
		explicit Trampoline(std::string_view name) : _name(name) {}
		Trampoline(const Trampoline&) = delete;
		Trampoline& operator=(const Trampoline&) = delete;

		const std::string& name() const noexcept { return _name; }

		// Hands the trampoline its block; nothing of it is used yet.
		void set_trampoline(void* block, std::size_t capacity);

		std::byte* data() const noexcept { return _block; }
		std::size_t capacity() const noexcept { return _capacity; }
		std::size_t used() const noexcept { return _used; }
		std::size_t free_size() const noexcept { return _capacity - _used; }

		// Takes `size` bytes; null after "Trampoline ran out of space".
		std::byte* allocate(std::size_t size);

		// The allocation protocol of a code generator: the whole free space is lent to it under the
		// trampoline's lock, and what it generated is then kept.
		std::span<std::byte> begin_allocation();
		void commit_allocation(std::size_t size);
		void end_allocation();
		bool allocating() const noexcept { return _allocating; }

		// Whether a 6-byte branch at `site` could take its slot now: room for 8 bytes and the slot
		// within a signed 32-bit displacement of the branch's end.
		bool can_write_branch6(std::uintptr_t site) const;

		// Writes FF 25 and the displacement from the end of those 6 bytes to an 8-byte slot taken
		// from the trampoline, which holds `destination`. False after the kit's log line.
		bool write_branch6(std::uintptr_t site, std::uintptr_t destination);

	private:
		std::optional<std::int32_t> SlotDisplacement(std::uintptr_t site, std::uintptr_t slot) const;

		std::string _name;
		mutable std::recursive_mutex _lock;
		std::byte* _block = nullptr;
		std::size_t _capacity = 0;
		std::size_t _used = 0;
		bool _allocating = false;
	};

	// The kit's trampoline, "Default Trampoline".
	Trampoline& GetTrampoline();

	// Finds the lowest free region of `size` bytes, at the system's allocation granularity, whose
	// whole block lies within a signed 32-bit displacement of the end of the host's ".text"
	// section, and commits it executable, readable and writable. Null after the kit's lines.
	void* AllocateTrampolineBlock(std::size_t size);
} // namespace SKSE
