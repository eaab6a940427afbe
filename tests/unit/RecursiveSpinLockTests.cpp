/*
 * Checks the recursive spin lock from one thread and from several: nested holds, releases by the
 * wrong thread, waiting, and exclusion under contention. The lock's state is its holder's thread
 * ID and a count of holds, both zero when it is free. The tests read these fields directly, but
 * only while holding the lock or when no other thread is using it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "face/RecursiveSpinLock.h"
#include "platform/Thread.h"

namespace Visora
{
	namespace
	{
		TEST(RecursiveSpinLock, HolderReacquiresWithoutWaitingAndStaysLockedUntilTheLastRelease)
		{
			RecursiveSpinLock lock{0, 0};
			lock.Lock();
			lock.Lock();
			lock.Lock();
			EXPECT_EQ(lock.owner, platform::CurrentThreadId());
			EXPECT_EQ(lock.lockCount, 3u);

			// Two releases for three holds leave one, so the owner must stay set until the third.
			lock.Unlock();
			lock.Unlock();
			EXPECT_EQ(lock.owner, platform::CurrentThreadId());
			EXPECT_EQ(lock.lockCount, 1u);

			lock.Unlock();
			EXPECT_EQ(lock.owner, 0u);
			EXPECT_EQ(lock.lockCount, 0u);
		}

		TEST(RecursiveSpinLock, ReleaseByAThreadThatDoesNotHoldItChangesNothing)
		{
			RecursiveSpinLock lock{0, 0};
			lock.Lock();
			lock.Lock();
			// Joined at once, so the foreign release is over before the fields are read; had it
			// counted, the 2 would be 1.
			std::thread([&] { lock.Unlock(); }).join();
			EXPECT_EQ(lock.owner, platform::CurrentThreadId());
			EXPECT_EQ(lock.lockCount, 2u);

			lock.Unlock();
			lock.Unlock();
			// A free lock released again stays free.
			lock.Unlock();
			EXPECT_EQ(lock.owner, 0u);
			EXPECT_EQ(lock.lockCount, 0u);
		}

		TEST(RecursiveSpinLock, GuardReleasesOnEveryPathOut)
		{
			RecursiveSpinLock lock{0, 0};
			auto leaveEarly = [&](bool early)
			{
				RecursiveSpinLockGuard guard(lock);
				RecursiveSpinLockGuard nested(lock);
				if (early)
				{
					// The value is copied out before the guards are destroyed, so the caller gets
					// 2 while the lock itself is back at 0. The other path adds 100 to tell the
					// two apart: 2 + 100 = 102.
					return lock.lockCount;
				}
				return lock.lockCount + 100;
			};
			EXPECT_EQ(leaveEarly(true), 2u);
			EXPECT_EQ(lock.lockCount, 0u);
			EXPECT_EQ(leaveEarly(false), 102u);
			EXPECT_EQ(lock.lockCount, 0u);
			EXPECT_EQ(lock.owner, 0u);
		}

		TEST(RecursiveSpinLock, ASecondThreadWaitsForTheHolder)
		{
			RecursiveSpinLock lock{0, 0};
			std::atomic<bool> acquired{false};
			lock.Lock();
			std::thread waiter(
			    [&]
			    {
				    RecursiveSpinLockGuard guard(lock);
				    acquired = true;
			    });
			// Gives the waiter time to start and try the lock. If it starts later than this the
			// check below still passes, so a slow machine cannot make the test fail.
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			EXPECT_FALSE(acquired.load());
			lock.Unlock();
			waiter.join();
			EXPECT_TRUE(acquired.load());
			EXPECT_EQ(lock.owner, 0u);
			EXPECT_EQ(lock.lockCount, 0u);
		}

		// Threads that each take the lock recursively and update plain fields under it: no update
		// is lost and the lock ends free.
		TEST(RecursiveSpinLock, ThreadsExcludeEachOtherUnderContention)
		{
			RecursiveSpinLock lock{0, 0};
			std::uint64_t counter = 0;
			std::uint64_t shadow = 0;
			constexpr int kThreads = 4;
			constexpr int kRounds = 20000;
			std::vector<std::thread> threads;
			for (int t = 0; t < kThreads; ++t)
			{
				threads.emplace_back(
				    [&]
				    {
					    for (int i = 0; i < kRounds; ++i)
					    {
						    RecursiveSpinLockGuard outer(lock);
						    RecursiveSpinLockGuard inner(lock);
						    // Reading and writing in separate steps lets two threads inside at
						    // once lose an increment. With exclusion counter ends at 4 * 20000 =
						    // 80000 and shadow, which takes the value before the last increment,
						    // at 79999.
						    const auto seen = counter;
						    shadow = seen;
						    counter = seen + 1;
					    }
				    });
			}
			for (auto& thread : threads)
			{
				thread.join();
			}
			EXPECT_EQ(counter, static_cast<std::uint64_t>(kThreads) * kRounds);
			EXPECT_EQ(shadow + 1, counter);
			EXPECT_EQ(lock.owner, 0u);
			EXPECT_EQ(lock.lockCount, 0u);
		}

		TEST(RecursiveSpinLock, WaitersYieldAtFirstAndSleepOneMillisecondFromTheTenThousandthFailure)
		{
			EXPECT_EQ(SpinBackoffMilliseconds(1), 0u);
			EXPECT_EQ(SpinBackoffMilliseconds(9999), 0u);
			EXPECT_EQ(SpinBackoffMilliseconds(10000), 1u);
			EXPECT_EQ(SpinBackoffMilliseconds(250000), 1u);
		}
	} // namespace
} // namespace Visora
