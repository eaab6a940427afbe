#include "FaceStress.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <thread>

#include "Actors.h"
#include "ConsoleLine.h"
#include "CrashGuard.h"
#include "HostConsole.h"
#include "HostItems.h"
#include "HostRecords.h"
#include "ScriptCall.h"
#include "ScriptVM.h"

namespace sim::stress
{
	namespace
	{
		constexpr std::uint32_t kConsoleThreads = 2;
		constexpr std::uint32_t kScriptThreads = 2;
		constexpr const char* kSharedActor = "Lydia";

		// A face of the run. `stamp` is written only under the record's lock, by the phoneme step.
		struct Watched
		{
			FaceAnimationState* record = nullptr;
			std::uint32_t stamp = 0;
		};

		struct RunState
		{
			std::vector<Watched> faces;
			std::atomic<std::uint64_t> checks = 0;
			std::atomic<std::uint64_t> torn = 0;
			std::atomic<std::uint64_t> stepsWithoutLock = 0;
		};

		// Set for the length of a run, before its threads start and after they end.
		std::atomic<RunState*> g_run = nullptr;

		// Holds every thread of a run until all have arrived, so that they start together. A mutex
		// and a condition variable: libstdc++'s std::latch on mingw waits through its own fallback,
		// which once left workers waiting for good.
		class StartGate
		{
		public:
			explicit StartGate(std::uint32_t expected) : waiting_(expected) {}

			void ArriveAndWait()
			{
				std::unique_lock hold(mutex_);
				if (--waiting_ == 0)
				{
					open_.notify_all();
					return;
				}
				open_.wait(hold, [this] { return waiting_ == 0; });
			}

		private:
			std::mutex mutex_;
			std::condition_variable open_;
			std::uint32_t waiting_;
		};

		// The faces at rest: the host's input set and the plug-in's output from it both 0, which is
		// what a face update would publish. Each run starts and ends here, so that a run's checks never
		// see an earlier run's last value. Only while none of the run's threads runs: it takes no lock,
		// as one a failed run left held must not stop the report.
		void RestFaces(RunState& run)
		{
			for (const Watched& face : run.faces)
			{
				for (WeightSet* set : {&face.record->passThroughInput, &face.record->passThroughOutput})
				{
					std::fill_n(set->weights, set->count, 0.0f);
				}
			}
		}

		Watched* Find(RunState& run, const FaceAnimationState& record)
		{
			for (Watched& face : run.faces)
			{
				if (face.record == &record)
				{
					return &face;
				}
			}
			return nullptr;
		}

		bool Uniform(const WeightSet& set)
		{
			for (std::uint32_t i = 1; i < set.count; ++i)
			{
				if (set.weights[i] != set.weights[0])
				{
					return false;
				}
			}
			return true;
		}

		// Under the record's lock: the host's input set holds one value, and the plug-in's output
		// holds that same value whole.
		void CheckWhole(RunState& run, const FaceAnimationState& record)
		{
			const WeightSet& input = record.passThroughInput;
			const WeightSet& output = record.passThroughOutput;
			const bool whole = Uniform(input) && Uniform(output) && input.count > 0 && output.count > 0 &&
			                   input.weights[0] == output.weights[0];
			run.checks.fetch_add(1, std::memory_order_relaxed);
			if (!whole)
			{
				run.torn.fetch_add(1, std::memory_order_relaxed);
			}
		}

		void CheckUnderLock(RunState& run, FaceAnimationState& record)
		{
			RecordLock hold(record.lock);
			CheckWhole(run, record);
		}

		[[gnu::format(gnu_printf, 1, 2)]] std::string Line(const char* format, ...)
		{
			char buffer[512];
			va_list args;
			va_start(args, format);
			std::vsnprintf(buffer, sizeof(buffer), format, args);
			va_end(args);
			return buffer;
		}

		std::string Check(const char* what, bool ok)
		{
			return std::string("stress: check ") + what + ": " + (ok ? "ok" : "failed");
		}

		// The console lines of a run, in turn: the plug-in's modifier, phoneme, info and reset, and
		// expression, which the plug-in hands on to the host's own handler.
		enum LineKind : std::uint32_t
		{
			kModifier,
			kPhoneme,
			kInfo,
			kReset,
			kExpression,
			kLineKinds
		};

		std::string ConsoleLineFor(std::uint32_t kind, const Actor& actor, std::uint32_t round)
		{
			const std::string target = actor.name() + ".mfg ";
			const std::string value = " " + std::to_string(round % 101);
			switch (kind)
			{
				case kModifier:
					return target + "modifier " + std::to_string(round % kModifierCount) + value;
				case kPhoneme:
					return target + "phoneme " + std::to_string(round % kPhonemeCount) + value;
				case kInfo:
					return target + "info";
				case kReset:
					return target + "reset";
				default:
					return target + "expression " + std::to_string(round % kExpressionCount) + value;
			}
		}

		// The natives' calls prepared as the `script` command prepares them, one pair per face; the
		// threads change only the Int arguments of their own copies.
		struct NativeCalls
		{
			vm::VirtualMachine* machine = nullptr;
			std::vector<vm::PreparedCall> set, get;
			std::string refusal;
		};

		NativeCalls PrepareNatives(const std::vector<Actor*>& actors)
		{
			NativeCalls calls;
			calls.machine = vm::ScriptVM();
			if (calls.machine == nullptr)
			{
				calls.refusal = "stress: no script VM, so no native calls";
				return calls;
			}
			for (Actor* actor : actors)
			{
				auto set = vm::PrepareCall(*calls.machine, "Ellowyn", "SetPhonemeModifier",
				                           actor->name() + " 0 0 0");
				auto get =
				    vm::PrepareCall(*calls.machine, "Ellowyn", "GetPhonemeModifier", actor->name() + " 0 0");
				for (const auto* call : {&set, &get})
				{
					if (!call->refusal.empty() && calls.refusal.empty())
					{
						calls.refusal = "stress: no native calls; " + call->refusal;
					}
				}
				calls.set.push_back(std::move(set));
				calls.get.push_back(std::move(get));
			}
			if (!calls.refusal.empty())
			{
				calls.set.clear();
				calls.get.clear();
			}
			return calls;
		}

		// One call as `script` makes it, through the native's slot 0x0F; true when it completed with a
		// value of its type.
		bool CallNative(vm::VirtualMachine& machine, const vm::PreparedCall& call,
		                const std::vector<vm::Argument>& args)
		{
			const vm::CallOutcome outcome = vm::Invoke(machine, *call.binding, args, false);
			if (outcome.threw || outcome.dispatch != vm::Dispatch::Dispatched || outcome.answer != 0 ||
			    outcome.type != call.binding->returnType)
			{
				return false;
			}
			return outcome.type != vm::TypeCode::kInt || (outcome.value.i >= 0 && outcome.value.i <= 100);
		}
	} // namespace

	void NoteStep(FaceAnimationState& record)
	{
		RunState* run = g_run.load(std::memory_order_acquire);
		if (run != nullptr && !record.lock.HeldByCurrentThread())
		{
			run->stepsWithoutLock.fetch_add(1, std::memory_order_relaxed);
		}
	}

	void StampAtPhonemeStep(FaceAnimationState& record)
	{
		RunState* run = g_run.load(std::memory_order_acquire);
		Watched* face = run == nullptr ? nullptr : Find(*run, record);
		if (face == nullptr)
		{
			return;
		}
		NoteStep(record);
		++face->stamp;
		const float value = static_cast<float>(face->stamp % 100 + 1) / 101.0f;
		std::fill_n(record.passThroughInput.weights, record.passThroughInput.count, value);
	}

	void CheckAtFinalStep(FaceAnimationState& record)
	{
		RunState* run = g_run.load(std::memory_order_acquire);
		if (run == nullptr || Find(*run, record) == nullptr)
		{
			return;
		}
		NoteStep(record);
		CheckWhole(*run, record);
	}

	std::vector<std::string> Run(std::uint32_t threads, std::uint32_t frames)
	{
		// A call into an unmapped plug-in is reported here, on the command thread, before any thread
		// could make it.
		crash::CheckHostFunction(25983, "the face update 25983");
		crash::CheckHostFunction(22542, "the face console command handler 22542");
		RunState run;
		std::vector<Actor*> actors;
		Actor* shared = FindActor(kSharedActor);
		for (Actor* actor : Actors())
		{
			if (FaceAnimationState* face = actor->GetFaceAnimationState())
			{
				actors.push_back(actor);
				run.faces.push_back({face, 0});
			}
		}
		std::vector<Actor*> others;
		for (Actor* actor : actors)
		{
			if (actor != shared)
			{
				others.push_back(actor);
			}
		}

		std::uint32_t resetsWithoutLock = 0;
		for (const Watched& face : run.faces)
		{
			resetsWithoutLock += face.record->resetsWithoutLock;
		}
		const auto& handlerChecks = console::Checks();
		const std::uint32_t handlerLockHeld = handlerChecks.lockHeldByCaller;
		const std::uint32_t handlerRuns = handlerChecks.runs;

		NativeCalls natives = PrepareNatives(actors);
		for (const auto* calls : {&natives.set, &natives.get})
		{
			for (const vm::PreparedCall& call : *calls)
			{
				for (const std::size_t slot :
				     {vm::NativeSlot::kCall, vm::NativeSlot::kHasStub, vm::NativeSlot::kMarshallAndDispatch})
				{
					vm::CheckNativeSlot(call.binding->function, slot);
				}
			}
		}
		const std::uint32_t scriptThreads = natives.set.empty() ? 0 : kScriptThreads;
		// What the script threads must give back: every reference and heap block they took.
		const vm::Counts countsBefore =
		    natives.machine == nullptr ? vm::Counts{} : natives.machine->TakeCounts();

		// Quiet: with the console object null neither the plug-in nor the host prints a line.
		host::ConsoleObject* const console = host::g_consoleObject;
		host::g_consoleObject = nullptr;
		RestFaces(run);
		g_run.store(&run, std::memory_order_release);

		using FaceUpdate = bool (*)(FaceAnimationState*, float);
		const auto update = reinterpret_cast<FaceUpdate>(host::FindItem(25983)->address);
		std::atomic<std::uint64_t> updates = 0, sharedUpdates = 0, nativeFailures = 0;
		std::array<std::atomic<std::uint32_t>, kLineKinds> lines{};
		std::atomic<std::uint32_t> setCalls = 0, getCalls = 0;
		StartGate start(threads + kConsoleThreads + scriptThreads);
		std::vector<std::thread> workers;

		for (std::uint32_t t = 0; t < threads; ++t)
		{
			workers.emplace_back(
			    [&, t]
			    {
				    start.ArriveAndWait();
				    for (std::uint32_t f = 0; f < frames; ++f)
				    {
					    for (std::size_t i = t; i < others.size(); i += threads)
					    {
						    update(others[i]->GetFaceAnimationState(), 1.0f / 60.0f);
						    updates.fetch_add(1, std::memory_order_relaxed);
					    }
					    if (shared != nullptr)
					    {
						    update(shared->GetFaceAnimationState(), 1.0f / 60.0f);
						    updates.fetch_add(1, std::memory_order_relaxed);
						    sharedUpdates.fetch_add(1, std::memory_order_relaxed);
					    }
				    }
			    });
		}
		for (std::uint32_t c = 0; c < kConsoleThreads; ++c)
		{
			workers.emplace_back(
			    [&, c]
			    {
				    start.ArriveAndWait();
				    for (std::uint32_t r = 0; r < frames; ++r)
				    {
					    Actor& actor = *actors[(r + c) % actors.size()];
					    const std::uint32_t kind = (r + c) % kLineKinds;
					    const console::CompiledLine line =
					        console::CompileLine(ConsoleLineFor(kind, actor, r));
					    console::CallHandler(line, &actor);
					    lines[kind].fetch_add(1, std::memory_order_relaxed);
					    CheckUnderLock(run, *actor.GetFaceAnimationState());
				    }
			    });
		}
		for (std::uint32_t s = 0; s < scriptThreads; ++s)
		{
			workers.emplace_back(
			    [&, s]
			    {
				    start.ArriveAndWait();
				    for (std::uint32_t r = 0; r < frames; ++r)
				    {
					    const std::size_t a = (r + s) % actors.size();
					    // Args: the actor, then mode, index and value (Set) or mode and index (Get).
					    auto setArgs = natives.set[a].args;
					    setArgs[1].value.i = r % 10 == 9 ? -1 : static_cast<std::int32_t>(r % 2);
					    setArgs[2].value.i = static_cast<std::int32_t>(r % kModifierCount);
					    setArgs[3].value.i = static_cast<std::int32_t>(r % 101);
					    auto getArgs = natives.get[a].args;
					    getArgs[1].value.i = static_cast<std::int32_t>(r % 3);
					    getArgs[2].value.i = static_cast<std::int32_t>(r % kModifierCount);
					    if (!CallNative(*natives.machine, natives.set[a], setArgs))
					    {
						    nativeFailures.fetch_add(1, std::memory_order_relaxed);
					    }
					    setCalls.fetch_add(1, std::memory_order_relaxed);
					    if (!CallNative(*natives.machine, natives.get[a], getArgs))
					    {
						    nativeFailures.fetch_add(1, std::memory_order_relaxed);
					    }
					    getCalls.fetch_add(1, std::memory_order_relaxed);
					    CheckUnderLock(run, *actors[a]->GetFaceAnimationState());
				    }
			    });
		}
		for (std::thread& worker : workers)
		{
			worker.join();
		}

		g_run.store(nullptr, std::memory_order_release);
		host::g_consoleObject = console;
		const std::vector<std::string> leftBehind =
		    natives.machine == nullptr
		        ? std::vector<std::string>{}
		        : natives.machine->CountChanges(countsBefore, natives.machine->TakeCounts());

		bool locksFree = true;
		std::uint32_t resetsWithoutLockAfter = 0;
		for (const Watched& face : run.faces)
		{
			locksFree = locksFree && face.record->lock.lockCount == 0 && face.record->lock.owner == 0;
			resetsWithoutLockAfter += face.record->resetsWithoutLock;
		}
		// The pattern was the run's own.
		RestFaces(run);

		std::vector<std::string> report;
		report.push_back(Line("stress: %u frame threads x %u frames, %u console threads x %u lines, %u "
		                      "script threads x %u rounds, on %zu faces (%s from every frame thread)",
		                      threads, frames, kConsoleThreads, frames, scriptThreads, frames, actors.size(),
		                      kSharedActor));
		report.push_back(Line("stress: face updates %llu through 25983 (%s %llu)",
		                      static_cast<unsigned long long>(updates.load()), kSharedActor,
		                      static_cast<unsigned long long>(sharedUpdates.load())));
		report.push_back(Line(
		    "stress: console lines %u through 22542: modifier %u, phoneme %u, info %u, reset "
		    "%u, expression %u (the host's own handler ran %u times)",
		    kConsoleThreads * frames, lines[kModifier].load(), lines[kPhoneme].load(), lines[kInfo].load(),
		    lines[kReset].load(), lines[kExpression].load(), handlerChecks.runs - handlerRuns));
		if (scriptThreads == 0)
		{
			report.push_back(natives.refusal);
		}
		else
		{
			report.push_back(Line("stress: native calls %u: Ellowyn.SetPhonemeModifier %u, "
			                      "Ellowyn.GetPhonemeModifier %u",
			                      setCalls.load() + getCalls.load(), setCalls.load(), getCalls.load()));
		}
		const bool whole = run.torn.load() == 0;
		report.push_back(Check("every face lock free (count 0, owner 0)", locksFree));
		report.push_back(Line("stress: check weight sets whole: %llu torn in %llu checks: %s",
		                      static_cast<unsigned long long>(run.torn.load()),
		                      static_cast<unsigned long long>(run.checks.load()), whole ? "ok" : "failed"));
		report.push_back(
		    Check("host face steps ran under the record's lock", run.stepsWithoutLock.load() == 0));
		report.push_back(
		    Check("face resets made under the lock", resetsWithoutLockAfter == resetsWithoutLock));
		report.push_back(Check("no face lock held into the host's own handler",
		                       handlerChecks.lockHeldByCaller == handlerLockHeld));
		report.push_back(Check("every native answered with its type", nativeFailures.load() == 0));
		for (const std::string& change : leftBehind)
		{
			report.push_back("stress: the run " + change);
		}
		report.push_back(Check("every reference and heap block given back", leftBehind.empty()));
		return report;
	}
} // namespace sim::stress
