#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Settings/Ini.h"
#include "Settings/Settings.h"

// A script's save of an INI file that holds many keys of another mod's beside the settings: its time
// per key must stay flat from 1,000 to 64,000 keys, so a check that compares a key with the keys
// before it shows as a time per key that grows with the count.
namespace
{
	namespace fs = std::filesystem;

	void SaveOfManyKeys(benchmark::State& state)
	{
		const auto keys = static_cast<int>(state.range(0));
		const fs::path folder = fs::temp_directory_path() / ("visora-save-bench-" + std::to_string(keys));
		fs::create_directories(folder);
		const fs::path ini = folder / "visora.ini";
		{
			std::ofstream out(ini, std::ios::binary | std::ios::trunc);
			out << "[Other Mod]\n";
			for (int i = 0; i < keys; ++i)
			{
				out << "key" << i << " = " << i << "\n";
			}
		}
		const std::string path = ini.string();
		const float before = Visora::Settings::fBlinkDownTime;
		bool flip = false;
		for (auto _ : state)
		{
			// A value that changes, so that every save writes the file.
			Visora::Settings::fBlinkDownTime = (flip = !flip) ? 0.25f : 0.5f;
			Visora::Settings::Save(path);
		}
		Visora::Settings::fBlinkDownTime = before;
		state.SetItemsProcessed(state.iterations() * keys);
		state.SetComplexityN(keys);
		fs::remove_all(folder);
	}
	BENCHMARK(SaveOfManyKeys)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond)->Complexity();
} // namespace

BENCHMARK_MAIN();
