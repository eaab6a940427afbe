#include <gtest/gtest.h>

#include <vector>

#include "FakeHost.h"
#include "face/FaceAnimationState.h"
#include "platform/Thread.h"

namespace Visora
{
	namespace
	{
		struct ResetCall
		{
			FaceAnimationState* state;
			float time;
			bool a, b, c, d;
			bool lockHeldByCaller;
		};
		std::vector<ResetCall> g_resets;

		void FakeReset(FaceAnimationState* state, float time, bool a, bool b, bool c, bool d)
		{
			// Worked out during the call, because the guard has released the lock by the time the
			// test looks at the record. Held means that this thread is the owner and the count is
			// above zero.
			const bool held = state->lock.owner == platform::CurrentThreadId() && state->lock.lockCount > 0;
			g_resets.push_back({state, time, a, b, c, d, held});
		}

		struct AdvanceCall
		{
			WeightSet* set;
			float dt;
			std::uint64_t context;
		};
		std::vector<AdvanceCall> g_advances;
		int g_isActiveCalls = 0;

		void FakeAdvance(WeightSet* set, float dt, std::uint64_t context)
		{
			g_advances.push_back({set, dt, context});
		}
		bool FakeIsActive(WeightSet* set)
		{
			++g_isActiveCalls;
			// The answer depends on the set's count, so one object gives the test both results: 3
			// gives true, 2 gives false.
			return set->count == 3;
		}
		void Unexpected()
		{
			ADD_FAILURE() << "a virtual slot other than 10 or 11 was called";
		}

		// A host virtual table: every slot but 10 and 11 reports a wrong call.
		struct FakeVtable
		{
			void* slots[16];
			FakeVtable()
			{
				for (auto& slot : slots)
				{
					slot = reinterpret_cast<void*>(&Unexpected);
				}
				slots[10] = reinterpret_cast<void*>(&FakeAdvance);
				slots[11] = reinterpret_cast<void*>(&FakeIsActive);
			}
		};

		TEST(FaceAnimationState, FaceResetCallsTheHostWithItsFixedArgumentsUnderTheLock)
		{
			testing::InstallFakeHost({{HostIds::FaceReset, testing::AddressOf(&FakeReset)}});
			g_resets.clear();

			FaceAnimationState state{};
			{
				RecursiveSpinLockGuard guard(state.lock);
				ResetFace(state);
			}
			ASSERT_EQ(g_resets.size(), 1u);
			EXPECT_EQ(g_resets[0].state, &state);
			EXPECT_EQ(g_resets[0].time, 0.0f);
			EXPECT_TRUE(g_resets[0].a);
			EXPECT_TRUE(g_resets[0].b);
			EXPECT_TRUE(g_resets[0].c);
			EXPECT_FALSE(g_resets[0].d);
			EXPECT_TRUE(g_resets[0].lockHeldByCaller);
		}

		TEST(FaceAnimationState, WeightSetCallsAdvanceInSlot10AndIsActiveInSlot11)
		{
			FakeVtable vtable;
			float weights[3]{};
			WeightSet set{};
			set.vtable = vtable.slots;
			set.weights = weights;
			set.count = 3;
			g_advances.clear();
			g_isActiveCalls = 0;

			set.Advance(0.25f, 0x1122334455667788ull);
			ASSERT_EQ(g_advances.size(), 1u);
			EXPECT_EQ(g_advances[0].set, &set);
			EXPECT_EQ(g_advances[0].dt, 0.25f);
			EXPECT_EQ(g_advances[0].context, 0x1122334455667788ull);

			EXPECT_TRUE(set.IsActive());
			set.count = 2;
			EXPECT_FALSE(set.IsActive());
			EXPECT_EQ(g_isActiveCalls, 2);
		}
	} // namespace
} // namespace Visora
