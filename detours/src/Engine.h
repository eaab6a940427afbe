#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "CodeMemory.h"
#include "Platform.h"
#include "Relocator.h"
#include "detours/HookError.h"

// The transactions behind the Detour calls. Attach does all the reading, allocating and checking,
// writes the trampoline and makes the target writable; commit only stores the jumps, so that a
// transaction either puts every hook in place or none, and fails after a good attach only on a
// thread it cannot suspend.
namespace detours
{
	class Engine
	{
	public:
		explicit Engine(Platform& platform) : _platform(platform), _memory(platform) {}
		Engine(const Engine&) = delete;
		Engine& operator=(const Engine&) = delete;
		~Engine();

		HookError Begin();
		// `handle` names a thread to hold still while the commit writes; the calling thread's own
		// handle needs nothing.
		HookError UpdateThread(void* handle);
		// `pointer` is the caller's pointer-sized variable that holds the target's address; the
		// commit stores the trampoline's address in it.
		HookError Attach(void* pointer, std::uintptr_t detour);
		HookError Commit();
		HookError Abort();

		// The result of the last call.
		HookError LastError() const;

		// What the engine holds in memory: blocks from the system, and slots of hooks that are
		// pending or in place.
		std::size_t CodeBlocks() const;
		std::size_t SlotsInUse() const;

	private:
		struct PendingHook
		{
			void* pointer = nullptr;
			std::uintptr_t target = 0;
			std::uintptr_t slot = 0;
			Prologue prologue;
			Trampoline trampoline;
			std::array<std::uint8_t, kSlotSize> slotBytes{}; // relay, then trampoline
			std::array<std::uint8_t, kMaxStolenBytes> patch{};
			WritablePages targetPages; // writable from the attach to the end of the transaction
		};

		HookError Record(HookError error);
		HookError Prepare(void* pointer, std::uintptr_t detour, PendingHook& hook);
		HookError RequireOwnTransaction() const;
		// Gives the targets' pages their protection back, the last attach first, so that pages two
		// targets share end as they were before the first.
		void RestoreTargetPages();
		// Forgets the transaction and frees what it allocated; the pending targets' pages get their
		// protection back.
		void Close();
		void ResumeThreads(std::size_t count);

		Platform& _platform;
		CodeMemory _memory;
		mutable std::mutex _mutex;
		bool _open = false;
		std::uint64_t _owner = 0;
		HookError _firstFailure;
		std::vector<PendingHook> _hooks;
		std::vector<void*> _threads; // other threads, each once
		std::vector<std::uint64_t> _threadIds;
		HookError _last;
	};

	// The engine of the Detour calls, over the system's platform.
	Engine& SystemEngine();

	// Where the trampoline lies inside a slot, after the relay.
	inline constexpr std::size_t kTrampolineOffset = 16;
	static_assert(kTrampolineOffset + kTrampolineCapacity <= kSlotSize);
} // namespace detours
