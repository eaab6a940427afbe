#pragma once

// A small timing harness for the benchmarks that run on both builds: the Windows build has no
// benchmark library, and one source should measure the DLL's code as players run it and natively.
// Each benchmark is a body that loops `for (auto _ : state)`; the harness finds an iteration count
// that fills the time asked for, then runs every benchmark that many iterations in each of several
// rounds, in a new random order each round, so a burst of other load does not fall on one side of
// a ratio only. It reports the median, least and greatest time per iteration over the rounds, and
// each counter's mean.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bench
{
	// Keeps `value` as if it were read, so the code that made it is not taken out.
	template <class T> inline void DoNotOptimize(const T& value)
	{
		asm volatile("" : : "r,m"(value) : "memory");
	}
	template <class T> inline void DoNotOptimize(T& value)
	{
		asm volatile("" : "+r,m"(value) : : "memory");
	}
	// Every store before it is made, and every load after it is made again.
	inline void ClobberMemory()
	{
		asm volatile("" : : : "memory");
	}

	using Clock = std::chrono::steady_clock;

	class State
	{
	public:
		State(std::int64_t iterations, std::int64_t argument) : _iterations(iterations), _argument(argument)
		{
		}

		std::int64_t iterations() const { return _iterations; }
		std::int64_t argument() const { return _argument; }

		struct End
		{
		};
		// What the loop variable holds: nothing, and no warning that it goes unused.
		struct __attribute__((unused)) Value
		{
		};
		class Iterator
		{
		public:
			Iterator(State& state, std::int64_t left) : _state(state), _left(left) {}
			bool operator!=(End) const
			{
				if (_left != 0) [[likely]]
				{
					return true;
				}
				_state.Stop();
				return false;
			}
			void operator++() { --_left; }
			Value operator*() const { return {}; }

		private:
			State& _state;
			std::int64_t _left;
		};
		// The clock starts when the loop starts and stops when it ends.
		Iterator begin()
		{
			_start = Clock::now();
			return Iterator(*this, _iterations);
		}
		End end() { return {}; }

		// For a body that times itself (threads): the seconds its `iterations` took.
		void SetElapsed(double seconds) { _seconds = seconds; }
		double elapsed() const { return _seconds; }

		// Items done over the iterations, for a rate (items per second).
		void SetItems(std::int64_t items) { _items = items; }
		std::int64_t items() const { return _items; }

		std::map<std::string, double> counters;

		void Fail(std::string why) { _failure = std::move(why); }
		const std::string& failure() const { return _failure; }

	private:
		void Stop() { _seconds = std::chrono::duration<double>(Clock::now() - _start).count(); }

		std::int64_t _iterations;
		std::int64_t _argument;
		Clock::time_point _start{};
		double _seconds = 0;
		std::int64_t _items = 0;
		std::string _failure;
	};

	struct Benchmark
	{
		std::string name;
		std::function<void(State&)> body = nullptr;
		std::int64_t argument = 0;
		std::function<void(std::int64_t)> setup = nullptr; // before every run, outside the time
		bool milliseconds = false;                         // the unit it is printed in
	};

	struct Result
	{
		double median = 0; // seconds per iteration
		double least = 0;
		double greatest = 0;
		double rate = 0; // the median of items per second, when the body counts items
		std::map<std::string, double> counters;
		std::string failure;
	};

	struct Options
	{
		double seconds = 0.2; // per round of each benchmark
		int rounds = 7;
		std::string filter; // only benchmarks whose names hold it
	};

	// --min-time=SECONDS, --rounds=N and --filter=TEXT; false (and a line of usage) for anything else.
	inline bool ParseOptions(int argc, char** argv, Options& options)
	{
		for (int i = 1; i < argc; ++i)
		{
			const std::string argument = argv[i];
			const auto value = [&](const char* flag) -> const char*
			{
				const std::size_t length = std::strlen(flag);
				return argument.compare(0, length, flag) == 0 ? argv[i] + length : nullptr;
			};
			if (const char* v = value("--min-time="))
			{
				options.seconds = std::atof(v);
			}
			else if (const char* r = value("--rounds="))
			{
				options.rounds = std::max(1, std::atoi(r));
			}
			else if (const char* f = value("--filter="))
			{
				options.filter = f;
			}
			else
			{
				std::fprintf(stderr, "usage: %s [--min-time=SECONDS] [--rounds=N] [--filter=TEXT]\n",
				             argv[0]);
				return false;
			}
		}
		return true;
	}

	// Runs the benchmarks and prints a line for each; the results by name.
	inline std::map<std::string, Result> Run(const std::vector<Benchmark>& all, const Options& options)
	{
		std::vector<const Benchmark*> chosen;
		for (const auto& benchmark : all)
		{
			if (benchmark.name.find(options.filter) != std::string::npos)
			{
				chosen.push_back(&benchmark);
			}
		}
		const auto once = [](const Benchmark& benchmark, std::int64_t iterations)
		{
			if (benchmark.setup)
			{
				benchmark.setup(benchmark.argument);
			}
			State state(iterations, benchmark.argument);
			benchmark.body(state);
			return state;
		};

		// Iterations that fill the time of a round, from runs that grow tenfold at most.
		std::vector<std::int64_t> iterations;
		std::map<std::string, Result> results;
		for (const auto* benchmark : chosen)
		{
			std::int64_t n = 1;
			for (;;)
			{
				const State state = once(*benchmark, n);
				if (!state.failure().empty())
				{
					results[benchmark->name].failure = state.failure();
					break;
				}
				if (state.elapsed() >= options.seconds || n >= (std::int64_t{1} << 40))
				{
					break;
				}
				const double grow = state.elapsed() > 0 ? options.seconds / state.elapsed() * 1.2 : 10.0;
				n = std::max(n + 1, static_cast<std::int64_t>(static_cast<double>(n) * std::min(grow, 10.0)));
			}
			iterations.push_back(n);
		}

		std::vector<std::vector<double>> times(chosen.size());
		std::vector<std::vector<double>> rates(chosen.size());
		std::vector<std::map<std::string, double>> sums(chosen.size());
		std::vector<std::size_t> order(chosen.size());
		for (std::size_t i = 0; i < order.size(); ++i)
		{
			order[i] = i;
		}
		std::mt19937 random(1);
		for (int round = 0; round < options.rounds; ++round)
		{
			std::shuffle(order.begin(), order.end(), random);
			for (const std::size_t i : order)
			{
				if (!results[chosen[i]->name].failure.empty())
				{
					continue;
				}
				const State state = once(*chosen[i], iterations[i]);
				if (!state.failure().empty())
				{
					results[chosen[i]->name].failure = state.failure();
					continue;
				}
				times[i].push_back(state.elapsed() / static_cast<double>(iterations[i]));
				if (state.items() > 0 && state.elapsed() > 0)
				{
					rates[i].push_back(static_cast<double>(state.items()) / state.elapsed());
				}
				for (const auto& [name, value] : state.counters)
				{
					sums[i][name] += value;
				}
			}
		}

		const auto median = [](std::vector<double> values)
		{
			if (values.empty())
			{
				return 0.0;
			}
			std::sort(values.begin(), values.end());
			const std::size_t half = values.size() / 2;
			return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
		};
		std::printf("%-44s %12s %12s %12s %12s  %s\n", "benchmark", "median", "least", "greatest",
		            "iterations", "counters");
		for (std::size_t i = 0; i < chosen.size(); ++i)
		{
			auto& result = results[chosen[i]->name];
			if (!result.failure.empty())
			{
				std::printf("%-44s ERROR: %s\n", chosen[i]->name.c_str(), result.failure.c_str());
				continue;
			}
			result.median = median(times[i]);
			result.least = *std::min_element(times[i].begin(), times[i].end());
			result.greatest = *std::max_element(times[i].begin(), times[i].end());
			result.rate = median(rates[i]);
			for (const auto& [name, sum] : sums[i])
			{
				result.counters[name] = sum / static_cast<double>(times[i].size());
			}
			const double scale = chosen[i]->milliseconds ? 1e3 : 1e9;
			const char* unit = chosen[i]->milliseconds ? "ms" : "ns";
			std::printf("%-44s %9.2f %s %9.2f %s %9.2f %s %12lld ", chosen[i]->name.c_str(),
			            result.median * scale, unit, result.least * scale, unit, result.greatest * scale,
			            unit, static_cast<long long>(iterations[i]));
			if (result.rate > 0)
			{
				std::printf(" items_per_second=%.4g", result.rate);
			}
			for (const auto& [name, value] : result.counters)
			{
				std::printf(" %s=%g", name.c_str(), value);
			}
			std::printf("\n");
		}
		return results;
	}
} // namespace bench
