// Ellowyn's two natives as a script calls them, through the kit's binding and the fake game: every mode of
// both, percent in and out, indices past the set, None and a faceless actor, and the record's lock around the
// reset and the reads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "FakeReference.h"
#include "ScriptGame.h"
#include "face/FaceFixture.h"
#include "papyrus/Ellowyn.h"
#include "platform/Thread.h"

namespace Visora
{
	namespace
	{
		using namespace testing;

		// Takes the place of the host's reset and notes how it was called. The members are static
		// because the host table holds a plain function address, which carries no object.
		struct Reset
		{
			static inline int calls = 0;
			static inline bool underLock = false;
			static inline int forceChangedSeen = -1;
			static inline std::vector<float> arguments;

			static void Run(FaceAnimationState* record, float value, bool a, bool b, bool c, bool d)
			{
				++calls;
				// A held lock alone would not be enough, as another thread could hold it, so the
				// owner is compared with the calling thread too.
				underLock = record->lock.lockCount > 0 && record->lock.owner == platform::CurrentThreadId();
				forceChangedSeen = record->forceChanged;
				// The flags become 0.0 or 1.0, so that one vector comparison covers all the
				// arguments.
				arguments = {value, float(a), float(b), float(c), float(d)};
			}
		};

		class EllowynTest : public ::testing::Test
		{
		protected:
			void SetUp() override
			{
				// Static values outlive a fixture object, so calls from an earlier test would
				// otherwise be counted here. -1 means that no reset has been seen.
				Reset::calls = 0;
				Reset::forceChangedSeen = -1;
				RegisterEllowynFunctions(vm.As<RE::BSScript::IVirtualMachine>());
				actor.face = &face.state;
				lydia = vm.AddObject(actor.AsActor());
				faceless = vm.AddObject(facelessActor.AsActor());
			}
			// Checked after each test, so a path that returns early with the lock still held fails
			// whichever test took it.
			void TearDown() override { EXPECT_EQ(face.state.lock.lockCount, 0u) << "released on every path"; }

			bool Set(game::ScriptObject* who, std::int32_t mode, std::int32_t index, std::int32_t value)
			{
				return Call(vm, "SetPhonemeModifier", {Object(vm, who), Int(mode), Int(index), Int(value)})
				           .value != 0;
			}
			std::int32_t Get(game::ScriptObject* who, std::int32_t mode, std::int32_t index)
			{
				return Call(vm, "GetPhonemeModifier", {Object(vm, who), Int(mode), Int(index)}).Int();
			}

			// Declared first, so it is built before the virtual machine and the actors and
			// destroyed after them. Its table sends the host's reset to the function above.
			ScriptHost host{{{HostIds::FaceReset, AddressOf(&Reset::Run)}}};
			game::VirtualMachine vm;
			TestFace face;
			FakeReference actor;
			FakeReference facelessActor;
			game::ScriptObject* lydia = nullptr;
			game::ScriptObject* faceless = nullptr;
		};

		TEST_F(EllowynTest, PhonemesAndModifiersGoInAndOutInPercent)
		{
			EXPECT_TRUE(Set(lydia, 0, 2, 33));
			EXPECT_EQ(face.state.phonemeOverride.weights[2], 0.33f);
			EXPECT_EQ(face.state.phonemeOverride.applied, 0);
			// A write clears the applied byte of its own set only, and the other set keeps its 1.
			EXPECT_EQ(face.state.modifierOverride.applied, 1);
			EXPECT_EQ(Get(lydia, 0, 2), 33);

			EXPECT_TRUE(Set(lydia, 1, 3, 250));
			// Percent is limited to 0..100 on the way in: 250 is stored as 1.0, and -5 as 0.0.
			EXPECT_EQ(face.state.modifierOverride.weights[3], 1.0f);
			EXPECT_EQ(face.state.modifierOverride.applied, 0);
			EXPECT_TRUE(Set(lydia, 1, 4, -5));
			EXPECT_EQ(face.state.modifierOverride.weights[4], 0.0f);
			EXPECT_EQ(Get(lydia, 1, 3), 100);

			face.state.modifierOverride.weights[5] = 0.125f;
			// 0.125 is 12.5 percent and reads back as 13.
			EXPECT_EQ(Get(lydia, 1, 5), 13) << "halves go away from zero";
			face.state.expressionSource.weights[6] = 1.25f;
			// Reads are not limited to 100, unlike writes.
			EXPECT_EQ(Get(lydia, 2, 6), 125) << "expressions are read from the host's source";
		}

		TEST_F(EllowynTest, AnIndexPastTheSetWritesNothingAndReadsZero)
		{
			const auto before = TestFace::Weights(face.state.phonemeOverride);
			// The result is true although nothing is written: it does not tell a script that the
			// index was in range.
			EXPECT_TRUE(Set(lydia, 0, -1, 50)) << "-1 arrives as 4294967295";
			EXPECT_TRUE(Set(lydia, 0, 16, 50));
			EXPECT_EQ(TestFace::Weights(face.state.phonemeOverride), before);
			EXPECT_EQ(face.state.phonemeOverride.applied, 1);
			// An index past the set reads 0, which keeps it apart from the -1 for a missing face
			// or an unknown mode.
			EXPECT_EQ(Get(lydia, 0, -1), 0);
			EXPECT_EQ(Get(lydia, 1, 17), 0);
			EXPECT_EQ(Get(lydia, 2, 17), 0);
		}

		struct ModeCase
		{
			std::int32_t mode;
			bool set;         // SetPhonemeModifier's result
			std::int32_t get; // GetPhonemeModifier's result at index 0, with every weight at 0.5
		};

		TEST_F(EllowynTest, EveryModeOfBoth)
		{
			// Modes 2 and 3 can be read but not set, and -1 can be set but not read. Mode 3 gives
			// an index and not a percentage, so with every weight at 0.5 it answers 0, the first
			// one.
			const ModeCase cases[] = {
			    {-1, true, -1},  {0, true, 50},
			    {1, true, 50},   {2, false, 50},
			    {3, false, 0},   {4, false, -1},
			    {99, false, -1}, {std::numeric_limits<std::int32_t>::min(), false, -1},
			};
			for (const ModeCase& c : cases)
			{
				for (WeightSet* set : {&face.state.phonemeOverride, &face.state.modifierOverride,
				                       &face.state.expressionSource})
				{
					// The checks below also count on this call putting the applied byte back to 1,
					// since mode 0 clears it and the next round expects 1 again.
					face.Resize(*set, set->count, 0.5f);
				}
				EXPECT_EQ(Get(lydia, c.mode, 0), c.get) << "mode " << c.mode;
				// The counter runs on through the loop, so each round compares it with its own
				// starting value.
				const int resetsBefore = Reset::calls;
				// Value 50 keeps every weight where it is, so only a reset or an applied byte shows.
				EXPECT_EQ(Set(lydia, c.mode, 0, 50), c.set) << "mode " << c.mode;
				EXPECT_EQ(Reset::calls - resetsBefore, c.mode == -1 ? 1 : 0) << "mode " << c.mode;
				EXPECT_EQ(face.state.phonemeOverride.applied, c.mode == 0 ? 0 : 1) << "mode " << c.mode;
				EXPECT_EQ(face.state.modifierOverride.applied, c.mode == 1 ? 0 : 1) << "mode " << c.mode;
			}
		}

		TEST_F(EllowynTest, ResetClearsForceChangedThenResetsUnderTheLockWhateverTheNumbers)
		{
			face.state.forceChanged = 1;
			EXPECT_TRUE(Set(lydia, -1, 12345, -999));
			EXPECT_EQ(Reset::calls, 1);
			// The host's function must already find 0, so the native has to clear the flag before
			// it makes the call.
			EXPECT_EQ(Reset::forceChangedSeen, 0);
			EXPECT_TRUE(Reset::underLock);
			EXPECT_EQ(Reset::arguments, (std::vector<float>{0.0f, 1.0f, 1.0f, 1.0f, 0.0f}));
		}

		TEST_F(EllowynTest, TheFirstPositiveExpression)
		{
			face.Resize(face.state.expressionSource, 4);
			// The later weight is the greater one, so an answer of 2 shows that the first positive
			// weight counts and not the strongest.
			const float weights[] = {0.0f, 0.0f, 0.3f, 0.7f};
			std::copy(std::begin(weights), std::end(weights), face.state.expressionSource.weights);
			EXPECT_EQ(Get(lydia, 3, 0), 2);
			EXPECT_EQ(Get(lydia, 3, 99), 2) << "the index is not looked at";

			// A negative weight is not zero but must be passed over as well.
			face.state.expressionSource.weights[2] = -0.3f;
			face.state.expressionSource.weights[3] = 0.0f;
			EXPECT_EQ(Get(lydia, 3, 0), -1) << "nothing above 0";
			face.Resize(face.state.expressionSource, 0);
			EXPECT_EQ(Get(lydia, 3, 0), -1);
		}

		TEST_F(EllowynTest, NoActorAndAFacelessActorGiveFalseAndMinusOne)
		{
			// The same face behind a handle that is not loaded, and behind one of another form type.
			game::ScriptObject* unavailable = vm.AddObject(actor.AsActor(), 62, false);
			game::ScriptObject* notAnActor = vm.AddObject(actor.AsActor(), 43);
			// The cast gives the braced list a single element type, which a bare nullptr among
			// pointers would prevent.
			for (game::ScriptObject* who :
			     {static_cast<game::ScriptObject*>(nullptr), unavailable, notAnActor, faceless})
			{
				EXPECT_FALSE(Set(who, -1, 0, 0));
				EXPECT_FALSE(Set(who, 0, 0, 50));
				EXPECT_EQ(Get(who, 0, 0), -1);
				EXPECT_EQ(Get(who, 3, 0), -1);
			}
			// Mode -1 was tried on each of the four, so a missing check for the face would show
			// here as a call.
			EXPECT_EQ(Reset::calls, 0);
			EXPECT_EQ(face.state.phonemeOverride.applied, 1) << "nothing reached the face";
		}

		TEST_F(EllowynTest, AReadWaitsForTheThreadThatHoldsTheRecord)
		{
			face.state.phonemeOverride.weights[1] = 0.4f;
			std::atomic<bool> done{false};
			std::atomic<std::int32_t> read{0};
			// Taken before the reader starts, so its read has to wait for this thread.
			face.state.lock.Lock();
			std::thread reader(
			    [&]
			    {
				    // The result is stored before the flag, so a set flag means that the value is
				    // there.
				    read = Get(lydia, 0, 1);
				    done = true;
			    });
			// Gives the reader time to get to the lock. A read that did not wait would most likely
			// finish in this time with 40.
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			EXPECT_FALSE(done) << "the read takes the record's lock";
			face.state.phonemeOverride.weights[1] = 0.6f; // the holder finishes its write
			// Must come before the join, or the two threads would wait for each other without end.
			face.state.lock.Unlock();
			reader.join();
			EXPECT_EQ(read, 60) << "and sees the whole write";
		}
	} // namespace
} // namespace Visora
