// A script's natives and the face update on the same record from two threads: each holds the
// record's lock for its whole work, reads included, so ThreadSanitizer sees no race and the lock
// ends free.

#include <gtest/gtest.h>

#include <thread>

#include "FakeReference.h"
#include "ScriptGame.h"
#include "face/FaceFixture.h"
#include "face/FaceUpdate.h"
#include "papyrus/Ellowyn.h"

namespace Visora
{
	namespace
	{
		using namespace testing;

		void HostStep(FaceAnimationState*, float) {}
		void HostFinalStep(FaceAnimationState*) {}
		void HostReset(FaceAnimationState* state, float, bool, bool, bool, bool)
		{
			// The host's reset writes the record too.
			state->blinkState = 0;
			state->blinkTimer = 0.0f;
		}

		TEST(ScriptsAndFramesTogether, ShareTheRecordThroughItsLock)
		{
			ScriptHost host({{HostIds::FaceStepModifiers, AddressOf(&HostStep)},
			                 {HostIds::FaceStepPhonemes, AddressOf(&HostStep)},
			                 {HostIds::FaceStepFinal, AddressOf(&HostFinalStep)},
			                 {HostIds::FaceReset, AddressOf(&HostReset)}});
			ResolveFaceUpdateSteps();
			HostValues::Fresh();
			TestFace face;
			FakeReference actor;
			actor.face = &face.state;
			auto* who = actor.AsActor();
			constexpr int kRounds = 2000;

			std::thread frames(
			    [&]
			    {
				    for (int i = 0; i < kRounds; ++i)
				    {
					    UpdateFaceAnimation(&face.state, 0.016f);
					    // A second script thread that writes what the first one reads.
					    SetPhonemeModifier(nullptr, who, (i + 1) % 2, static_cast<std::uint32_t>(i % 17),
					                       i % 7);
				    }
			    });
			std::int32_t sum = 0;
			for (int i = 0; i < kRounds; ++i)
			{
				SetPhonemeModifier(nullptr, who, i % 2, static_cast<std::uint32_t>(i % 17), i % 101);
				sum += GetPhonemeModifier(nullptr, who, i % 3, static_cast<std::uint32_t>(i % 17));
				if (i % 500 == 0)
				{
					SetPhonemeModifier(nullptr, who, -1, 0, 0);
				}
			}
			frames.join();

			EXPECT_GE(sum, 0);
			EXPECT_EQ(face.state.lock.lockCount, 0u);
			EXPECT_EQ(face.state.lock.owner, 0u);
		}
	} // namespace
} // namespace Visora
