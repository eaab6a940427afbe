#include "FaceFrames.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "Actors.h"
#include "FaceStress.h"
#include "HostItems.h"
#include "HostRecords.h"

// 25983 as the unhookable switch gives it: jrcxz first, which has no 32-bit form to move into a
// trampoline. It returns false, as the host's own update does here.
asm(R"(
	.text
	.p2align 4
	.globl sim_UnhookableFaceUpdate
	.def sim_UnhookableFaceUpdate; .scl 2; .type 32; .endef
sim_UnhookableFaceUpdate:
	.byte 0xE3, 0x0A                    # jrcxz +12
	.byte 0x48, 0x89, 0xC8              # mov rax, rcx
	.byte 0x48, 0x31, 0xC0              # xor rax, rax
	.byte 0x90, 0x90, 0x90, 0x90        # nop
	.byte 0xC3                          # +12: ret
)");

namespace sim::frames
{
	namespace
	{
		constexpr float kPi = 3.14159265f;
		constexpr float kDegrees = kPi / 180.0f;

		enum class Gaze
		{
			Ahead,
			Toward,
			AtActor,
		};

		struct ActorState
		{
			Gaze gaze = Gaze::Ahead;
			float heading = 0.0f; // radians, for Toward
			float pitch = 0.0f;
			Actor* target = nullptr;
			bool brows = false;
			bool talking = false;
		};

		struct World
		{
			double time = 0.0;
			std::uint64_t frame = 0;
			std::map<const Actor*, ActorState> actors;
			std::FILE* trace = nullptr;
			// The final step runs on every thread that updates faces (stress).
			std::atomic<std::uint64_t> outputsTakenIn = 0;
		};

		World& TheWorld()
		{
			static World world;
			return world;
		}

		ActorState& StateOf(const Actor& actor)
		{
			return TheWorld().actors[&actor];
		}

		const ActorState* StateOfRecord(const FaceAnimationState* record)
		{
			for (auto& [actor, state] : TheWorld().actors)
			{
				if (const_cast<Actor*>(actor)->GetFaceAnimationState() == record)
				{
					return &state;
				}
			}
			return nullptr;
		}

		// Where an actor stands: the watched actor walks a circle two metres in front of the
		// watcher, a little above eye height.
		void TargetAngles(const ActorState& state, float& heading, float& pitch)
		{
			switch (state.gaze)
			{
				case Gaze::Ahead:
					heading = 0.0f;
					pitch = 0.0f;
					break;
				case Gaze::Toward:
					heading = state.heading;
					pitch = state.pitch;
					break;
				case Gaze::AtActor:
				{
					const float t = static_cast<float>(TheWorld().time);
					const float x = 1.5f * std::sin(0.8f * t);
					const float y = 2.0f + 0.5f * std::cos(0.8f * t);
					const float z = 0.15f + 0.1f * std::sin(1.7f * t);
					heading = std::atan2(x, y);
					pitch = std::atan2(z, std::sqrt(x * x + y * y));
					break;
				}
			}
		}

		using FaceUpdate = bool (*)(FaceAnimationState*, float);

		void Set(WeightSet& set, std::size_t index, float value)
		{
			if (index < set.count)
			{
				set.weights[index] = value;
			}
		}

		constexpr const char* kModifierNames[kModifierCount]{
		    "BlinkLeft",  "BlinkRight",  "BrowDownLeft", "BrowDownRight", "BrowInLeft", "BrowInRight",
		    "BrowUpLeft", "BrowUpRight", "LookDown",     "LookLeft",      "LookRight",  "LookUp",
		    "SquintLeft", "SquintRight", "HeadPitch",    "HeadRoll",      "HeadYaw"};

		void WriteTraceHeader(std::FILE* file)
		{
			std::fprintf(file, "frame,time,actor,changed,blinkState,blinkTimer,eyeHeading,eyePitch,"
			                   "eyeTargetHeading,eyeTargetPitch");
			for (std::size_t i = 0; i < kExpressionCount; ++i)
			{
				std::fprintf(file, ",expression%zu", i);
			}
			for (const char* name : kModifierNames)
			{
				std::fprintf(file, ",%s", name);
			}
			for (std::size_t i = 0; i < kPhonemeCount; ++i)
			{
				std::fprintf(file, ",phoneme%zu", i);
			}
			std::fprintf(file, "\n");
		}

		void WriteTraceRow(std::FILE* file, const Actor& actor, const FaceAnimationState& face, bool changed)
		{
			const auto& world = TheWorld();
			std::fprintf(file, "%llu,%.4f,%s,%d,%d,%.4f,%.5f,%.5f,%.5f,%.5f",
			             static_cast<unsigned long long>(world.frame), world.time, actor.name().c_str(),
			             changed ? 1 : 0, face.blinkState, face.blinkTimer, face.eyeHeading, face.eyePitch,
			             face.eyeTargetHeading, face.eyeTargetPitch);
			for (const WeightSet* set : {&face.expressionOutput, &face.modifierOutput, &face.phonemeOutput})
			{
				for (std::uint32_t i = 0; i < set->count; ++i)
				{
					std::fprintf(file, ",%.4f", set->weights[i]);
				}
			}
			std::fprintf(file, "\n");
		}
	} // namespace

	void LookAhead(Actor& actor)
	{
		StateOf(actor).gaze = Gaze::Ahead;
	}

	void LookAt(Actor& actor, Actor& target)
	{
		auto& state = StateOf(actor);
		state.gaze = Gaze::AtActor;
		state.target = &target;
	}

	void LookToward(Actor& actor, float headingDegrees, float pitchDegrees)
	{
		auto& state = StateOf(actor);
		state.gaze = Gaze::Toward;
		state.heading = headingDegrees * kDegrees;
		state.pitch = pitchDegrees * kDegrees;
	}

	void SetBrows(Actor& actor, bool on)
	{
		StateOf(actor).brows = on;
	}
	void SetTalking(Actor& actor, bool on)
	{
		StateOf(actor).talking = on;
	}

	double Now()
	{
		return TheWorld().time;
	}

	std::uint64_t Run(std::uint32_t count, float dt)
	{
		auto& world = TheWorld();
		const auto update = reinterpret_cast<FaceUpdate>(host::FindItem(25983)->address);
		std::uint64_t changes = 0;
		for (std::uint32_t frame = 0; frame < count; ++frame)
		{
			world.time += dt;
			++world.frame;
			for (Actor* actor : Actors())
			{
				FaceAnimationState* face = actor->GetFaceAnimationState();
				if (!face)
				{
					continue;
				}
				TargetAngles(StateOf(*actor), face->eyeTargetHeading, face->eyeTargetPitch);
				const bool changed = update(face, dt);
				changes += changed ? 1 : 0;
				if (world.trace)
				{
					WriteTraceRow(world.trace, *actor, *face, changed);
				}
			}
		}
		if (world.trace)
		{
			std::fflush(world.trace);
		}
		return changes;
	}

	bool Trace(const std::string& path)
	{
		auto& world = TheWorld();
		if (world.trace)
		{
			std::fclose(world.trace);
			world.trace = nullptr;
		}
		if (path.empty())
		{
			return true;
		}
		world.trace = std::fopen(path.c_str(), "wb");
		if (!world.trace)
		{
			return false;
		}
		WriteTraceHeader(world.trace);
		return true;
	}

	void ModifierStep(FaceAnimationState* record, float)
	{
		if (record != nullptr)
		{
			stress::NoteStep(*record);
		}
		const auto* state = record ? StateOfRecord(record) : nullptr;
		if (!state || !state->brows)
		{
			return;
		}
		// The host raises the brows in a slow wave.
		const float wave =
		    0.3f * (0.5f + 0.5f * std::sin(2.0f * kPi * 0.5f * static_cast<float>(TheWorld().time)));
		Set(record->modifierSource, 6, wave);
		Set(record->modifierSource, 7, wave);
	}

	void PhonemeStep(FaceAnimationState* record, float)
	{
		if (record != nullptr)
		{
			stress::StampAtPhonemeStep(*record);
		}
		const auto* state = record ? StateOfRecord(record) : nullptr;
		if (!state)
		{
			return;
		}
		for (std::uint32_t i = 0; i < record->phonemeSource.count; ++i)
		{
			record->phonemeSource.weights[i] = 0.0f;
		}
		if (!state->talking)
		{
			return;
		}
		// A lip-sync line: Aah, BMP, Eee, Oh, W, a fifth of a second each.
		constexpr std::array<std::size_t, 5> kLine{0, 2, 5, 11, 15};
		const double t = TheWorld().time / 0.2;
		const auto index = static_cast<std::size_t>(t) % kLine.size();
		const float within = static_cast<float>(t - std::floor(t));
		Set(record->phonemeSource, kLine[index], std::sin(kPi * within));
	}

	void FinalStep(FaceAnimationState* record)
	{
		if (!record)
		{
			return;
		}
		// The host takes in every output the update rewrote.
		for (WeightSet* set : {&record->expressionOutput, &record->modifierOutput, &record->phonemeOutput,
		                       &record->passThroughOutput})
		{
			if (set->applied == 0)
			{
				set->applied = 1;
				TheWorld().outputsTakenIn.fetch_add(1, std::memory_order_relaxed);
			}
		}
		stress::CheckAtFinalStep(*record);
	}

	std::uint64_t OutputsTakenIn()
	{
		return TheWorld().outputsTakenIn.load();
	}
} // namespace sim::frames

#include "Png.h"

namespace sim::frames
{
	std::string Plot(const std::string& csvPath, const std::string& pngPath, std::string_view actorName)
	{
		std::ifstream in(csvPath);
		if (!in)
		{
			return "cannot read " + csvPath;
		}
		std::string line;
		std::getline(in, line);
		std::vector<std::string> columns;
		{
			std::stringstream header(line);
			for (std::string column; std::getline(header, column, ',');)
			{
				columns.push_back(column);
			}
		}
		const auto find = [&](const char* name) -> int
		{
			for (std::size_t i = 0; i < columns.size(); ++i)
			{
				if (columns[i] == name)
				{
					return static_cast<int>(i);
				}
			}
			return -1;
		};
		const std::array<const char*, 5> curves{"BlinkLeft", "LookDown", "LookLeft", "LookRight", "LookUp"};
		const std::array<std::array<std::uint8_t, 3>, 5> colours{
		    {{0, 0, 0}, {200, 40, 40}, {40, 120, 220}, {40, 170, 60}, {220, 150, 0}}};
		const int timeColumn = find("time");
		const int actorColumn = find("actor");
		if (timeColumn < 0 || actorColumn < 0)
		{
			return csvPath + " is not a face trace";
		}

		std::vector<double> times;
		std::array<std::vector<float>, 5> values;
		while (std::getline(in, line))
		{
			std::vector<std::string> cells;
			std::stringstream row(line);
			for (std::string cell; std::getline(row, cell, ',');)
			{
				cells.push_back(cell);
			}
			if (cells.size() != columns.size() || cells[static_cast<std::size_t>(actorColumn)] != actorName)
			{
				continue;
			}
			times.push_back(std::stod(cells[static_cast<std::size_t>(timeColumn)]));
			for (std::size_t c = 0; c < curves.size(); ++c)
			{
				const int column = find(curves[c]);
				values[c].push_back(column < 0 ? 0.0f : std::stof(cells[static_cast<std::size_t>(column)]));
			}
		}
		if (times.size() < 2)
		{
			return "the trace holds fewer than two frames of " + std::string(actorName);
		}

		constexpr std::uint32_t kWidth = 900, kHeight = 360, kMargin = 20;
		std::vector<std::uint8_t> image(kWidth * kHeight * 3, 255);
		const auto pixel = [&](int x, int y, const std::array<std::uint8_t, 3>& colour)
		{
			if (x >= 0 && y >= 0 && x < static_cast<int>(kWidth) && y < static_cast<int>(kHeight))
			{
				std::copy(colour.begin(), colour.end(), image.begin() + (y * kWidth + x) * 3);
			}
		};
		const double start = times.front(), span = times.back() - times.front();
		const auto xOf = [&](double t)
		{ return static_cast<int>(kMargin + (t - start) / span * (kWidth - 2 * kMargin)); };
		const auto yOf = [&](float v)
		{ return static_cast<int>(kHeight - kMargin - v * (kHeight - 2 * kMargin)); };
		for (const float level : {0.0f, 0.5f, 1.0f})
		{
			for (int x = kMargin; x < static_cast<int>(kWidth - kMargin); ++x)
			{
				pixel(x, yOf(level), {210, 210, 210});
			}
		}
		for (std::size_t c = 0; c < curves.size(); ++c)
		{
			for (std::size_t i = 1; i < times.size(); ++i)
			{
				const int x0 = xOf(times[i - 1]), x1 = xOf(times[i]);
				const int y0 = yOf(values[c][i - 1]), y1 = yOf(values[c][i]);
				const int steps = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
				for (int s = 0; s <= steps; ++s)
				{
					const int x = x0 + (x1 - x0) * s / steps, y = y0 + (y1 - y0) * s / steps;
					pixel(x, y, colours[c]);
					pixel(x, y + 1, colours[c]);
				}
			}
		}
		return WritePng(pngPath, kWidth, kHeight, image) ? std::string() : "cannot write " + pngPath;
	}
} // namespace sim::frames
