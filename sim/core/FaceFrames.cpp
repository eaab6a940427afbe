#include "FaceFrames.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "Actors.h"
#include "CrashGuard.h"
#include "FaceStress.h"
#include "HostItems.h"
#include "HostRecords.h"
#include "HostSettings.h"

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

// 25983 as the held switch gives it: another plug-in's hot-patch hook holds its entry, a short jump
// back to a 5-byte jump in the padding before it, which leads to that plug-in's detour (returning
// false, as the host's own update does here). A jump that ends the function within its first 5
// bytes leaves no room for a second hook's jump.
asm(R"(
	.text
	.p2align 4
sim_OtherPluginFaceUpdate:
	.byte 0x31, 0xC0                    # xor eax, eax
	.byte 0xC3                          # ret
	.p2align 4, 0xCC
	.byte 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC
	.byte 0xE9                          # the other plug-in's jmp to its detour
	.long sim_OtherPluginFaceUpdate - . - 4
	.globl sim_HeldFaceUpdate
	.def sim_HeldFaceUpdate; .scl 2; .type 32; .endef
sim_HeldFaceUpdate:
	.byte 0xEB, 0xF9                    # jmp short -7: to the jump above
	.byte 0x31, 0xC0                    # the host's own code behind it: xor eax, eax
	.byte 0xC3                          # ret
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

		// The defaults are an actor looking ahead with still brows and no speech. Heading and
		// pitch are read only while gaze is Toward.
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
			// The weights of those outputs outside 0 to 1 or not finite, and the first one seen.
			std::atomic<std::uint64_t> weightsOutOfRange = 0;
			std::mutex firstOutOfRangeLock;
			std::string firstOutOfRange;
		};

		World& TheWorld()
		{
			static World world;
			return world;
		}

		// Creates a default entry the first time an actor is asked for.
		ActorState& StateOf(const Actor& actor)
		{
			return TheWorld().actors[&actor];
		}

		// Searches by face record and adds nothing to the map. The result is null for a record
		// whose actor has no entry yet; Run makes the entry before it calls the update.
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
					// Heading is measured from straight ahead (y), pitch from the horizontal. At
					// time 0, x = 0, y = 2.5 and z = 0.15, so heading is 0 and pitch about 0.06
					// radians. Since y stays between 1.5 and 2.5, the target is never beside or
					// behind the watcher.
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

		// An index past the end is ignored, so a set with fewer weights is not overrun.
		void Set(WeightSet& set, std::size_t index, float value)
		{
			if (index < set.count)
			{
				set.weights[index] = value;
			}
		}

		// The columns must keep the order WriteTraceRow uses: sixteen fixed ones, then
		// expressions, modifiers and phonemes.
		void WriteTraceHeader(std::FILE* file)
		{
			std::fprintf(file,
			             "frame,time,actor,changed,holdEyesClosed,blinkState,blinkTimer,eyeHeading,eyePitch,"
			             "eyeTargetHeading,eyeTargetPitch,eyeOffsetTimer,eyeHeadingOffset,eyePitchOffset,"
			             "fTrackEyeXY,fTrackEyeZ");
			const auto columns = [file](const auto& names)
			{
				for (const char* name : names)
				{
					std::fprintf(file, ",%s", name);
				}
			};
			columns(kExpressionNames);
			columns(kModifierNames);
			columns(kPhonemeNames);
			std::fprintf(file, "\n");
		}

		void WriteTraceRow(std::FILE* file, const Actor& actor, const FaceAnimationState& face, bool changed)
		{
			const auto& world = TheWorld();
			// The eye-turn limits as the host's face code reads them this frame, in degrees: the
			// plug-in's values once it has written them, the host's own before.
			static const host::HostSettingRecord& headingLimit = host::HostSettingNamed("fTrackEyeXY");
			// The record is looked up once, but its value is read for each row, so a changed limit
			// shows in the next one.
			static const host::HostSettingRecord& pitchLimit = host::HostSettingNamed("fTrackEyeZ");
			std::fprintf(file, "%llu,%.4f,%s,%d,%d,%d,%.4f,%.5f,%.5f,%.5f,%.5f,%.4f,%.5f,%.5f,%.4f,%.4f",
			             static_cast<unsigned long long>(world.frame), world.time, actor.name().c_str(),
			             changed ? 1 : 0, face.holdEyesClosed, face.blinkState, face.blinkTimer,
			             face.eyeHeading, face.eyePitch, face.eyeTargetHeading, face.eyeTargetPitch,
			             face.eyeOffsetTimer, face.eyeHeadingOffset, face.eyePitchOffset, headingLimit.value,
			             pitchLimit.value);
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
		// Angles are stored in radians, as TargetAngles hands them on: 90 degrees becomes about
		// 1.571.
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

	// Returns how many updates answered true, over all actors and frames: two actors with faces
	// over ten frames give at most 20.
	std::uint64_t Run(std::uint32_t count, float dt)
	{
		auto& world = TheWorld();
		// Comes before the clock moves, so a GameCrash thrown here leaves time and frame number as
		// they were.
		crash::CheckHostFunction(25983, "the face update 25983");
		const auto update = reinterpret_cast<FaceUpdate>(host::FindItem(25983)->address);
		std::uint64_t changes = 0;
		for (std::uint32_t frame = 0; frame < count; ++frame)
		{
			// Moves once per frame, ahead of the actors, so they all see the same time.
			world.time += dt;
			++world.frame;
			for (Actor* actor : Actors())
			{
				FaceAnimationState* face = actor->GetFaceAnimationState();
				if (!face)
				{
					continue;
				}
				// Must precede the update, so that the record holds this frame's gaze when it
				// runs.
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
			// Flushed once per run, so the rows can be read from the file while the trace stays
			// open.
			std::fflush(world.trace);
		}
		return changes;
	}

	// Closes a running trace first, so an empty path just stops tracing, and a failed open leaves
	// no trace running.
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
		// Comes after NoteStep, so the step is noted even for a record that matches no actor.
		const auto* state = record ? StateOfRecord(record) : nullptr;
		if (!state || !state->brows)
		{
			return;
		}
		// The host raises the brows in a slow wave.
		const float wave =
		    0.3f * (0.5f + 0.5f * std::sin(2.0f * kPi * 0.5f * static_cast<float>(TheWorld().time)));
		// The wave runs from 0 to 0.3 and repeats every two seconds: 0.15 at time 0, 0.3 at 0.5 s,
		// 0 at 1.5 s.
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
		// Cleared before the talking test, so the last sound does not stay on the face when speech
		// stops.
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
		// At 0.5 s, t is 2.5: index 2 picks phoneme 5, and within 0.5 gives it full weight. Each
		// sound starts and ends near 0, so the change to the next is smooth, and the line repeats
		// every second.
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
		// The host takes in every output the update rewrote, and notes a weight no face can show.
		auto& world = TheWorld();
		const std::pair<WeightSet*, const char*> outputs[] = {
		    {&record->expressionOutput, "expressionOutput"},
		    {&record->modifierOutput, "modifierOutput"},
		    {&record->phonemeOutput, "phonemeOutput"},
		    {&record->passThroughOutput, "passThroughOutput"}};
		for (const auto& [set, name] : outputs)
		{
			if (set->applied != 0)
			{
				continue;
			}
			set->applied = 1;
			world.outputsTakenIn.fetch_add(1, std::memory_order_relaxed);
			for (std::uint32_t i = 0; i < set->count; ++i)
			{
				const float weight = set->weights[i];
				if (weight >= 0.0f && weight <= 1.0f)
				{
					continue;
				}
				if (world.weightsOutOfRange.fetch_add(1, std::memory_order_relaxed) == 0)
				{
					std::string actor = "a face";
					for (Actor* candidate : Actors())
					{
						if (candidate->GetFaceAnimationState() == record)
						{
							actor = candidate->name() + "'s";
						}
					}
					char value[64];
					std::snprintf(value, sizeof value, "%g", static_cast<double>(weight));
					const std::lock_guard guard(world.firstOutOfRangeLock);
					world.firstOutOfRange = actor + " " + name + "[" + std::to_string(i) + "] = " + value;
				}
			}
		}
		stress::CheckAtFinalStep(*record);
	}

	// The count is never reset, so the figure for one run is the difference between two readings.
	std::uint64_t OutputsTakenIn()
	{
		return TheWorld().outputsTakenIn.load();
	}

	std::string OutputsReport()
	{
		auto& world = TheWorld();
		std::string report = "outputs: " + std::to_string(world.outputsTakenIn.load()) +
		                     " taken in by the host's final step, ";
		const std::uint64_t outside = world.weightsOutOfRange.load();
		if (outside == 0)
		{
			return report + "every weight within 0 to 1";
		}
		const std::lock_guard guard(world.firstOutOfRangeLock);
		return report + std::to_string(outside) + " weights outside 0 to 1 or not finite, the first " +
		       world.firstOutOfRange;
	}
} // namespace sim::frames
