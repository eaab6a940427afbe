// A script's natives and the face update on the same record from two threads: each holds the
// record's lock for its whole work, reads included, so ThreadSanitizer sees no race and the lock
// ends free. And scripts on several threads sharing pool strings through the kit's binding: the
// counted copies and releases of one entry never lose a count.

#include <gtest/gtest.h>

#include <thread>

#include "FakeReference.h"
#include "ScriptGame.h"
#include "face/FaceFixture.h"
#include "face/FaceUpdate.h"
#include "papyrus/Ellowyn.h"
#include "papyrus/SettingsFunctions.h"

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
			game::VirtualMachine vm;
			RegisterEllowynFunctions(vm.As<RE::BSScript::IVirtualMachine>());
			game::ScriptObject* script = vm.AddObject(who);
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
			// The script thread goes through the kit's binding, as the game's VM calls it.
			std::int32_t sum = 0;
			for (int i = 0; i < kRounds; ++i)
			{
				Call(vm, "SetPhonemeModifier", {Object(vm, script), Int(i % 2), Int(i % 17), Int(i % 101)});
				sum += Call(vm, "GetPhonemeModifier", {Object(vm, script), Int(i % 3), Int(i % 17)}).Int();
				if (i % 500 == 0)
				{
					Call(vm, "SetPhonemeModifier", {Object(vm, script), Int(-1), Int(0), Int(0)});
				}
			}
			frames.join();

			EXPECT_GE(sum, 0);
			EXPECT_EQ(face.state.lock.lockCount, 0u);
			EXPECT_EQ(face.state.lock.owner, 0u);
		}

		TEST(ScriptsOnSeveralThreads, SharePoolStringsWithoutLosingACount)
		{
			ScriptHost host;
			game::VirtualMachine vm;
			RegisterSettingsFunctions(vm.As<RE::BSScript::IVirtualMachine>());
			const Var section = String("EyesMovement");
			const Var key = String("fTrackSpeed");
			std::vector<std::thread> scripts;
			for (int t = 0; t < 4; ++t)
			{
				scripts.emplace_back(
				    [&]
				    {
					    for (int i = 0; i < 500; ++i)
					    {
						    // The same two entries, copied and released by every thread at once.
						    EXPECT_EQ(
						        Call(vm, "GetSettingFloat", {String("EyesMovement"), String("fTrackSpeed")})
						            .Float(),
						        5.0f);
						    EXPECT_EQ(Call(vm, "GetSettingBool",
						                   {String("Blinking"), String("bOverrideGameSettings")})
						                  .value,
						              1u);
					    }
				    });
			}
			for (std::thread& script : scripts)
			{
				script.join();
			}
			EXPECT_EQ(game::StringPool::Count("EyesMovement"), 1u);
			EXPECT_EQ(game::StringPool::Count("fTrackSpeed"), 1u);
			EXPECT_EQ(game::StringPool::Count("Blinking"), 0u);
			for (const Var* held : {&section, &key})
			{
				const char* text = held->Text();
				game::StringPool::Release(&text);
			}
		}
	} // namespace
} // namespace Visora
