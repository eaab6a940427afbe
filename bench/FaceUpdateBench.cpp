// The face update runs for every animated face on every frame. This measures, in one run, the steady
// update in which nothing moves, an update while a blink is under way, and a floor that only reads
// every input set once and compares each output once; it prints the steady update's cost over the
// floor's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

#include "FakeHost.h"
#include "Settings/HostSettings.h"
#include "face/FaceAnimationState.h"
#include "face/FaceUpdate.h"
#include "face/Merge.h"
#include "platform/Thread.h"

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

	struct Face
	{
		FaceAnimationState state{};
		std::vector<std::vector<float>> storage;
		void* table[12]{};

		Face()
		{
			table[10] = reinterpret_cast<void*>(&Advance);
			table[11] = reinterpret_cast<void*>(&IsActive);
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

	struct Host
	{
		float values[7]{0.04f, 0.14f, 0.5f, 8.0f, 5.0f, 28.0f, 20.0f};
		float bounds[20]{};
		Host()
		{
			testing::InstallFakeHost({{HostIds::FaceStepModifiers, testing::AddressOf(&HostStep)},
			                          {HostIds::FaceStepPhonemes, testing::AddressOf(&HostStep)},
			                          {HostIds::FaceStepFinal, testing::AddressOf(&HostFinalStep)},
			                          {HostIds::FaceReset, testing::AddressOf(&HostReset)}});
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

	Host& TheHost()
	{
		static Host host;
		return host;
	}

	void SteadyUpdate(benchmark::State& run)
	{
		TheHost();
		Face face;
		UpdateFaceAnimation(&face.state, 0.016f);
		for (auto _ : run)
		{
			benchmark::DoNotOptimize(UpdateFaceAnimation(&face.state, 0.016f));
		}
	}

	void BlinkingUpdate(benchmark::State& run)
	{
		TheHost();
		Face face;
		for (auto _ : run)
		{
			face.state.blinkState = 1;
			face.state.blinkTimer = 0.03f;
			benchmark::DoNotOptimize(UpdateFaceAnimation(&face.state, 0.001f));
		}
	}

	// Reads every input set once and compares each output once, under the lock: what any update
	// must at least do.
	void Floor(benchmark::State& run)
	{
		TheHost();
		Face face;
		auto& s = face.state;
		for (auto _ : run)
		{
			RecursiveSpinLockGuard guard(s.lock);
			float sum = 0.0f;
			for (const auto* set :
			     {&s.expressionSource, &s.expressionOverride, &s.modifierSource, &s.modifierOverride,
			      &s.phonemeSource, &s.phonemeOverride, &s.passThroughInput})
			{
				for (std::uint32_t i = 0; i < set->count; ++i)
				{
					sum += set->weights[i];
				}
			}
			bool equal = true;
			for (const auto* set :
			     {&s.expressionOutput, &s.modifierOutput, &s.phonemeOutput, &s.passThroughOutput})
			{
				for (std::uint32_t i = 0; i < set->count; ++i)
				{
					equal = equal && NearlyEqual(set->weights[i], 0.0f);
				}
			}
			benchmark::DoNotOptimize(sum);
			benchmark::DoNotOptimize(equal);
		}
	}

	BENCHMARK(SteadyUpdate);
	BENCHMARK(BlinkingUpdate);
	BENCHMARK(Floor);

	// Prints the steady update's time over the floor's after the table.
	class RatioReporter : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(const std::vector<Run>& runs) override
		{
			for (const auto& run : runs)
			{
				times[run.benchmark_name()] = run.GetAdjustedCPUTime();
			}
			ConsoleReporter::ReportRuns(runs);
		}
		void Finalize() override
		{
			ConsoleReporter::Finalize();
			if (times.count("SteadyUpdate") && times.count("Floor") && times["Floor"] > 0)
			{
				std::printf("steady update / floor = %.2f (goal: at most 2.00)\n",
				            times["SteadyUpdate"] / times["Floor"]);
			}
		}
		std::map<std::string, double> times;
	};
} // namespace

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
}
