// The face update runs for every animated face on every frame; its cost is the plug-in's cost to the
// game. This measures, in one run, the update against a floor that does what any correct update
// must (call the host's functions, copy each input set once, apply the override sets, compare every
// output with the tolerance) without the lock, at the plug-in's own database entries and at the real
// database's size; the record lock against std::mutex in a process that has started a thread, as a
// game process has; eight threads on eight faces against one; and the heap allocations per update.
// It prints each ratio beside its goal.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "FakeHost.h"
#include "Settings/HostSettings.h"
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
	void SetUpHostOfArgument(const benchmark::State& run)
	{
		UseHost(run.range(0));
	}
	void SetUpPluginHost(const benchmark::State&)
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

	void CountAllocations(benchmark::State& run, long before)
	{
		run.counters["allocs_per_update"] =
		    static_cast<double>(g_allocations.load() - before) / static_cast<double>(run.iterations());
	}

	// Nothing moves: every output is compared and none is written.
	void SteadyUpdate(benchmark::State& run)
	{
		Face face;
		UpdateFaceAnimation(&face.state, 0.016f);
		const long before = g_allocations.load();
		t_counting = true;
		for (auto _ : run)
		{
			benchmark::DoNotOptimize(UpdateFaceAnimation(&face.state, 0.016f));
		}
		t_counting = false;
		CountAllocations(run, before);
	}

	// A blink under way whose weight changes on every call, so the modifier output is rewritten
	// every time (rewrites_per_update shows it).
	void BlinkingUpdate(benchmark::State& run)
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
			benchmark::DoNotOptimize(UpdateFaceAnimation(&face.state, 0.001f));
			rewrites += face.state.modifierOutput.applied == 0;
		}
		t_counting = false;
		CountAllocations(run, before);
		run.counters["rewrites_per_update"] =
		    static_cast<double>(rewrites) / static_cast<double>(run.iterations());
	}

	// The floor's own merge, written as anyone would: copy the input set into a work array, lay the
	// override's non-zero elements over it, and for the modifiers the look block whole.
	constexpr std::size_t kMaxSet = 17;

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

	// Compares every element with the tolerance and rewrites the output only when one moved.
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

	// What any correct update must do, without the lock: the host's calls (advance, the three
	// steps, the four activity checks), each input set copied once, the override sets applied, and
	// every output compared with the tolerance.
	void Floor(benchmark::State& run)
	{
		Face face;
		auto& s = face.state;
		for (auto _ : run)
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
			benchmark::DoNotOptimize(moved);
		}
	}

	// One search of the database: what each update paid three times before its steps were resolved
	// at start-up.
	void IdLookup(benchmark::State& run)
	{
		for (auto _ : run)
		{
			benchmark::DoNotOptimize(REL::ID(HostIds::FaceStepModifiers).address());
		}
	}

	void RecordLock(benchmark::State& run)
	{
		RecursiveSpinLock lock{};
		for (auto _ : run)
		{
			RecursiveSpinLockGuard guard(lock);
			benchmark::ClobberMemory();
		}
	}

	void StdMutex(benchmark::State& run)
	{
		std::mutex mutex;
		for (auto _ : run)
		{
			std::lock_guard guard(mutex);
			benchmark::ClobberMemory();
		}
	}

	// Each thread updates a face of its own, as the host's threads do.
	void ParallelUpdates(benchmark::State& run)
	{
		Face face;
		UpdateFaceAnimation(&face.state, 0.016f);
		for (auto _ : run)
		{
			benchmark::DoNotOptimize(UpdateFaceAnimation(&face.state, 0.016f));
		}
		run.SetItemsProcessed(run.iterations());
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
	void IdDatabaseLoad(benchmark::State& run)
	{
		if (RealFileBytes().empty())
		{
			run.SkipWithError("the real database file is not here");
			return;
		}
		for (auto _ : run)
		{
			benchmark::DoNotOptimize(REL::IDDatabase::LoadFile(kRealFile).size());
		}
	}

	// The reader's decode alone, on the file already in memory.
	void IdDatabaseParse(benchmark::State& run)
	{
		const auto& bytes = RealFileBytes();
		if (bytes.empty())
		{
			run.SkipWithError("the real database file is not here");
			return;
		}
		const std::span file(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size() - 8);
		for (auto _ : run)
		{
			benchmark::DoNotOptimize(REL::IDDatabase::Parse(file, "benchmark").size());
		}
	}

	void IdDatabaseBranchFreeDecode(benchmark::State& run)
	{
		const auto& bytes = RealFileBytes();
		if (bytes.empty())
		{
			run.SkipWithError("the real database file is not here");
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
				run.SkipWithError("the branch-free decode does not give the reader's entries");
				return;
			}
		}
		for (auto _ : run)
		{
			std::vector<std::uint64_t> ids;
			std::vector<std::uint64_t> offsets;
			benchmark::DoNotOptimize(DecodeBranchFree(bytes.data(), ids, offsets));
			benchmark::DoNotOptimize(ids.data());
			benchmark::DoNotOptimize(offsets.data());
		}
	}

	// Each ratio is taken over the medians of several interleaved repetitions: the machine's other
	// load moves single runs by tens of percent.
	constexpr int kRepetitions = 7;

	BENCHMARK(Floor)
	    ->Arg(kPluginEntries)
	    ->Arg(kRealEntries)
	    ->Setup(SetUpHostOfArgument)
	    ->Repetitions(kRepetitions)
	    ->ReportAggregatesOnly(true);
	BENCHMARK(SteadyUpdate)
	    ->Arg(kPluginEntries)
	    ->Arg(kRealEntries)
	    ->Setup(SetUpHostOfArgument)
	    ->Repetitions(kRepetitions)
	    ->ReportAggregatesOnly(true);
	BENCHMARK(BlinkingUpdate)
	    ->Arg(kPluginEntries)
	    ->Arg(kRealEntries)
	    ->Setup(SetUpHostOfArgument)
	    ->Repetitions(kRepetitions)
	    ->ReportAggregatesOnly(true);
	BENCHMARK(IdLookup)
	    ->Arg(kPluginEntries)
	    ->Arg(kRealEntries)
	    ->Setup(SetUpHostOfArgument)
	    ->Repetitions(kRepetitions)
	    ->ReportAggregatesOnly(true);
	BENCHMARK(RecordLock)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
	BENCHMARK(StdMutex)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
	BENCHMARK(ParallelUpdates)
	    ->Setup(SetUpPluginHost)
	    ->UseRealTime()
	    ->Threads(1)
	    ->Threads(8)
	    ->Repetitions(kRepetitions)
	    ->ReportAggregatesOnly(true);

	BENCHMARK(IdDatabaseLoad)
	    ->Unit(benchmark::kMillisecond)
	    ->Repetitions(kRepetitions)
	    ->ReportAggregatesOnly(true);
	BENCHMARK(IdDatabaseParse)
	    ->Unit(benchmark::kMillisecond)
	    ->Repetitions(kRepetitions)
	    ->ReportAggregatesOnly(true);
	BENCHMARK(IdDatabaseBranchFreeDecode)
	    ->Unit(benchmark::kMillisecond)
	    ->Repetitions(kRepetitions)
	    ->ReportAggregatesOnly(true);

	struct Goal
	{
		const char* what;
		std::string numerator;
		std::string denominator;
		bool throughput; // items per second over items per second, else time over time
		double limit;
		bool atMost;
	};

	// Prints each ratio beside its goal after Google Benchmark's table.
	class RatioReporter : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(const std::vector<Run>& runs) override
		{
			for (const auto& run : runs)
			{
				// Medians for the ratios; the mean for allocations, so one in any repetition shows.
				if (run.run_type != Run::RT_Aggregate)
				{
					continue;
				}
				std::string name = run.run_name.str();
				if (const auto at = name.find("/repeats:"); at != std::string::npos)
				{
					name.erase(at, name.find('/', at + 1) == std::string::npos ? std::string::npos
					                                                           : name.find('/', at + 1) - at);
				}
				if (run.aggregate_name == "median")
				{
					times[name] = run.GetAdjustedCPUTime();
					if (auto found = run.counters.find("items_per_second"); found != run.counters.end())
					{
						rates[name] = found->second;
					}
				}
				else if (run.aggregate_name == "mean")
				{
					if (auto found = run.counters.find("allocs_per_update"); found != run.counters.end())
					{
						allocations[name] = found->second;
					}
				}
			}
			ConsoleReporter::ReportRuns(runs);
		}

		void Finalize() override
		{
			ConsoleReporter::Finalize();
			const std::string plugin = "/" + std::to_string(kPluginEntries);
			const std::string real = "/" + std::to_string(kRealEntries);
			const std::vector<Goal> goals{
			    {"steady update / floor, plug-in IDs", "SteadyUpdate" + plugin, "Floor" + plugin, false, 1.15,
			     true},
			    {"steady update / floor, real-size IDs", "SteadyUpdate" + real, "Floor" + real, false, 1.15,
			     true},
			    {"blinking update / floor, plug-in IDs", "BlinkingUpdate" + plugin, "Floor" + plugin, false,
			     1.3, true},
			    {"blinking update / floor, real-size IDs", "BlinkingUpdate" + real, "Floor" + real, false,
			     1.3, true},
			    {"record lock / std::mutex (uncontended)", "RecordLock", "StdMutex", false, 1.05, true},
			    {"ID database load / branch-free decode", "IdDatabaseLoad", "IdDatabaseBranchFreeDecode",
			     false, 1.2, true},
			    {"8 threads / 1 thread (updates per second)", "ParallelUpdates/real_time/threads:8",
			     "ParallelUpdates/real_time/threads:1", true, 6.0, false},
			};
			std::printf(
			    "\nreal-size database: %lld entries (the real file holds %lld%s); hardware threads: %u\n",
			    static_cast<long long>(kRealEntries), static_cast<long long>(RealEntries()),
			    std::filesystem::exists(kRealFile) ? "" : ", known count: no file here",
			    std::thread::hardware_concurrency());
			std::printf("%-44s %8s  %-10s %s\n", "ratio", "value", "goal", "met");
			for (const auto& goal : goals)
			{
				auto& source = goal.throughput ? rates : times;
				if (!source.count(goal.numerator) || !source.count(goal.denominator) ||
				    source[goal.denominator] <= 0)
				{
					continue;
				}
				const double ratio = source[goal.numerator] / source[goal.denominator];
				const bool met = goal.atMost ? ratio <= goal.limit : ratio >= goal.limit;
				std::printf("%-44s %8.2f  %s %-7.2f %s\n", goal.what, ratio,
				            goal.atMost ? "<=" : ">=", goal.limit, met ? "yes" : "NO");
			}
			for (const auto& [name, perUpdate] : allocations)
			{
				std::printf("heap allocations per update, %-20s %8.2f  == %-7.2f %s\n", name.c_str(),
				            perUpdate, 0.0, perUpdate == 0.0 ? "yes" : "NO");
			}
		}

		std::map<std::string, double> times;
		std::map<std::string, double> rates;
		std::map<std::string, double> allocations;
	};
} // namespace

int main(int argc, char** argv)
{
	// Repetitions of the benchmarks interleaved, so a burst of other load does not fall on one
	// side of a ratio only; a flag given on the command line still wins.
	// A game process has many threads, and glibc's mutex skips its atomic instructions until a
	// process has started its second thread: start one first, so std::mutex costs what it does there.
	std::thread([] {}).join();

	std::vector<char*> arguments(argv, argv + argc);
	static char interleave[] = "--benchmark_enable_random_interleaving=true";
	arguments.insert(arguments.begin() + 1, interleave);
	int count = static_cast<int>(arguments.size());
	benchmark::Initialize(&count, arguments.data());
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
}
