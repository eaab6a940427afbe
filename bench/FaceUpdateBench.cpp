// The face update runs for every animated face on every frame; its cost is the plug-in's cost to the
// game. This measures, in one run, the update against floors that do what any correct update must
// (call the host's functions, merge the override sets over the input sets, compare every output
// with the tolerance), at the plug-in's own database entries and at the real database's size; the
// record lock against the least lock (its two locked instructions) and std::mutex in a process
// that has started a thread, as a game process has; eight threads on eight faces against one; the
// heap allocations per update; and reading the ID database. It prints each ratio beside its goal.
// One source for both builds: natively, and the Windows build under Wine, as players run it.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "FakeHost.h"
#include "Harness.h"
#include "Settings/HostSettings.h"
#include "face/Blink.h"
#include "face/Eyes.h"
#include "face/FaceAnimationState.h"
#include "face/FaceUpdate.h"
#include "face/Merge.h"

namespace
{
	// Heap allocations while `t_counting`: the update must make none at the host's counts.
	thread_local bool t_counting = false;
	std::atomic<long> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
	if (t_counting)
	{
		g_allocations.fetch_add(1, std::memory_order_relaxed);
	}
	if (void* block = std::malloc(size ? size : 1))
	{
		return block;
	}
	throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
	return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	if (t_counting)
	{
		g_allocations.fetch_add(1, std::memory_order_relaxed);
	}
	return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
	return operator new(size, tag);
}
void operator delete(void* block) noexcept
{
	std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
	std::free(block);
}
void operator delete[](void* block) noexcept
{
	std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
	std::free(block);
}

namespace
{
	using namespace Visora;

	void HostStep(FaceAnimationState*, float) {}
	void HostFinalStep(FaceAnimationState*) {}
	void HostReset(FaceAnimationState*, float, bool, bool, bool, bool) {}
	void Advance(WeightSet*, float, std::uint64_t) {}
	bool IsActive(WeightSet*)
	{
		return false;
	}

	using Step = void (*)(FaceAnimationState*, float);
	using FinalStep = void (*)(FaceAnimationState*);
	// Read through volatile so the floor calls them as the update does, through an address.
	Step volatile g_floorStep = &HostStep;
	FinalStep volatile g_floorFinalStep = &HostFinalStep;

	constexpr std::int64_t kPluginEntries = static_cast<std::int64_t>(HostIds::kAll.size());
	constexpr std::int64_t kRealEntries = 778674;

	constexpr const char* kRealFile = VISORA_SHARED_DATA "/version-1-5-97-0.bin";

	// The real database's entry count: the file's when it is there, else the known count.
	std::int64_t RealEntries()
	{
		static const std::int64_t count = []
		{
			if (std::filesystem::exists(kRealFile))
			{
				return static_cast<std::int64_t>(REL::IDDatabase::LoadFile(kRealFile).size());
			}
			return kRealEntries;
		}();
		return count;
	}

	// A database of `entries` IDs in which the plug-in's own map to the benchmark's stand-ins; the
	// real file's offsets point into a host that is not loaded, so only its size is taken.
	REL::IDDatabase Database(std::int64_t entries)
	{
		std::map<std::uint64_t, std::uint64_t> offsets;
		static const int dummy = 0;
		for (const auto& named : HostIds::kAll)
		{
			offsets[named.id] = reinterpret_cast<std::uintptr_t>(&dummy);
		}
		offsets[HostIds::FaceStepModifiers] = testing::AddressOf(&HostStep);
		offsets[HostIds::FaceStepPhonemes] = testing::AddressOf(&HostStep);
		offsets[HostIds::FaceStepFinal] = testing::AddressOf(&HostFinalStep);
		offsets[HostIds::FaceReset] = testing::AddressOf(&HostReset);
		for (std::uint64_t id = 1; static_cast<std::int64_t>(offsets.size()) < entries; ++id)
		{
			offsets.emplace(id, id * 16);
		}
		std::vector<sim::iddb::Entry> list;
		list.reserve(offsets.size());
		for (const auto& [id, offset] : offsets)
		{
			list.push_back({id, offset, std::nullopt, std::nullopt});
		}
		return REL::IDDatabase::Parse(sim::iddb::Encode(sim::iddb::Header{}, list), "benchmark database");
	}

	struct HostValues
	{
		float values[7]{0.04f, 0.14f, 0.5f, 8.0f, 5.0f, 28.0f, 20.0f};
		float bounds[20]{};
		HostValues()
		{
			namespace H = Settings::HostSettings;
			float** named[7]{&H::fBlinkDownTime, &H::fBlinkUpTime, &H::fBlinkDelayMin, &H::fBlinkDelayMax,
			                 &H::fTrackSpeed,    &H::fTrackEyeXY,  &H::fTrackEyeZ};
			for (int i = 0; i < 7; ++i)
			{
				*named[i] = &values[i];
			}
#define VISORA_POINT_BOUND(section, key, slot)                                                               \
	if (!H::key)                                                                                             \
	{                                                                                                        \
		H::key = &bounds[0];                                                                                 \
	}
			VISORA_HOST_SETTINGS(VISORA_POINT_BOUND)
#undef VISORA_POINT_BOUND
		}
	};

	// Installs the host with a database of `entries` and resolves the update's steps, as start-up
	// does; runs before a benchmark's threads start.
	void UseHost(std::int64_t entries)
	{
		static HostValues values;
		static std::map<std::int64_t, REL::IDDatabase> databases;
		auto found = databases.find(entries);
		if (found == databases.end())
		{
			found = databases.emplace(entries, Database(entries)).first;
		}
		REL::testing::InstallHost(testing::FakeModule(), found->second);
		ResolveFaceUpdateSteps();
	}
	void SetUpPluginHost(std::int64_t)
	{
		UseHost(kPluginEntries);
	}

	// A face record with the host's counts: 17 expressions, 17 modifiers, 16 phonemes, 8 pass-through.
	struct Face
	{
		FaceAnimationState state{};
		std::vector<std::vector<float>> storage;
		void* table[12]{};

		Face()
		{
			table[10] = reinterpret_cast<void*>(&Advance);
			table[11] = reinterpret_cast<void*>(&IsActive);
			storage.reserve(Sets().size());
			for (auto* set : Sets())
			{
				const std::size_t count = set == &state.passThroughInput || set == &state.passThroughOutput
				                              ? 8
				                          : set == &state.phonemeSource || set == &state.phonemeOverride ||
				                                  set == &state.phonemeOutput
				                              ? 16
				                              : 17;
				storage.emplace_back(count, 0.0f);
				set->vtable = table;
				set->weights = storage.back().data();
				set->count = static_cast<std::uint32_t>(count);
			}
			state.blinkTimer = 1e9f;
			state.eyeOffsetTimer = 1e9f;
		}

		std::vector<WeightSet*> Sets()
		{
			return {&state.expressionSource, &state.expressionOverride, &state.modifierOverride,
			        &state.phonemeOverride,  &state.passThroughInput,   &state.expressionOutput,
			        &state.modifierSource,   &state.modifierOutput,     &state.phonemeSource,
			        &state.phonemeOutput,    &state.passThroughOutput};
		}
	};

	void CountAllocations(bench::State& run, long before)
	{
		run.counters["allocs_per_update"] =
		    static_cast<double>(g_allocations.load() - before) / static_cast<double>(run.iterations());
	}

	// Nothing moves: every output is compared and none is written.
	void SteadyUpdate(bench::State& run)
	{
		Face face;
		UpdateFaceAnimation(&face.state, 0.016f);
		const long before = g_allocations.load();
		t_counting = true;
		for (auto _ : run)
		{
			bench::DoNotOptimize(UpdateFaceAnimation(&face.state, 0.016f));
		}
		t_counting = false;
		CountAllocations(run, before);
	}

	// A blink under way whose weight changes on every call, so the modifier output is rewritten
	// every time (rewrites_per_update shows it).
	void BlinkingUpdate(bench::State& run)
	{
		Face face;
		face.state.blinkState = 1;
		long rewrites = 0;
		bool odd = false;
		const long before = g_allocations.load();
		t_counting = true;
		for (auto _ : run)
		{
			face.state.blinkTimer = odd ? 0.03f : 0.02f;
			odd = !odd;
			face.state.modifierOutput.applied = 1;
			bench::DoNotOptimize(UpdateFaceAnimation(&face.state, 0.001f));
			rewrites += face.state.modifierOutput.applied == 0;
		}
		t_counting = false;
		CountAllocations(run, before);
		run.counters["rewrites_per_update"] =
		    static_cast<double>(rewrites) / static_cast<double>(run.iterations());
	}

	// The floors below do what any correct update must at the host's counts: the host's calls
	// (advance, the three steps, the four activity checks), every input and output element read,
	// the override sets laid over the input sets (the modifiers' look block whole), every output
	// compared with the 0.0001 tolerance and rewritten only when it moved. They leave out the blink
	// and eye steps, and the record lock unless named with it.
	constexpr std::size_t kMaxSet = 17;
	constexpr std::size_t kExpressions = 17;
	constexpr std::size_t kModifiers = 17;
	constexpr std::size_t kPhonemes = 16;
	constexpr std::size_t kPassThrough = 8;

	// The copying floor, the earlier one: each group in separate passes, written as anyone would,
	// with the C library's copies (whose speed changes from one process to the next).
	void CopyInput(const WeightSet& input, float* work)
	{
		std::memcpy(work, input.weights, input.count * sizeof(float));
	}

	void ApplyOverride(const WeightSet& overrides, float* work)
	{
		for (std::uint32_t i = 0; i < overrides.count; ++i)
		{
			work[i] = overrides.weights[i] != 0.0f ? overrides.weights[i] : work[i];
		}
	}

	void ApplyLookBlock(const WeightSet& overrides, float* work)
	{
		const float* look = overrides.weights + kLookFirst;
		if ((look[0] != 0.0f) | (look[1] != 0.0f) | (look[2] != 0.0f) | (look[3] != 0.0f))
		{
			std::memcpy(work + kLookFirst, look, kLookCount * sizeof(float));
		}
	}

	bool PublishIfMoved(const float* work, WeightSet& output)
	{
		std::uint32_t moved = 0;
		for (std::uint32_t i = 0; i < output.count; ++i)
		{
			moved |= std::fabs(work[i] - output.weights[i]) < kChangeTolerance ? 0u : 1u;
		}
		if (moved != 0)
		{
			std::memcpy(output.weights, work, output.count * sizeof(float));
			output.applied = 0;
		}
		return moved != 0;
	}

	bool CopyingFloorUpdate(FaceAnimationState& s)
	{
		float work[kMaxSet];
		bool moved = false;
		s.expressionSource.Advance(0.016f, s.advanceContext);
		CopyInput(s.expressionSource, work);
		ApplyOverride(s.expressionOverride, work);
		moved |= PublishIfMoved(work, s.expressionOutput);

		g_floorStep(&s, 0.016f);
		CopyInput(s.modifierSource, work);
		ApplyOverride(s.modifierOverride, work);
		ApplyLookBlock(s.modifierOverride, work);
		moved |= PublishIfMoved(work, s.modifierOutput);

		g_floorStep(&s, 0.016f);
		CopyInput(s.phonemeSource, work);
		ApplyOverride(s.phonemeOverride, work);
		moved |= PublishIfMoved(work, s.phonemeOutput);

		CopyInput(s.passThroughInput, work);
		moved |= PublishIfMoved(work, s.passThroughOutput);

		moved |= s.expressionOverride.IsActive() || s.modifierOverride.IsActive() ||
		         s.phonemeOverride.IsActive() || s.passThroughInput.IsActive();
		g_floorFinalStep(&s);
		return moved;
	}

	// The fused floor: one loop per group that reads each element of the input, the override and
	// the output once, keeps the winner and compares it, and no library call.
	template <std::size_t N> bool PublishFused(const float* work, std::uint32_t moved, WeightSet& output)
	{
		if (moved != 0)
		{
			for (std::size_t i = 0; i < N; ++i)
			{
				output.weights[i] = work[i];
			}
			output.applied = 0;
		}
		return moved != 0;
	}

	// Expressions and phonemes: the override's non-zero element, else the input's (both read
	// before the select, which a conditional read would keep scalar).
	template <std::size_t N> bool FusedGroup(const float* input, const float* overrides, WeightSet& output)
	{
		float work[N];
		std::uint32_t moved = 0;
		for (std::size_t i = 0; i < N; ++i)
		{
			const float s = input[i];
			const float o = overrides[i];
			const float w = o != 0.0f ? o : s;
			moved |= std::fabs(w - output.weights[i]) < kChangeTolerance ? 0u : 1u;
			work[i] = w;
		}
		return PublishFused<N>(work, moved, output);
	}

	// The pass-through set: its input compared with its output and copied when it moved.
	template <std::size_t N> bool FusedPassThrough(const float* input, WeightSet& output)
	{
		std::uint32_t moved = 0;
		for (std::size_t i = 0; i < N; ++i)
		{
			moved |= std::fabs(input[i] - output.weights[i]) < kChangeTolerance ? 0u : 1u;
		}
		return PublishFused<N>(input, moved, output);
	}

	bool AnyLook(const float* set)
	{
		const float* look = set + kLookFirst;
		return (look[0] != 0.0f) | (look[1] != 0.0f) | (look[2] != 0.0f) | (look[3] != 0.0f);
	}

	// The modifiers are layered over zeros (a source's -0.0 leaves +0.0), and in the look block the
	// last set that has any of it non-zero gives all four.
	bool FusedModifiers(const float* input, const float* overrides, WeightSet& output)
	{
		const bool lookInput = AnyLook(input);
		const bool lookOverride = AnyLook(overrides);
		float work[kModifiers];
		std::uint32_t moved = 0;
		// In three runs, before, inside and after the look block, so that each vectorises.
		const auto element = [&](std::size_t i, bool takeInput, bool takeOverride)
		{
			const float s = input[i];
			const float o = overrides[i];
			const float w = takeOverride ? o : takeInput ? s : 0.0f;
			moved |= std::fabs(w - output.weights[i]) < kChangeTolerance ? 0u : 1u;
			work[i] = w;
		};
		for (std::size_t i = 0; i < kLookFirst; ++i)
		{
			element(i, input[i] != 0.0f, overrides[i] != 0.0f);
		}
		for (std::size_t i = kLookFirst; i < kLookFirst + kLookCount; ++i)
		{
			element(i, lookInput, lookOverride);
		}
		for (std::size_t i = kLookFirst + kLookCount; i < kModifiers; ++i)
		{
			element(i, input[i] != 0.0f, overrides[i] != 0.0f);
		}
		return PublishFused<kModifiers>(work, moved, output);
	}

	bool FusedFloorUpdate(FaceAnimationState& s)
	{
		bool moved = false;
		s.expressionSource.Advance(0.016f, s.advanceContext);
		moved |= FusedGroup<kExpressions>(s.expressionSource.weights, s.expressionOverride.weights,
		                                  s.expressionOutput);
		g_floorStep(&s, 0.016f);
		moved |= FusedModifiers(s.modifierSource.weights, s.modifierOverride.weights, s.modifierOutput);
		g_floorStep(&s, 0.016f);
		moved |= FusedGroup<kPhonemes>(s.phonemeSource.weights, s.phonemeOverride.weights, s.phonemeOutput);
		moved |= FusedPassThrough<kPassThrough>(s.passThroughInput.weights, s.passThroughOutput);
		moved |= s.expressionOverride.IsActive() || s.modifierOverride.IsActive() ||
		         s.phonemeOverride.IsActive() || s.passThroughInput.IsActive();
		g_floorFinalStep(&s);
		return moved;
	}

	// The least the record lock's protocol takes: the claim of the count (0 to 1) and its release,
	// two locked instructions, without the owner's id.
	class MinimalLockGuard
	{
	public:
		explicit MinimalLockGuard(std::uint32_t& count) : _count(count)
		{
			std::uint32_t expected = 0;
			while (!_count.compare_exchange_strong(expected, 1, std::memory_order_acquire))
			{
				expected = 0;
			}
		}
		~MinimalLockGuard()
		{
			std::uint32_t expected = 1;
			_count.compare_exchange_strong(expected, 0, std::memory_order_release);
		}
		MinimalLockGuard(const MinimalLockGuard&) = delete;
		MinimalLockGuard& operator=(const MinimalLockGuard&) = delete;

	private:
		std::atomic_ref<std::uint32_t> _count;
	};

	void CopyingFloor(bench::State& run)
	{
		Face face;
		for (auto _ : run)
		{
			bench::DoNotOptimize(CopyingFloorUpdate(face.state));
		}
	}

	void FusedFloor(bench::State& run)
	{
		Face face;
		for (auto _ : run)
		{
			bench::DoNotOptimize(FusedFloorUpdate(face.state));
		}
	}

	void FusedFloorLocked(bench::State& run)
	{
		Face face;
		for (auto _ : run)
		{
			MinimalLockGuard guard(face.state.lock.lockCount);
			bench::DoNotOptimize(FusedFloorUpdate(face.state));
		}
	}

	// A floor that gives other outputs than the update measures nothing: both run on the same
	// inputs, drawn so that zeros of both signs, NaNs, moves under and over the tolerance and the
	// look block come up, and every output must match bit for bit, with its `applied` and the
	// returned change. The blink and eyes stay still (the floors leave them out). The copying floor
	// is not held to it: it keeps a modifier source's -0.0 where the update has +0.0. False, with a
	// line that says where, when they differ.
	bool FusedFloorGivesTheUpdatesOutputs()
	{
		const float palette[] = {0.0f,
		                         -0.0f,
		                         0.0f,
		                         0.0f,
		                         0.5f,
		                         0.50005f,
		                         0.5002f,
		                         -0.25f,
		                         1.0f,
		                         std::numeric_limits<float>::quiet_NaN(),
		                         std::numeric_limits<float>::infinity()};
		std::uint32_t seed = 11;
		const auto draw = [&]
		{
			seed = seed * 1664525u + 1013904223u;
			return palette[(seed >> 16) % std::size(palette)];
		};
		UseHost(kPluginEntries);
		Face updated;
		Face fused;
		const auto updatedSets = updated.Sets();
		const auto fusedSets = fused.Sets();
		const auto isOutput = [&](const WeightSet* set)
		{
			const auto& s = updated.state;
			return set == &s.expressionOutput || set == &s.modifierOutput || set == &s.phonemeOutput ||
			       set == &s.passThroughOutput;
		};
		for (int round = 0; round < 4000; ++round)
		{
			// Every other round keeps the last outputs, so "nothing moved" comes up too.
			for (std::size_t k = 0; k < updatedSets.size(); ++k)
			{
				const bool output = isOutput(updatedSets[k]);
				if (output && round % 2 == 1)
				{
					continue;
				}
				for (std::uint32_t i = 0; i < updatedSets[k]->count; ++i)
				{
					updatedSets[k]->weights[i] = fusedSets[k]->weights[i] = draw();
				}
				updatedSets[k]->applied = fusedSets[k]->applied = 1;
			}
			const bool changed = UpdateFaceAnimation(&updated.state, 0.016f);
			bool same = FusedFloorUpdate(fused.state) == changed;
			for (std::size_t k = 0; same && k < updatedSets.size(); ++k)
			{
				same = updatedSets[k]->applied == fusedSets[k]->applied &&
				       std::memcmp(updatedSets[k]->weights, fusedSets[k]->weights,
				                   updatedSets[k]->count * sizeof(float)) == 0;
			}
			if (!same)
			{
				std::fprintf(stderr, "the fused floor does not give the update's outputs (round %d)\n",
				             round);
				return false;
			}
		}
		return true;
	}

	// One search of the database: what each update paid three times before its steps were resolved
	// at start-up.
	void IdLookup(bench::State& run)
	{
		for (auto _ : run)
		{
			bench::DoNotOptimize(REL::ID(HostIds::FaceStepModifiers).address());
		}
	}

	void RecordLock(bench::State& run)
	{
		RecursiveSpinLock lock{};
		for (auto _ : run)
		{
			RecursiveSpinLockGuard guard(lock);
			bench::ClobberMemory();
		}
	}

	void StdMutex(bench::State& run)
	{
		std::mutex mutex;
		for (auto _ : run)
		{
			std::lock_guard guard(mutex);
			bench::ClobberMemory();
		}
	}

	// The blink and eye steps alone, as the steady update takes them: what the update does beyond
	// the floors.
	void BlinkAndEyeSteps(bench::State& run)
	{
		Face face;
		for (auto _ : run)
		{
			float blink[2];
			float eyes[kLookLast + 1]{};
			UpdateBlink(face.state, 0.016f, blink, 2);
			UpdateEyes(face.state, 0.016f, eyes, kLookLast + 1);
			bench::DoNotOptimize(blink);
			bench::DoNotOptimize(eyes);
		}
	}

	// The least lock's two locked instructions alone.
	void MinimalLock(bench::State& run)
	{
		std::uint32_t count = 0;
		for (auto _ : run)
		{
			MinimalLockGuard guard(count);
			bench::ClobberMemory();
		}
	}

	// Each of `run.argument()` threads updates a face of its own, as the host's threads do; timed
	// from their common start to the last one's end.
	void ParallelUpdates(bench::State& run)
	{
		const auto threads = static_cast<int>(run.argument());
		const auto iterations = run.iterations();
		std::vector<std::unique_ptr<Face>> faces;
		for (int t = 0; t < threads; ++t)
		{
			faces.push_back(std::make_unique<Face>());
		}
		std::atomic<int> ready{0};
		std::atomic<bool> go{false};
		std::vector<std::thread> workers;
		for (int t = 0; t < threads; ++t)
		{
			workers.emplace_back(
			    [&, face = faces[static_cast<std::size_t>(t)].get()]
			    {
				    UpdateFaceAnimation(&face->state, 0.016f);
				    ready.fetch_add(1);
				    while (!go.load(std::memory_order_acquire))
				    {
					    std::this_thread::yield();
				    }
				    for (std::int64_t i = 0; i < iterations; ++i)
				    {
					    bench::DoNotOptimize(UpdateFaceAnimation(&face->state, 0.016f));
				    }
			    });
		}
		while (ready.load() < threads)
		{
			std::this_thread::yield();
		}
		const auto start = bench::Clock::now();
		go.store(true, std::memory_order_release);
		for (auto& worker : workers)
		{
			worker.join();
		}
		run.SetElapsed(std::chrono::duration<double>(bench::Clock::now() - start).count());
		run.SetItems(threads * iterations);
	}

	// The real database file's bytes, read once, with 8 zero bytes after them so the decode below may
	// load 8 bytes at any entry; empty when the file is not here.
	const std::vector<std::uint8_t>& RealFileBytes()
	{
		static const std::vector<std::uint8_t> bytes = []
		{
			std::vector<std::uint8_t> read;
			if (std::FILE* file = std::fopen(kRealFile, "rb"))
			{
				std::uint8_t chunk[64 * 1024];
				while (const auto got = std::fread(chunk, 1, sizeof chunk, file))
				{
					read.insert(read.end(), chunk, chunk + got);
				}
				std::fclose(file);
			}
			if (!read.empty())
			{
				read.resize(read.size() + 8, 0);
			}
			return read;
		}();
		return bytes;
	}

	// The least any reader must do with the file in memory: every entry decoded into the two arrays,
	// without a branch per entry and without a single check. Each half's code picks, by table, how
	// many operand bytes follow, whether the previous value is kept, whether the operand is added or
	// taken away, and (bit 3 of the offset half) whether the offset counts pointers.
	std::size_t DecodeBranchFree(const std::uint8_t* data, std::vector<std::uint64_t>& ids,
	                             std::vector<std::uint64_t>& offsets)
	{
		constexpr std::uint8_t kBytes[8]{8, 0, 1, 1, 2, 2, 2, 4};
		constexpr std::uint64_t kKeep[8]{0, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, 0, 0};
		constexpr std::uint64_t kNegate[8]{0, 0, 0, ~0ull, 0, ~0ull, 0, 0};
		constexpr std::uint64_t kPlusOne[8]{0, 1, 0, 0, 0, 0, 0, 0};
		const auto operand = [](const std::uint8_t* at, std::uint8_t bytes)
		{
			std::uint64_t value;
			std::memcpy(&value, at, sizeof value);
			return value & (bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1);
		};
		const auto apply = [&](std::uint8_t code, std::uint64_t previous, std::uint64_t value)
		{ return (previous & kKeep[code]) + ((value ^ kNegate[code]) - kNegate[code]) + kPlusOne[code]; };
		// The header: format and four version parts, the module name's length and the name, the
		// pointer size, the entry count.
		std::int32_t nameLength;
		std::memcpy(&nameLength, data + 20, sizeof nameLength);
		std::size_t pos = 24 + static_cast<std::size_t>(nameLength) + 4;
		std::int32_t count;
		std::memcpy(&count, data + pos, sizeof count);
		pos += sizeof count;
		ids.reserve(static_cast<std::size_t>(count));
		offsets.reserve(static_cast<std::size_t>(count));
		std::uint64_t id = 0;
		std::uint64_t offset = 0;
		for (std::int32_t i = 0; i < count; ++i)
		{
			const std::uint8_t control = data[pos++];
			const std::uint8_t idCode = control & 0x7;
			const std::uint8_t offsetCode = (control >> 4) & 0x7;
			const unsigned shift = ((control >> 7) & 1) * 3; // pointers of 8 bytes
			id = apply(idCode, id, operand(data + pos, kBytes[idCode]));
			pos += kBytes[idCode];
			offset = apply(offsetCode, offset >> shift, operand(data + pos, kBytes[offsetCode])) << shift;
			pos += kBytes[offsetCode];
			ids.push_back(id);
			offsets.push_back(offset);
		}
		return pos;
	}

	// The reader as start-up uses it, on the real file: read, decoded and checked.
	void IdDatabaseLoad(bench::State& run)
	{
		if (RealFileBytes().empty())
		{
			run.Fail("the real database file is not here");
			return;
		}
		for (auto _ : run)
		{
			bench::DoNotOptimize(REL::IDDatabase::LoadFile(kRealFile).size());
		}
	}

	// The reader's decode alone, on the file already in memory.
	void IdDatabaseParse(bench::State& run)
	{
		const auto& bytes = RealFileBytes();
		if (bytes.empty())
		{
			run.Fail("the real database file is not here");
			return;
		}
		const std::span file(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size() - 8);
		for (auto _ : run)
		{
			bench::DoNotOptimize(REL::IDDatabase::Parse(file, "benchmark").size());
		}
	}

	void IdDatabaseBranchFreeDecode(bench::State& run)
	{
		const auto& bytes = RealFileBytes();
		if (bytes.empty())
		{
			run.Fail("the real database file is not here");
			return;
		}
		{
			// A floor that decodes the file differently from the reader measures nothing.
			std::vector<std::uint64_t> ids;
			std::vector<std::uint64_t> offsets;
			DecodeBranchFree(bytes.data(), ids, offsets);
			const auto database = REL::IDDatabase::LoadFile(kRealFile);
			bool same = ids.size() == database.size();
			for (std::size_t i = 0; same && i < ids.size(); ++i)
			{
				same = database.offset(ids[i]) == offsets[i];
			}
			if (!same)
			{
				run.Fail("the branch-free decode does not give the reader's entries");
				return;
			}
		}
		for (auto _ : run)
		{
			std::vector<std::uint64_t> ids;
			std::vector<std::uint64_t> offsets;
			bench::DoNotOptimize(DecodeBranchFree(bytes.data(), ids, offsets));
			bench::DoNotOptimize(ids.data());
			bench::DoNotOptimize(offsets.data());
		}
	}

	struct Goal
	{
		std::string what;
		std::string numerator;
		std::string denominator;
		bool throughput; // items per second over items per second, else time over time
		double limit;    // none when 0: the ratio is shown so that a change can be read
		bool atMost;
		std::string plus = {}; // a time added to the denominator's
	};

	void PrintRatios(std::map<std::string, bench::Result>& results)
	{
		std::vector<Goal> goals;
		for (const auto& [ids, entries] :
		     {std::pair{", plug-in IDs", kPluginEntries}, std::pair{", real-size IDs", kRealEntries}})
		{
			const std::string size = "/" + std::to_string(entries);
			const std::string locked = "FusedFloorLocked" + size;
			const std::string copying = "CopyingFloor" + size;
			goals.push_back({std::string("steady update / fused floor with lock") + ids,
			                 "SteadyUpdate" + size, locked, false, 1.3, true});
			goals.push_back({std::string("blinking update / fused floor with lock") + ids,
			                 "BlinkingUpdate" + size, locked, false, 1.5, true});
			goals.push_back({std::string("steady update / copying floor") + ids, "SteadyUpdate" + size,
			                 copying, false, 0, true});
			goals.push_back({std::string("fused floor with lock / copying floor") + ids, locked, copying,
			                 false, 0, true});
			goals.push_back({std::string("steady update / (fused floor with lock + blink, eyes)") + ids,
			                 "SteadyUpdate" + size, locked, false, 0, true, "BlinkAndEyeSteps"});
		}
		goals.push_back({"record lock / least lock", "RecordLock", "MinimalLock", false, 0, true});
		goals.push_back(
		    {"record lock / std::mutex (uncontended)", "RecordLock", "StdMutex", false, 1.05, true});
		goals.push_back({"ID database load / branch-free decode", "IdDatabaseLoad",
		                 "IdDatabaseBranchFreeDecode", false, 1.2, true});
		goals.push_back({"8 threads / 1 thread (updates per second)", "ParallelUpdates/threads:8",
		                 "ParallelUpdates/threads:1", true, 6.0, false});

		std::printf("\nreal-size database: %lld entries (the real file holds %lld%s); hardware threads: %u\n",
		            static_cast<long long>(kRealEntries), static_cast<long long>(RealEntries()),
		            std::filesystem::exists(kRealFile) ? "" : ", known count: no file here",
		            std::thread::hardware_concurrency());
		std::printf("%-70s %8s  %-10s %s\n", "ratio", "value", "goal", "met");
		for (const auto& goal : goals)
		{
			if (!results.count(goal.numerator) || !results.count(goal.denominator) ||
			    (!goal.plus.empty() && !results.count(goal.plus)))
			{
				continue;
			}
			const auto& top = results[goal.numerator];
			const auto& bottom = results[goal.denominator];
			const double below = bottom.median + (goal.plus.empty() ? 0.0 : results[goal.plus].median);
			const double ratio = goal.throughput ? (bottom.rate > 0 ? top.rate / bottom.rate : 0)
			                                     : (below > 0 ? top.median / below : 0);
			if (goal.limit == 0)
			{
				std::printf("%-70s %8.2f\n", goal.what.c_str(), ratio);
				continue;
			}
			const bool met = goal.atMost ? ratio <= goal.limit : ratio >= goal.limit;
			std::printf("%-70s %8.2f  %s %-7.2f %s\n", goal.what.c_str(), ratio,
			            goal.atMost ? "<=" : ">=", goal.limit, met ? "yes" : "NO");
		}
		for (const auto& [name, result] : results)
		{
			if (auto found = result.counters.find("allocs_per_update"); found != result.counters.end())
			{
				std::printf("heap allocations per update, %-41s %8.2f  == %-7.2f %s\n", name.c_str(),
				            found->second, 0.0, found->second == 0.0 ? "yes" : "NO");
			}
		}
	}

	std::vector<bench::Benchmark> Benchmarks()
	{
		std::vector<bench::Benchmark> all;
		const auto withHost = [&](const char* name, void (*body)(bench::State&))
		{
			for (const auto entries : {kPluginEntries, kRealEntries})
			{
				all.push_back({std::string(name) + "/" + std::to_string(entries), body, entries, UseHost});
			}
		};
		withHost("CopyingFloor", CopyingFloor);
		withHost("FusedFloor", FusedFloor);
		withHost("FusedFloorLocked", FusedFloorLocked);
		withHost("SteadyUpdate", SteadyUpdate);
		withHost("BlinkingUpdate", BlinkingUpdate);
		withHost("IdLookup", IdLookup);
		all.push_back({"BlinkAndEyeSteps", BlinkAndEyeSteps, 0, SetUpPluginHost});
		all.push_back({"MinimalLock", MinimalLock});
		all.push_back({"RecordLock", RecordLock});
		all.push_back({"StdMutex", StdMutex});
		for (const int threads : {1, 8})
		{
			all.push_back({"ParallelUpdates/threads:" + std::to_string(threads), ParallelUpdates, threads,
			               SetUpPluginHost});
		}
		// Only when the real file is here.
		if (!RealFileBytes().empty())
		{
			all.push_back({"IdDatabaseLoad", IdDatabaseLoad, 0, nullptr, true});
			all.push_back({"IdDatabaseParse", IdDatabaseParse, 0, nullptr, true});
			all.push_back({"IdDatabaseBranchFreeDecode", IdDatabaseBranchFreeDecode, 0, nullptr, true});
		}
		return all;
	}
} // namespace

// Exits 1 when the fused floor does not give the update's outputs or a benchmark fails, 2 on an
// unknown option; a goal that is missed only shows in the table.
int main(int argc, char** argv)
{
	// A game process has many threads, and glibc's mutex skips its atomic instructions until a
	// process has started its second thread: start one first, so std::mutex costs what it does there.
	std::thread([] {}).join();

	bench::Options options;
	if (!bench::ParseOptions(argc, argv, options))
	{
		return 2;
	}
	if (!FusedFloorGivesTheUpdatesOutputs())
	{
		return 1;
	}
	auto results = bench::Run(Benchmarks(), options);
	PrintRatios(results);
	for (const auto& [name, result] : results)
	{
		if (!result.failure.empty())
		{
			return 1;
		}
	}
	return 0;
}
