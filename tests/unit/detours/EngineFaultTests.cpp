// The engine over a system that fails where a test says: no free memory near the target, code that
// cannot be made writable, a thread that cannot be suspended. Each failure leaves every byte and
// every page's protection as it was and gives back every block. Attach asks the system for all it
// needs without writing the target; a thread named to the transaction stands still while the
// commit writes it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "Engine.h"
#include "TestSystem.h"
#include "TestTargets.h"

namespace
{
	using detours::ErrorKind;
	using detours_test::Code;
	using detours_test::Function;

	// The system's platform, with faults switched on by the test, counting the blocks it hands out.
	class FaultyPlatform final : public detours::Platform
	{
	public:
		// Works through Query alone: free regions are reported as taken, so a search for room
		// finds none. AllocateAt itself is not made to fail.
		bool noFreeMemory = false;
		// Compared for equality with the address given to MakeWritable, so it must be the start of
		// a page, as PageOf gives it. Zero refuses nothing.
		std::uintptr_t unwritablePage = 0;
		bool refuseWritableBlocks = false; // the blocks it hands out cannot be made writable
		bool refuseSuspend = false;
		std::function<void(std::uintptr_t address)> afterStore; // called at each instruction cache flush
		int liveBlocks = 0;
		// Counts successful MakeWritable calls less RestoreProtection calls, not distinct pages:
		// one page made writable twice counts 2. Zero means that the calls balance.
		int writablePages = 0; // made writable and not yet given their protection back

		std::size_t AllocationGranularity() override { return _real.AllocationGranularity(); }
		std::size_t PageSize() override { return _real.PageSize(); }
		std::optional<detours::MemoryRegion> Query(std::uintptr_t address) override
		{
			std::optional<detours::MemoryRegion> region = _real.Query(address);
			if (noFreeMemory && region && region->free)
			{
				region->free = false;
			}
			return region;
		}
		bool AllocateAt(std::uintptr_t address, std::size_t size) override
		{
			// Counted only on success, so addresses that the system turns down while the engine
			// looks for room leave liveBlocks alone.
			const bool allocated = _real.AllocateAt(address, size);
			if (allocated)
			{
				++liveBlocks;
				_lastBlock = {address, size};
			}
			return allocated;
		}
		void Free(std::uintptr_t address, std::size_t size) override
		{
			--liveBlocks;
			_real.Free(address, size);
		}
		std::optional<std::uint32_t> MakeWritable(std::uintptr_t address, std::size_t size) override
		{
			// Refused before the real call, so the page's protection is untouched and
			// writablePages does not rise.
			if (address == unwritablePage || (refuseWritableBlocks && InLastBlock(address)))
			{
				return std::nullopt;
			}
			std::optional<std::uint32_t> previous = _real.MakeWritable(address, size);
			writablePages += previous ? 1 : 0;
			return previous;
		}
		bool RestoreProtection(std::uintptr_t address, std::size_t size, std::uint32_t previous) override
		{
			--writablePages;
			return _real.RestoreProtection(address, size, previous);
		}
		void FlushInstructionCache(std::uintptr_t address, std::size_t size) override
		{
			// Runs on the thread that flushes, after the bytes are stored and before the real
			// flush, so a test can look around in the middle of a commit.
			if (afterStore)
			{
				afterStore(address);
			}
			_real.FlushInstructionCache(address, size);
		}
		std::uint64_t CurrentThreadId() override { return _real.CurrentThreadId(); }
		detours::ThreadIdentity IdentifyThread(void* handle) override { return _real.IdentifyThread(handle); }
		// With refuseSuspend the real call is skipped, so the thread runs on and needs no resume.
		bool SuspendThread(void* handle) override { return !refuseSuspend && _real.SuspendThread(handle); }
		void ResumeThread(void* handle) override { _real.ResumeThread(handle); }
		std::optional<std::uintptr_t> InstructionPointer(void* handle) override
		{
			return _real.InstructionPointer(handle);
		}
		bool SetInstructionPointer(void* handle, std::uintptr_t address) override
		{
			return _real.SetInstructionPointer(handle, address);
		}

		// Rounds down to the start of the page: with 4096-byte pages, 0x12345 gives 0x12000.
		std::uintptr_t PageOf(std::uintptr_t address) { return address / PageSize() * PageSize(); }
		bool InLastBlock(std::uintptr_t address) const
		{
			// The first comparison keeps the unsigned subtraction from wrapping. The end is
			// exclusive, and the initial block of size 0 holds no address.
			return address >= _lastBlock.first && address - _lastBlock.first < _lastBlock.second;
		}

	private:
		detours::Platform& _real = detours::SystemPlatform();
		// Free leaves this as it is, so a test can still ask whether an error's address lay in a
		// block that has since been given back.
		std::pair<std::uintptr_t, std::size_t> _lastBlock{0, 0};
	};

	// Shared by all tests in the process and never reset, so a test compares it with a value read
	// earlier, not with zero.
	std::atomic<int> g_detourCalls{0};
	// Global because a detour is a plain function and can capture nothing. It holds the target
	// until the commit, then the way to the original code that FirstDetour calls.
	Function g_first = nullptr;
	Function g_second = nullptr;
	int FirstDetour(int x)
	{
		++g_detourCalls;
		return g_first(x) + 100;
	}
	int SecondDetour(int x)
	{
		++g_detourCalls;
		return g_second(x) + 200;
	}

	// Builds f(x) = 2x. Push, lea and pop take 1 + 3 + 1 = 5 bytes before the ret, and none of
	// them depends on its own address, so they can run elsewhere unchanged. The pop gives rbx back
	// its value, which the caller expects to be kept.
	void Double(Code& c)
	{
		c.L(c.entry);
		c.push(c.rbx);
		c.lea(c.eax, c.ptr[c.arg64 + c.arg64]);
		c.pop(c.rbx);
		c.ret();
	}

	std::uintptr_t Address(auto function)
	{
		return reinterpret_cast<std::uintptr_t>(function);
	}

	class EngineFaults : public testing::Test
	{
	protected:
		// Declared before the engine, which is constructed from it and so must not outlive it.
		// Each test gets a new fixture, so the counters and faults start afresh.
		FaultyPlatform _platform;
		detours::Engine _engine{_platform};
		const Code _firstCode{Double};
		const Code _secondCode{Double};
	};
} // namespace

TEST_F(EngineFaults, NoFreeMemoryNearTheTargetRefusesTheAttach)
{
	_platform.noFreeMemory = true;
	const auto head = _firstCode.Head();
	g_first = _firstCode.function();
	// The engine's calls give something that is true on an error, so ASSERT_FALSE here means that
	// the call succeeded.
	ASSERT_FALSE(_engine.Begin());
	const detours::HookError error = _engine.Attach(&g_first, Address(&FirstDetour));
	EXPECT_EQ(error.kind, ErrorKind::NoMemoryInReach);
	EXPECT_EQ(error.address, _firstCode.address());
	EXPECT_EQ(detours::ErrorCode(error.kind), detours::kErrorNotEnoughMemory);
	// The failed attach is remembered: the commit reports the same error and hooks nothing.
	EXPECT_EQ(_engine.Commit().kind, ErrorKind::NoMemoryInReach);
	EXPECT_EQ(_firstCode.Head(), head);
	EXPECT_EQ(_platform.liveBlocks, 0);
}

// The commit only stores: what the system may refuse, attach asked for, leaving the target as it
// was until then; the commit gives the page its protection back.
TEST_F(EngineFaults, AttachWritesNoByteOfTheTargetAndTheCommitRestoresItsProtection)
{
	const auto head = _firstCode.Head();
	g_first = _firstCode.function();
	ASSERT_FALSE(_engine.Begin());
	ASSERT_FALSE(_engine.Attach(&g_first, Address(&FirstDetour)));
	EXPECT_EQ(_firstCode.Head(), head);
	// The pointer, too, keeps the plain target until the commit.
	EXPECT_EQ(g_first, _firstCode.function());
	EXPECT_GT(_platform.writablePages, 0) << "the target is made writable at its attach";

	ASSERT_FALSE(_engine.Commit());
	EXPECT_EQ(_platform.writablePages, 0);
	// The original gives 2 * 3 = 6 and FirstDetour adds 100.
	EXPECT_EQ(_firstCode.function()(3), 106);
}

TEST_F(EngineFaults, ATargetThatCannotBeMadeWritableRefusesItsAttach)
{
	_platform.unwritablePage = _platform.PageOf(_secondCode.address());
	// The case needs the targets on different pages; on a shared one the first attach would be
	// refused already.
	ASSERT_NE(_platform.unwritablePage, _platform.PageOf(_firstCode.address()));
	const auto firstHead = _firstCode.Head();
	const auto secondHead = _secondCode.Head();
	g_first = _firstCode.function();
	g_second = _secondCode.function();

	ASSERT_FALSE(_engine.Begin());
	ASSERT_FALSE(_engine.Attach(&g_first, Address(&FirstDetour)));
	const detours::HookError error = _engine.Attach(&g_second, Address(&SecondDetour));
	EXPECT_EQ(error.kind, ErrorKind::CodeNotWritable);
	EXPECT_EQ(error.address, _secondCode.address());
	EXPECT_EQ(detours::ErrorCode(error.kind), detours::kErrorAccessDenied);
	EXPECT_EQ(_engine.Commit().kind, ErrorKind::CodeNotWritable);

	EXPECT_EQ(_firstCode.Head(), firstHead);
	EXPECT_EQ(_secondCode.Head(), secondHead);
	EXPECT_EQ(g_first, _firstCode.function());
	EXPECT_EQ(g_second, _secondCode.function());
	EXPECT_EQ(_platform.writablePages, 0) << "the first target's page has its protection back";
	EXPECT_EQ(_engine.SlotsInUse(), 0u);
	EXPECT_EQ(_platform.liveBlocks, 0);
	// The call below must give the plain 6 and leave this count unchanged, which shows that the
	// first target, attached without error, was not hooked either.
	const int calls = g_detourCalls;
	EXPECT_EQ(_firstCode.function()(3), 6);
	EXPECT_EQ(g_detourCalls.load(), calls);
}

TEST_F(EngineFaults, ATrampolineThatCannotBeWrittenRefusesTheAttach)
{
	_platform.refuseWritableBlocks = true;
	const auto head = _firstCode.Head();
	g_first = _firstCode.function();

	ASSERT_FALSE(_engine.Begin());
	const detours::HookError error = _engine.Attach(&g_first, Address(&FirstDetour));
	EXPECT_EQ(error.kind, ErrorKind::CodeNotWritable);
	// Here the fault lies in the block just allocated, not in the target.
	EXPECT_TRUE(_platform.InLastBlock(error.address)) << "the address is the trampoline's";
	EXPECT_EQ(_engine.Commit().kind, ErrorKind::CodeNotWritable);

	EXPECT_EQ(_firstCode.Head(), head);
	EXPECT_EQ(g_first, _firstCode.function());
	EXPECT_EQ(_platform.writablePages, 0);
	EXPECT_EQ(_platform.liveBlocks, 0);
}

TEST_F(EngineFaults, AThreadThatCannotBeSuspendedFailsTheCommit)
{
	_platform.refuseSuspend = true;
	std::atomic<bool> stop{false};
	detours_test::OtherThread other(
	    [&]
	    {
		    while (!stop.load())
		    {
			    std::this_thread::sleep_for(std::chrono::milliseconds(1));
		    }
	    });
	const auto head = _firstCode.Head();
	g_first = _firstCode.function();
	ASSERT_FALSE(_engine.Begin());
	ASSERT_FALSE(_engine.UpdateThread(other.handle()));
	ASSERT_FALSE(_engine.Attach(&g_first, Address(&FirstDetour)));
	// Naming the thread and attaching both succeed; the refusal shows only now, because the commit
	// is what suspends threads.
	const detours::HookError error = _engine.Commit();
	EXPECT_EQ(error.kind, ErrorKind::ThreadNotSuspended);
	EXPECT_EQ(error.address, reinterpret_cast<std::uintptr_t>(other.handle()));
	EXPECT_EQ(_firstCode.Head(), head);
	EXPECT_EQ(g_first, _firstCode.function());
	EXPECT_EQ(_platform.writablePages, 0);
	EXPECT_EQ(_platform.liveBlocks, 0);
	stop = true;
}

TEST_F(EngineFaults, HooksShareABlockAndOnlyAnEmptyBlockGoesBack)
{
	g_first = _firstCode.function();
	ASSERT_FALSE(_engine.Begin());
	ASSERT_FALSE(_engine.Attach(&g_first, Address(&FirstDetour)));
	EXPECT_EQ(_platform.liveBlocks, 1);
	ASSERT_FALSE(_engine.Abort());
	EXPECT_EQ(_platform.liveBlocks, 0) << "abort gives the block back";
	EXPECT_EQ(_platform.writablePages, 0) << "and the target's protection";

	g_first = _firstCode.function();
	g_second = _secondCode.function();
	ASSERT_FALSE(_engine.Begin());
	ASSERT_FALSE(_engine.Attach(&g_first, Address(&FirstDetour)));
	ASSERT_FALSE(_engine.Commit());
	// A second transaction, aborted while the first hook is in place, may give back only its own
	// slot.
	ASSERT_FALSE(_engine.Begin());
	ASSERT_FALSE(_engine.Attach(&g_second, Address(&SecondDetour)));
	ASSERT_FALSE(_engine.Abort());
	EXPECT_EQ(_platform.liveBlocks, 1) << "the block of the hook in place stays";
	EXPECT_EQ(_engine.SlotsInUse(), 1u);

	ASSERT_FALSE(_engine.Begin());
	ASSERT_FALSE(_engine.Attach(&g_second, Address(&SecondDetour)));
	ASSERT_FALSE(_engine.Commit());
	EXPECT_EQ(_platform.liveBlocks, 1) << "the second hook's slot is in the first one's block";
	EXPECT_EQ(_firstCode.function()(3), 106);
	// 2 * 3 = 6 from the original, plus 200 from SecondDetour.
	EXPECT_EQ(_secondCode.function()(3), 206);
}

TEST_F(EngineFaults, ANamedThreadStandsStillWhileTheTargetIsWritten)
{
	std::atomic<bool> stop{false};
	std::atomic<std::uint64_t> steps{0};
	detours_test::OtherThread other(
	    [&]
	    {
		    while (!stop.load())
		    {
			    ++steps;
		    }
	    });
	bool sawTheTargetWritten = false;
	std::uint64_t stepsWhileWriting = 0;
	_platform.afterStore = [&](std::uintptr_t address)
	{
		// Flushes of other code, such as a trampoline, are passed over; only the one at the
		// target's entry is measured.
		if (address != _firstCode.address())
		{
			return;
		}
		sawTheTargetWritten = true;
		const std::uint64_t before = steps.load();
		// Long enough for a running thread to raise the count many times, so a difference of 0
		// means that it stood still.
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		stepsWhileWriting = steps.load() - before;
	};
	// The thread must be counting before the commit; one that had not started yet would also show
	// 0 steps.
	while (steps.load() == 0)
	{
		std::this_thread::yield();
	}

	g_first = _firstCode.function();
	ASSERT_FALSE(_engine.Begin());
	ASSERT_FALSE(_engine.UpdateThread(other.handle()));
	ASSERT_FALSE(_engine.Attach(&g_first, Address(&FirstDetour)));
	ASSERT_FALSE(_engine.Commit());
	// Without this, stepsWhileWriting could be 0 merely because the callback never reached the
	// measurement.
	ASSERT_TRUE(sawTheTargetWritten);
	EXPECT_EQ(stepsWhileWriting, 0u) << "the thread ran while its code changed";

	// Resumed after the commit.
	const std::uint64_t after = steps.load();
	// The limit makes a thread that is never resumed fail the check below instead of hanging the
	// test.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (steps.load() == after && std::chrono::steady_clock::now() < deadline)
	{
		std::this_thread::yield();
	}
	EXPECT_GT(steps.load(), after);
	stop = true;
}
