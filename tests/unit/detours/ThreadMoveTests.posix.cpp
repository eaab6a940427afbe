// A thread that stands on a patched instruction when the commit comes goes on from that
// instruction's copy in the trampoline. To stand there for certain, the thread waits in the
// pause system call that is the target's first instruction; the suspending signal ends the wait.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "TestSystem.h"
#include "TestTargets.h"
#include "detours.h"

namespace
{
	using detours_test::Code;

	using Entry = int (*)();
	Entry g_original = nullptr;
	int g_detourCalls = 0;
	int Detour()
	{
		++g_detourCalls;
		return g_original();
	}

	// The system call the thread is in, as /proc shows it ("34 ..." while in pause), or empty.
	std::string SystemCallOf(std::uint64_t thread)
	{
		std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
		std::string line;
		std::getline(file, line);
		return line;
	}
} // namespace

TEST(DetourCommit, MovesAThreadStandingOnAPatchedInstructionIntoTheTrampoline)
{
	constexpr int kPause = 34;
	Xbyak::Label target;
	const Code code(
	    [&](Code& c)
	    {
		    // The caller sets the system call number; the target starts with the call itself.
		    c.L(c.entry);
		    c.mov(c.eax, kPause);
		    c.call(target);
		    c.ret();
		    c.L(target);
		    c.syscall();
		    c.mov(c.eax, 42);
		    c.ret();
	    });
	const auto targetAddress = reinterpret_cast<std::uintptr_t>(target.getAddress());
	if (SystemCallOf(static_cast<std::uint64_t>(::gettid())).empty())
	{
		GTEST_SKIP() << "/proc does not show the system calls of this process's threads";
	}
	int result = 0;
	detours_test::OtherThread waiter([&] { result = reinterpret_cast<Entry>(code.address())(); });
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (SystemCallOf(waiter.systemId()).rfind(std::to_string(kPause) + " ", 0) != 0)
	{
		ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the thread never paused";
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}

	g_original = reinterpret_cast<Entry>(targetAddress);
	ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
	ASSERT_EQ(DetourUpdateThread(waiter.handle()), NO_ERROR);
	ASSERT_EQ(DetourAttach(&g_original, &Detour), NO_ERROR);
	ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
	waiter.Join();

	// Left at target+2 it would have run the middle of the new jump.
	EXPECT_EQ(result, 42);
	EXPECT_EQ(g_detourCalls, 0) << "it was past the entry already";
}
