#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// What the hook engine needs of the system: the address space near a function, writing code, and
// holding other threads still while it does. Platform.windows.cpp and Platform.posix.cpp give the
// system's; tests wrap it to inject faults and count what is allocated.
namespace detours
{
	struct MemoryRegion
	{
		std::uintptr_t base = 0;
		std::size_t size = 0;
		bool free = false; // nothing is there: memory may be allocated in it
		bool readable = false;
		bool executable = false;
	};

	enum class ThreadKind
	{
		Current, // the calling thread, by its pseudo-handle or a real handle
		Other,
		Invalid, // not a thread's handle
	};

	struct ThreadIdentity
	{
		ThreadKind kind = ThreadKind::Invalid;
		std::uint64_t id = 0;
	};

	class Platform
	{
	public:
		virtual ~Platform() = default;

		// Where blocks may start, and the unit of protection.
		virtual std::size_t AllocationGranularity() = 0;
		virtual std::size_t PageSize() = 0;

		// The region that holds `address`; none outside the addresses a process can use.
		virtual std::optional<MemoryRegion> Query(std::uintptr_t address) = 0;
		// Reserves and commits `size` bytes at exactly `address`, readable and executable; false
		// when the system refuses or would put them elsewhere.
		virtual bool AllocateAt(std::uintptr_t address, std::size_t size) = 0;
		virtual void Free(std::uintptr_t address, std::size_t size) = 0;

		// Makes the pages writable as well as executable; the protection they had, or none when
		// refused. RestoreProtection gives it back.
		virtual std::optional<std::uint32_t> MakeWritable(std::uintptr_t address, std::size_t size) = 0;
		virtual bool RestoreProtection(std::uintptr_t address, std::size_t size, std::uint32_t previous) = 0;
		// Lets the processor see code that was written.
		virtual void FlushInstructionCache(std::uintptr_t address, std::size_t size) = 0;

		virtual std::uint64_t CurrentThreadId() = 0;
		virtual ThreadIdentity IdentifyThread(void* handle) = 0;
		// Stops the thread and waits until it no longer runs; false when it cannot.
		virtual bool SuspendThread(void* handle) = 0;
		virtual void ResumeThread(void* handle) = 0;
		// The instruction pointer of a suspended thread, and moving it.
		virtual std::optional<std::uintptr_t> InstructionPointer(void* handle) = 0;
		virtual bool SetInstructionPointer(void* handle, std::uintptr_t address) = 0;
	};

	// The system this build runs on.
	Platform& SystemPlatform();

	// Pages of code made writable, with the protection each had. The engine's writes are small: a
	// few pages at most.
	struct WritablePages
	{
		static constexpr std::size_t kMaxPages = 4;
		std::uintptr_t first = 0;
		std::size_t count = 0;
		std::array<std::uint32_t, kMaxPages> previous{};
	};

	// Makes every page under `size` bytes from `address` writable, page by page. False, with the
	// pages as they were, when one is refused. No heap: the commit calls these while other threads,
	// which may hold the heap's lock, are suspended.
	bool MakePagesWritable(Platform& platform, std::uintptr_t address, std::size_t size,
	                       WritablePages& pages);
	// Gives the pages the protection they had.
	void RestorePages(Platform& platform, const WritablePages& pages);

	// Stores `bytes` into code at `address`: writable for the store, the earlier protection
	// afterwards, then the instruction cache flushed. False, with the pages as they were, when a
	// page cannot be made writable.
	bool WriteCode(Platform& platform, std::uintptr_t address, std::span<const std::uint8_t> bytes);
} // namespace detours
