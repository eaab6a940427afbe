// The record lock under contention: threads take it one to three deep, as the update, the console
// command and the natives nest their guards. Under ThreadSanitizer too, where the plain counter
// below is a reported race if two holders ever overlap.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "face/RecursiveSpinLock.h"
#include "platform/Thread.h"

namespace Visora
{
	namespace
	{
		// Takes the lock `depth` more times below the guard already held, then checks the holder's
		// view at the innermost level.
		void HoldNested(RecursiveSpinLock& lock, int depth, int level, std::uint32_t self, int& wrongViews)
		{
			RecursiveSpinLockGuard guard(lock);
			if (level < depth)
			{
				HoldNested(lock, depth, level + 1, self, wrongViews);
				return;
			}
			const auto owner = std::atomic_ref(lock.owner).load(std::memory_order_relaxed);
			const auto count = std::atomic_ref(lock.lockCount).load(std::memory_order_relaxed);
			wrongViews += owner != self || count != static_cast<std::uint32_t>(depth);
		}

		TEST(RecursiveSpinLockStress, NestedHoldersNeverOverlapAndTheLockEndsFree)
		{
			RecursiveSpinLock lock{0, 0};
			std::uint64_t counter = 0; // plain: only the lock keeps it whole
			std::atomic<int> holders{0};
			std::atomic<int> overlaps{0};
			std::atomic<int> wrongViews{0};
			constexpr int kThreads = 8;
			constexpr int kRounds = 5000;
			std::vector<std::thread> threads;
			for (int t = 0; t < kThreads; ++t)
			{
				threads.emplace_back(
				    [&, t]
				    {
					    const auto self = platform::CurrentThreadId();
					    int mine = 0;
					    for (int i = 0; i < kRounds; ++i)
					    {
						    const int depth = 1 + (i + t) % 3;
						    RecursiveSpinLockGuard outer(lock);
						    if (holders.fetch_add(1, std::memory_order_relaxed) != 0)
						    {
							    overlaps.fetch_add(1, std::memory_order_relaxed);
						    }
						    counter = counter + 1;
						    if (depth > 1)
						    {
							    HoldNested(lock, depth, 2, self, mine);
						    }
						    else
						    {
							    const auto count =
							        std::atomic_ref(lock.lockCount).load(std::memory_order_relaxed);
							    mine += count != 1;
						    }
						    holders.fetch_sub(1, std::memory_order_relaxed);
					    }
					    wrongViews.fetch_add(mine, std::memory_order_relaxed);
				    });
			}
			for (auto& thread : threads)
			{
				thread.join();
			}
			EXPECT_EQ(overlaps.load(), 0);
			EXPECT_EQ(wrongViews.load(), 0);
			EXPECT_EQ(counter, static_cast<std::uint64_t>(kThreads) * kRounds);
			EXPECT_EQ(lock.owner, 0u);
			EXPECT_EQ(lock.lockCount, 0u);
		}
	} // namespace
} // namespace Visora
