#include "Engine.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace detours
{
	namespace
	{
		// A rel32 reaches 2 GiB each way; the margin covers the slot's own bytes and the lengths of
		// the instructions inside it.
		constexpr std::uintptr_t kReach = 0x80000000;
		constexpr std::uintptr_t kMargin = 128;

		// Where a slot may lie so that every anchor is within a rel32 of every byte of it.
		AddressWindow WindowFor(const ReachAnchors& anchors)
		{
			AddressWindow window{0, std::numeric_limits<std::uintptr_t>::max()};
			constexpr std::uintptr_t reach = kReach - kMargin;
			for (std::size_t i = 0; i < anchors.count; ++i)
			{
				const std::uintptr_t anchor = anchors.addresses[i];
				window.lowest = std::max(window.lowest, anchor > reach ? anchor - reach : 0);
				const std::uintptr_t top = anchor > std::numeric_limits<std::uintptr_t>::max() - reach
				                               ? std::numeric_limits<std::uintptr_t>::max()
				                               : anchor + reach;
				window.end = std::min(window.end, top);
			}
			return window;
		}

		// How many of the `wanted` bytes from `address` on can be read: regions are followed while
		// they stay readable, so that a function at the end of one is read into the next.
		std::size_t ReadableBytes(Platform& platform, std::uintptr_t address, std::size_t wanted)
		{
			std::size_t readable = 0;
			while (readable < wanted)
			{
				const std::optional<MemoryRegion> region = platform.Query(address + readable);
				if (!region || region->free || !region->readable)
				{
					break;
				}
				readable = region->base + region->size - address;
			}
			return std::min(readable, wanted);
		}

		bool IsCode(Platform& platform, std::uintptr_t address)
		{
			const std::optional<MemoryRegion> region = platform.Query(address);
			return region && !region->free && region->readable && region->executable;
		}
	} // namespace

	Engine::~Engine()
	{
		const std::lock_guard lock(_mutex);
		Close();
	}

	HookError Engine::Record(HookError error)
	{
		_last = error;
		return error;
	}

	HookError Engine::LastError() const
	{
		const std::lock_guard lock(_mutex);
		return _last;
	}

	std::size_t Engine::CodeBlocks() const
	{
		const std::lock_guard lock(_mutex);
		return _memory.BlockCount();
	}

	std::size_t Engine::SlotsInUse() const
	{
		const std::lock_guard lock(_mutex);
		return _memory.SlotsInUse();
	}

	HookError Engine::RequireOwnTransaction() const
	{
		if (!_open || _owner != _platform.CurrentThreadId())
		{
			return {ErrorKind::NoTransactionOnThisThread, 0};
		}
		return {};
	}

	HookError Engine::Begin()
	{
		const std::lock_guard lock(_mutex);
		if (_open)
		{
			return Record({ErrorKind::TransactionAlreadyOpen, 0});
		}
		_open = true;
		_owner = _platform.CurrentThreadId();
		return Record({});
	}

	HookError Engine::UpdateThread(void* handle)
	{
		const std::lock_guard lock(_mutex);
		if (const HookError error = RequireOwnTransaction())
		{
			return Record(error);
		}
		// A thread that cannot be held still fails the transaction, as a failed attach does: the
		// caller asked for it to stand still while code changes.
		HookError error;
		const ThreadIdentity identity =
		    handle == nullptr ? ThreadIdentity{ThreadKind::Invalid, 0} : _platform.IdentifyThread(handle);
		if (handle == nullptr)
		{
			error = {ErrorKind::NullArgument, 0};
		}
		else if (identity.kind == ThreadKind::Invalid)
		{
			error = {ErrorKind::NotAThread, reinterpret_cast<std::uintptr_t>(handle)};
		}
		else if (identity.kind == ThreadKind::Other &&
		         std::ranges::find(_threadIds, identity.id) == _threadIds.end())
		{
			try
			{
				_threadIds.reserve(_threadIds.size() + 1);
				_threads.reserve(_threads.size() + 1);
				_threadIds.push_back(identity.id);
				_threads.push_back(handle);
			}
			catch (const std::bad_alloc&)
			{
				error = {ErrorKind::OutOfMemory, 0};
			}
		}
		if (error && !_firstFailure)
		{
			_firstFailure = error;
		}
		return Record(error);
	}

	HookError Engine::Attach(void* pointer, std::uintptr_t detour)
	{
		const std::lock_guard lock(_mutex);
		if (const HookError error = RequireOwnTransaction())
		{
			return Record(error);
		}
		if (_firstFailure)
		{
			return Record(_firstFailure); // the commit will fail anyway: nothing more is prepared
		}
		HookError error;
		try
		{
			_hooks.reserve(_hooks.size() + 1);
			PendingHook hook;
			error = Prepare(pointer, detour, hook);
			if (!error)
			{
				_hooks.push_back(hook);
			}
		}
		catch (const std::bad_alloc&)
		{
			error = {ErrorKind::OutOfMemory, 0};
		}
		if (error)
		{
			_firstFailure = error;
		}
		return Record(error);
	}

	HookError Engine::Prepare(void* pointer, std::uintptr_t detour, PendingHook& hook)
	{
		std::uintptr_t target = 0;
		if (pointer != nullptr)
		{
			std::memcpy(&target, pointer, sizeof(target));
		}
		if (pointer == nullptr || target == 0 || detour == 0)
		{
			return {ErrorKind::NullArgument, reinterpret_cast<std::uintptr_t>(pointer)};
		}
		if (!IsCode(_platform, target))
		{
			return {ErrorKind::TargetNotCode, target};
		}
		if (!IsCode(_platform, detour))
		{
			return {ErrorKind::DetourNotCode, detour};
		}

		std::array<std::uint8_t, kMaxStolenBytes> code{};
		const std::size_t readable = ReadableBytes(_platform, target, code.size());
		std::memcpy(code.data(), reinterpret_cast<const void*>(target), readable);
		if (const HookError error = ReadPrologue(target, std::span(code).first(readable), hook.prologue))
		{
			return error;
		}
		const std::size_t length = hook.prologue.length;
		for (const PendingHook& other : _hooks)
		{
			if (target < other.target + other.prologue.length && other.target < target + length)
			{
				return {ErrorKind::TargetAlreadyInTransaction, target};
			}
		}

		// The slot holds the relay that the patch jumps to, and the trampoline.
		ReachAnchors anchors = AnchorsOf(hook.prologue, target);
		anchors.addresses[anchors.count++] = target + kPatchSize;
		const std::uintptr_t slot = _memory.AllocateSlot(target, WindowFor(anchors));
		if (slot == 0)
		{
			return {ErrorKind::NoMemoryInReach, target};
		}
		const std::uintptr_t trampoline = slot + kTrampolineOffset;
		std::int32_t toRelay = 0;
		HookError error = Relocate(hook.prologue, target, trampoline, hook.trampoline);
		if (!error && !Displacement32(slot, target + kPatchSize, toRelay))
		{
			error = {ErrorKind::DisplacementOutOfRange, target};
		}
		if (error)
		{
			_memory.FreeSlot(slot);
			return error;
		}

		// The relay: jmp [rip+0] and the detour's address.
		hook.slotBytes.fill(0xCC);
		const std::uint8_t relay[] = {0xFF, 0x25, 0, 0, 0, 0};
		std::memcpy(hook.slotBytes.data(), relay, sizeof(relay));
		std::memcpy(hook.slotBytes.data() + sizeof(relay), &detour, sizeof(detour));
		std::memcpy(hook.slotBytes.data() + kTrampolineOffset, hook.trampoline.bytes.data(),
		            hook.trampoline.size);
		// The patch: jmp rel32 to the relay; int3 over what is left of the taken bytes.
		hook.patch.fill(0xCC);
		hook.patch[0] = 0xE9;
		std::memcpy(hook.patch.data() + 1, &toRelay, sizeof(toRelay));

		// Whatever the system may refuse is asked for now, so that the commit only stores. Nothing
		// jumps to the slot before the commit, and the target stays as it is until then.
		if (!WriteCode(_platform, slot, hook.slotBytes))
		{
			_memory.FreeSlot(slot);
			return {ErrorKind::CodeNotWritable, slot};
		}
		if (!MakePagesWritable(_platform, target, length, hook.targetPages))
		{
			_memory.FreeSlot(slot);
			return {ErrorKind::CodeNotWritable, target};
		}

		hook.pointer = pointer;
		hook.target = target;
		hook.slot = slot;
		return {};
	}

	HookError Engine::Commit()
	{
		const std::lock_guard lock(_mutex);
		if (const HookError error = RequireOwnTransaction())
		{
			return Record(error);
		}
		if (_firstFailure)
		{
			const HookError error = _firstFailure;
			Close();
			return Record(error);
		}
		// From here to the resume nothing may take the heap's lock: a suspended thread may hold it.
		for (std::size_t suspended = 0; suspended < _threads.size(); ++suspended)
		{
			if (!_platform.SuspendThread(_threads[suspended]))
			{
				ResumeThreads(suspended);
				const auto handle = reinterpret_cast<std::uintptr_t>(_threads[suspended]);
				Close();
				return Record({ErrorKind::ThreadNotSuspended, handle});
			}
		}
		// The pointers get the trampolines before the patches, so that a detour that runs at once
		// already calls the original through its trampoline. The targets are writable since their
		// attach: the stores cannot fail.
		for (const PendingHook& hook : _hooks)
		{
			const std::uintptr_t trampoline = hook.slot + kTrampolineOffset;
			std::memcpy(hook.pointer, &trampoline, sizeof(trampoline));
		}
		for (const PendingHook& hook : _hooks)
		{
			std::memcpy(reinterpret_cast<void*>(hook.target), hook.patch.data(), hook.prologue.length);
			_platform.FlushInstructionCache(hook.target, hook.prologue.length);
		}
		RestoreTargetPages();
		// A thread that stood on a taken instruction goes on with its copy in the trampoline.
		for (void* thread : _threads)
		{
			const std::optional<std::uintptr_t> ip = _platform.InstructionPointer(thread);
			for (const PendingHook& hook : _hooks)
			{
				if (!ip || *ip < hook.target || *ip >= hook.target + hook.prologue.length)
				{
					continue;
				}
				for (std::size_t i = 0; i < hook.prologue.count; ++i)
				{
					if (hook.target + hook.prologue.instructions[i].offset == *ip)
					{
						_platform.SetInstructionPointer(thread, hook.slot + kTrampolineOffset +
						                                            hook.trampoline.movedOffsets[i]);
					}
				}
			}
		}
		ResumeThreads(_threads.size());
		// The hooks are in place for good: their slots stay.
		_hooks.clear();
		Close();
		return Record({});
	}

	HookError Engine::Abort()
	{
		const std::lock_guard lock(_mutex);
		if (const HookError error = RequireOwnTransaction())
		{
			return Record(error);
		}
		Close();
		return Record({});
	}

	void Engine::ResumeThreads(std::size_t count)
	{
		for (std::size_t i = 0; i < count; ++i)
		{
			_platform.ResumeThread(_threads[i]);
		}
	}

	void Engine::RestoreTargetPages()
	{
		for (auto hook = _hooks.rbegin(); hook != _hooks.rend(); ++hook)
		{
			RestorePages(_platform, hook->targetPages);
			hook->targetPages = {};
		}
	}

	void Engine::Close()
	{
		RestoreTargetPages();
		for (const PendingHook& hook : _hooks)
		{
			_memory.FreeSlot(hook.slot);
		}
		_hooks.clear();
		_threads.clear();
		_threadIds.clear();
		_firstFailure = {};
		_open = false;
		_owner = 0;
	}

	Engine& SystemEngine()
	{
		static Engine engine(SystemPlatform());
		return engine;
	}
} // namespace detours
