// Many threads on the same faces: frame threads run the face update, a console thread the face
// command's sub-commands (and lines it hands on to the host), a script thread the Ellowyn natives.
// The host's phoneme step writes the whole pass-through input to one value per update; the plug-in
// publishes it whole into the output. Every check of those sets, under the record's lock, must find
// each holding one value, and every lock must end free.

#include <gtest/gtest.h>

#include "Settings/HostSettings.h"
#include "Settings/Settings.h"
#include "SettingsTestSupport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleLine.h"
#include "FakeHost.h"
#include "FakeReference.h"
#include "console/FaceCommand.h"
#include "face/FaceFixture.h"
#include "face/FaceUpdate.h"
#include "papyrus/Ellowyn.h"
#include "platform/Thread.h"

namespace Visora
{
	namespace
	{
		using namespace testing;

		// Face 0 is shared by all frame threads and each of them has one more to itself, so this
		// must be at least kFrameThreads + 1: three threads use faces 0 to 3.
		constexpr std::size_t kFaces = 4;
		constexpr int kFrameThreads = 3;
		constexpr int kRounds = 1500;

		// A face whose sets answer the update's virtual calls without shared bookkeeping, so only the
		// plug-in's own accesses meet.
		struct Face
		{
			FaceAnimationState state{};
			// One row per set, each as wide as the largest count, 17; the smaller sets leave the
			// tail of their row unused.
			std::array<std::array<float, 17>, 11> storage{};
			std::uint32_t stamp = 0; // the host's, written under the lock

			// Points every set into this object's own storage. A copied or moved Face would still
			// point into the old one, so faces are built in place and stay there.
			Face()
			{
				WeightSet* sets[] = {
				    &state.expressionSource, &state.expressionOverride, &state.expressionOutput,
				    &state.modifierSource,   &state.modifierOverride,   &state.modifierOutput,
				    &state.phonemeSource,    &state.phonemeOverride,    &state.phonemeOutput,
				    &state.passThroughInput, &state.passThroughOutput};
				// Runs parallel to the list above: each count belongs to the set at the same
				// position.
				const std::uint32_t counts[] = {17, 17, 17, 17, 17, 17, 16, 16, 16, 8, 8};
				for (std::size_t i = 0; i < std::size(sets); ++i)
				{
					sets[i]->vtable = const_cast<void**>(Table());
					sets[i]->weights = storage[i].data();
					sets[i]->count = counts[i];
					sets[i]->applied = 1;
				}
			}

			static void Advance(WeightSet*, float, std::uint64_t) {}
			static bool IsActive(WeightSet* self)
			{
				return std::any_of(self->weights, self->weights + self->count,
				                   [](float w) { return w != 0.0f; });
			}
			static void* const* Table()
			{
				// Slots other than the two filled below stay null, so a call through one of them
				// would crash the test and not pass unnoticed.
				static void* table[16]{};
				// Every set that is built writes these same two entries again. That happens on the
				// test's own thread before the others start, so the plain writes meet no reader.
				table[10] = reinterpret_cast<void*>(&Advance);
				table[11] = reinterpret_cast<void*>(&IsActive);
				return table;
			}
		};

		// Borrowed from the running test, which owns the faces and puts this back to null at its
		// end.
		std::array<Face, kFaces>* g_faces = nullptr;
		std::atomic<int> g_checks = 0, g_torn = 0, g_withoutLock = 0, g_handedOnUnderLock = 0;
		HostReference* g_player = nullptr;
		void* g_console = nullptr; // the quiet console: info prints nothing

		// Another thread may hold the lock and change both fields meanwhile, so they are read
		// atomically. A count above zero is not enough, as it may be that other thread's.
		bool HeldHere(const RecursiveSpinLock& lock)
		{
			return std::atomic_ref(const_cast<std::uint32_t&>(lock.lockCount)).load() != 0 &&
			       std::atomic_ref(const_cast<std::uint32_t&>(lock.owner)).load() ==
			           platform::CurrentThreadId();
		}

		// Finds the face by the address of its state. The record must be one of g_faces, as a
		// failed search would dereference the end.
		Face& FaceOf(FaceAnimationState* record)
		{
			return *std::ranges::find_if(*g_faces, [&](Face& f) { return &f.state == record; });
		}

		// Called under the record's lock: the input holds one value, and the output that same value.
		void CheckWhole(const FaceAnimationState& state)
		{
			const auto& in = state.passThroughInput;
			const auto& out = state.passThroughOutput;
			// Both sets are compared with the input's first weight, so an output that is uniform
			// but left from an earlier update counts as torn too. A face that no frame has reached
			// yet holds zeros throughout and passes.
			const bool whole =
			    std::all_of(in.weights, in.weights + in.count, [&](float w) { return w == in.weights[0]; }) &&
			    std::all_of(out.weights, out.weights + out.count,
			                [&](float w) { return w == in.weights[0]; });
			++g_checks;
			if (!whole)
			{
				++g_torn;
			}
		}

		// The fake steps and the reset call this first, so a call made outside the lock is counted
		// even when no other thread happens to collide with it.
		void NoteLock(FaceAnimationState* record)
		{
			if (!HeldHere(record->lock))
			{
				++g_withoutLock;
			}
		}

		void ModifierStep(FaceAnimationState* record, float)
		{
			NoteLock(record);
			record->modifierSource.weights[6] = 0.25f;
		}
		void PhonemeStep(FaceAnimationState* record, float)
		{
			NoteLock(record);
			Face& face = FaceOf(record);
			// Runs from 1/101 to 100/101 and is never zero: stamp 1 gives 2/101, stamp 99 gives
			// 100/101, stamp 100 gives 1/101. Updates in succession differ, so a mix of two of
			// them shows.
			const float value = static_cast<float>(++face.stamp % 100 + 1) / 101.0f;
			std::fill_n(record->passThroughInput.weights, record->passThroughInput.count, value);
		}
		void FinalStep(FaceAnimationState* record)
		{
			NoteLock(record);
			for (WeightSet* set : {&record->expressionOutput, &record->modifierOutput, &record->phonemeOutput,
			                       &record->passThroughOutput})
			{
				set->applied = 1;
			}
			// The output must already hold this update's value here, so the copy has to be
			// complete before the final step. One check per update also feeds the exact total at
			// the end of the test.
			CheckWhole(*record);
		}
		void Reset(FaceAnimationState* record, float, bool, bool, bool, bool)
		{
			NoteLock(record);
			// Clears only the modifier and phoneme overrides; the expression override that
			// HostHandler writes stays.
			std::fill_n(record->modifierOverride.weights, record->modifierOverride.count, 0.0f);
			std::fill_n(record->phonemeOverride.weights, record->phonemeOverride.count, 0.0f);
		}
		bool Parse(const void* parameters, const void* data, std::uint32_t* cursor, HostReference*, void*,
		           void*, void* locals, ...)
		{
			va_list outputs;
			// The outputs arrive as variable arguments after `locals`, the last named parameter,
			// and go on to the parser as one list.
			va_start(outputs, locals);
			const bool parsed =
			    sim::console::ParseParameters(*static_cast<const sim::console::ParameterList*>(parameters),
			                                  static_cast<const char*>(data), cursor, outputs);
			va_end(outputs);
			return parsed;
		}
		void Print(void*, const char*, va_list) {}
		bool HostHandler(const void*, const void*, HostReference* target, void*, void*, void*, double*,
		                 std::uint32_t*)
		{
			FaceAnimationState* face = testing::FakeReference::FaceOf(target);
			// Must be asked before the guard below, after which this thread holds the lock in any
			// case.
			if (HeldHere(face->lock))
			{
				++g_handedOnUnderLock;
			}
			// The host's own handler writes under the lock too.
			RecursiveSpinLockGuard guard(face->lock);
			face->expressionOverride.weights[3] = 0.5f;
			return true;
		}

		void CheckUnderLock(FaceAnimationState& state)
		{
			RecursiveSpinLockGuard guard(state.lock);
			CheckWhole(state);
		}

		TEST(ThreadedMix, FramesConsoleAndScriptsShareFacesThroughTheirLocks)
		{
			// The fakes go in before the steps are resolved and before any thread starts.
			InstallFakeHost({{HostIds::FaceStepModifiers, AddressOf(&ModifierStep)},
			                 {HostIds::FaceStepPhonemes, AddressOf(&PhonemeStep)},
			                 {HostIds::FaceStepFinal, AddressOf(&FinalStep)},
			                 {HostIds::FaceReset, AddressOf(&Reset)},
			                 {HostIds::CommandParameterParser, AddressOf(&Parse)},
			                 {HostIds::ConsolePrint, AddressOf(&Print)},
			                 {HostIds::ConsoleObject, AddressOf(&g_console)},
			                 {HostIds::PlayerCharacter, AddressOf(&g_player)}});
			ResolveFaceUpdateSteps();
			g_hostFaceCommandHandler = &HostHandler;
			g_checks = g_torn = g_withoutLock = g_handedOnUnderLock = 0;
			HostValues::Fresh();
			// The sets hold pointers into their own Face, so the array is built once on the heap
			// and never moved.
			auto faces = std::make_unique<std::array<Face, kFaces>>();
			g_faces = faces.get();
			std::array<testing::FakeReference, kFaces> references;
			for (std::size_t i = 0; i < kFaces; ++i)
			{
				references[i].face = &(*faces)[i].state;
			}
			const auto who = [&](std::size_t i)
			{ return reinterpret_cast<HostReference*>(&references[i % kFaces]); };

			const Settings::testing::SettingsGuard settings; // the script thread below changes some
			std::vector<std::thread> threads;
			// Face 0 from every frame thread, the others each from one.
			for (int t = 0; t < kFrameThreads; ++t)
			{
				// `t` is captured by value, because the loop changes it while the thread may not
				// have read it yet.
				threads.emplace_back(
				    [&, t]
				    {
					    for (int r = 0; r < kRounds; ++r)
					    {
						    UpdateFaceAnimation(&(*faces)[0].state, 0.016f);
						    UpdateFaceAnimation(&(*faces)[static_cast<std::size_t>(t) + 1].state, 0.016f);
					    }
				    });
			}
			threads.emplace_back(
			    [&]
			    {
				    // Five lines and four faces have no common factor, so within 20 rounds every
				    // line meets every face: "mfg modifier 3 40" runs on face 0 in round 0, on
				    // face 1 in round 5.
				    const char* const lines[] = {"mfg modifier 3 40", "mfg phoneme 2 60", "mfg info",
				                                 "mfg reset", "mfg expression 3 50"};
				    for (int r = 0; r < kRounds; ++r)
				    {
					    const auto compiled = sim::console::CompileLine(lines[r % std::size(lines)]);
					    std::uint32_t cursor = sim::console::kParametersOffset;
					    double result = 0.0;
					    HostReference* target = who(static_cast<std::size_t>(r));
					    HandleFaceCommand(&sim::console::kFaceCommandParameters, compiled.data.data(), target,
					                      nullptr, nullptr, nullptr, &result, &cursor);
					    // The command has returned, so this takes the lock afresh and may fall
					    // between any two updates of the same face.
					    CheckUnderLock(*testing::FakeReference::FaceOf(target));
				    }
			    });
			threads.emplace_back(
			    [&]
			    {
				    for (int r = 0; r < kRounds; ++r)
				    {
					    // One face ahead of the console thread's in the same round; the threads
					    // drift apart, so they still meet on the same face.
					    auto* actor = reinterpret_cast<RE::Actor*>(who(static_cast<std::size_t>(r) + 1));
					    const auto index = static_cast<std::uint32_t>(r % 17);
					    // Index 16 lies one past the sixteen phoneme weights, and the call is
					    // expected to return true there as well. Every tenth round passes -1, the
					    // others 0 and 1 by turns, with values from 0 to 100.
					    EXPECT_TRUE(
					        SetPhonemeModifier(nullptr, actor, r % 10 == 9 ? -1 : r % 2, index, r % 101));
					    const std::int32_t percent = GetPhonemeModifier(nullptr, actor, r % 3, index);
					    EXPECT_TRUE(percent >= 0 && percent <= 100) << percent;
					    CheckUnderLock(*reinterpret_cast<testing::FakeReference*>(actor)->face);
				    }
			    });
			// A script changes the timing and tracking values the face update reads, and the data-loaded
			// copy puts them into the host's settings, meanwhile.
			threads.emplace_back(
			    [&]
			    {
				    SKSE::MessagingMessage message{"SKSE", 8, 0, nullptr};
				    for (int r = 0; r < kRounds; ++r)
				    {
					    // Two values by turns, so that each write really changes what the frame
					    // threads may be reading.
					    Settings::SetFloat("Blinking", "fBlinkDownTime", r % 2 == 0 ? 0.04f : 0.05f);
					    Settings::SetFloat("EyesMovement", "fTrackSpeed", r % 2 == 0 ? 5.0f : 4.0f);
					    Settings::OnMessage(&message);
				    }
			    });
			// The threads use locals of this function by reference, so all must end before the
			// results are read and the faces go.
			for (auto& thread : threads)
			{
				thread.join();
			}

			EXPECT_EQ(g_torn.load(), 0) << "of " << g_checks.load() << " checks";
			// 3 threads * 1500 rounds * 2 updates, plus one check per round from the console and
			// the script thread: 9000 + 3000 = 12000. An update that skipped its final step would
			// make the total fall short.
			EXPECT_EQ(g_checks.load(), kFrameThreads * kRounds * 2 + 2 * kRounds);
			EXPECT_EQ(g_withoutLock.load(), 0);
			EXPECT_EQ(g_handedOnUnderLock.load(), 0);
			for (const Face& face : *faces)
			{
				EXPECT_EQ(face.state.lock.lockCount, 0u);
				EXPECT_EQ(face.state.lock.owner, 0u);
			}
			g_faces = nullptr;
			g_hostFaceCommandHandler = nullptr;
			REL::testing::InstallHost(std::nullopt, std::nullopt);
		}
	} // namespace
} // namespace Visora
