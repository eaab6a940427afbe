// The actors and their face records, frames of the game, what the faces look at, and traces.

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Actors.h"
#include "CommandSupport.h"
#include "FaceFrames.h"
#include "FaceStress.h"
#include "HostItems.h"
#include "Output.h"

namespace sim::commands
{
	namespace
	{
		// Lines up the sets in columns: the name is padded to 21 characters and a count below 10
		// gets an extra space, so 7 and 16 end in the same column.
		void PrintWeightSet(const char* name, const WeightSet& set)
		{
			std::string line = "  " + std::string(name);
			// The larger of the two sizes is taken because resize to a plain 21 would cut a longer
			// name short.
			line.resize(std::max<std::size_t>(line.size(), 21), ' ');
			line += (set.count < 10 ? " " : "") + std::to_string(set.count) + " applied " +
			        std::to_string(set.applied) + ":";
			for (std::uint32_t i = 0; i < set.count; ++i)
			{
				line += " " + FormatFloat(set.weights[i]);
			}
			PrintLine("%s", line.c_str());
		}

		// Gives the holder's role relative to the calling thread instead of its ID, which differs
		// from run to run. An owner of 0 means that nobody holds the lock. It only reads the field
		// and takes no lock itself.
		const char* LockOwner(const RecursiveSpinLock& lock)
		{
			if (lock.owner == 0)
			{
				return "none";
			}
			return lock.owner == GetCurrentThreadId() ? "command thread" : "other thread";
		}

		void ListActors(SessionState&, std::string_view)
		{
			PrintLine("actors: %zu", Actors().size());
			for (Actor* actor : Actors())
			{
				std::string name = actor->name();
				// Pads short names to 8 characters and leaves longer ones whole.
				name.resize(std::max<std::size_t>(name.size(), 8), ' ');
				PrintLine("  %s form 0x%08X, %s%s%s", name.c_str(), actor->formId(),
				          actor->face() != nullptr ? "face record" : "no face record",
				          host::SelectedReference() == actor ? ", selected" : "",
				          actor->available() ? "" : ", unavailable");
			}
		}

		// One line per output set: its weights by name, those that show as 0.00 left out.
		void PrintWeightsByName(const FaceAnimationState& face)
		{
			// A generic lambda, so that each set can bring its own name table whatever that
			// table's type or length.
			const auto print = [](const char* kind, const WeightSet& set, const auto& names)
			{
				std::string line;
				for (std::uint32_t i = 0; i < set.count; ++i)
				{
					// Matches the rounding of the %.2f below: 0.004 would print as 0.00 and is
					// skipped, while 0.006 prints as 0.01. The absolute value keeps a clearly
					// negative weight such as -0.30 in the list.
					if (std::fabs(set.weights[i]) < 0.005f)
					{
						continue;
					}
					char value[32];
					std::snprintf(value, sizeof value, " %.2f", set.weights[i]);
					line += line.empty() ? " " : ", ";
					// A weight past the end of the name table is still shown, by its kind and
					// index, such as "modifiers20".
					line +=
					    (i < names.size() ? std::string(names[i]) : std::string(kind) + std::to_string(i)) +
					    value;
				}
				PrintLine("  %s:%s", kind, line.empty() ? " none" : line.c_str());
			};
			print("expressions", face.expressionOutput, frames::kExpressionNames);
			print("modifiers", face.modifierOutput, frames::kModifierNames);
			print("phonemes", face.phonemeOutput, frames::kPhonemeNames);
		}

		// Prints the whole record, or with the option weights just the three output sets by name.
		// The option is checked before the actor is looked up, so a wrong option is reported
		// first.
		void Face(SessionState&, std::string_view args)
		{
			const auto [name, option] = FirstWord(args);
			const bool byName = Lower(option) == "weights";
			if (!option.empty() && !byName)
			{
				throw CommandError("takes NAME or NAME weights, not \"" + std::string(option) + "\"");
			}
			Actor& actor = ActorNamed(name);
			const FaceAnimationState* face = actor.GetFaceAnimationState();
			// A missing record is a plain answer here, whereas FaceSet treats it as an error
			// because it has nothing to change.
			if (face == nullptr)
			{
				PrintLine("face %s: no face record", actor.name().c_str());
				return;
			}
			if (byName)
			{
				PrintLine("face %s, non-zero outputs:", actor.name().c_str());
				PrintWeightsByName(*face);
				return;
			}
			PrintLine("face %s:", actor.name().c_str());
			// The table pairs each set's name with a pointer to its member, so a set added to
			// kWeightSetSlots is printed without a change here.
			for (const WeightSetSlot& slot : kWeightSetSlots)
			{
				PrintWeightSet(slot.name, face->*slot.member);
			}
			PrintLine("  blink: state %d, timer %s", face->blinkState, FormatFloat(face->blinkTimer).c_str());
			PrintLine("  eyes: heading %s, pitch %s, target heading %s, target pitch %s",
			          FormatFloat(face->eyeHeading).c_str(), FormatFloat(face->eyePitch).c_str(),
			          FormatFloat(face->eyeTargetHeading).c_str(), FormatFloat(face->eyeTargetPitch).c_str());
			PrintLine("  eye offsets: timer %s, heading %s, pitch %s",
			          FormatFloat(face->eyeOffsetTimer).c_str(), FormatFloat(face->eyeHeadingOffset).c_str(),
			          FormatFloat(face->eyePitchOffset).c_str());
			PrintLine("  flags: changed %u, holdEyesClosed %u, forceChanged %u", face->changed,
			          face->holdEyesClosed, face->forceChanged);
			PrintLine("  lock: owner %s, count %u", LockOwner(face->lock), face->lock.lockCount);
			// The last reset's value and flags are printed only once there has been a reset to
			// take them from.
			if (face->resetCount == 0)
			{
				PrintLine("  resets: 0, without lock 0");
			}
			else
			{
				PrintLine("  resets: %u, without lock %u, last (%s, %u, %u, %u, %u)", face->resetCount,
				          face->resetsWithoutLock, FormatFloat(face->lastResetValue).c_str(),
				          face->lastResetFlags[0], face->lastResetFlags[1], face->lastResetFlags[2],
				          face->lastResetFlags[3]);
			}
			// The cast makes the argument match %llX whatever integer type the field has.
			PrintLine("  advance: context 0x%016llX, calls %u, wrong context %u",
			          static_cast<unsigned long long>(face->advanceContext), face->advanceCalls,
			          face->advanceWrongContext);
		}

		void Frames(SessionState&, std::string_view args)
		{
			const auto [countText, dtText] = FirstWord(args);
			const auto count = ParseUnsigned(countText, "the number of frames");
			// Used when no DT is given; 60 such frames advance about one second.
			float dt = 1.0f / 60.0f;
			if (!dtText.empty())
			{
				// strtof needs a terminated string, which a string_view does not promise, hence
				// the copy.
				const std::string text(dtText);
				char* end = nullptr;
				dt = std::strtof(text.c_str(), &end);
				// The end pointer must reach the end of the text, so "0.1x" is refused. Writing
				// the lower bound as !(dt > 0) also refuses NaN, for which every ordering
				// comparison is false; infinity fails the upper bound.
				if (end != text.c_str() + text.size() || !(dt > 0.0f) || dt > 10.0f)
				{
					throw CommandError("DT must be seconds above 0 and at most 10, not \"" + text + "\"");
				}
			}
			// Checked on the 64-bit value, before the cast to 32 bits below could cut a huge
			// number down to a small one.
			if (count > 1000000)
			{
				throw CommandError("at most 1000000 frames at a time");
			}
			const auto changes = frames::Run(static_cast<std::uint32_t>(count), dt);
			PrintLine("frames: %llu of %s s, now at %.4f s; %llu updates reported a change",
			          static_cast<unsigned long long>(count), FormatFloat(dt).c_str(), frames::Now(),
			          static_cast<unsigned long long>(changes));
		}

		void Outputs(SessionState&, std::string_view args)
		{
			if (!args.empty())
			{
				throw CommandError("takes nothing");
			}
			// The report goes in as an argument and not as the format, so a percent sign in it
			// prints as it is.
			PrintLine("%s", frames::OutputsReport().c_str());
		}

		void Stress(SessionState&, std::string_view args)
		{
			const auto [threadsText, framesText] = FirstWord(args);
			const auto threads = ParseUnsigned(threadsText, "the number of threads");
			const auto count = ParseUnsigned(framesText, "the number of frames");
			// Both ranges are checked before the casts to 32 bits, and 0 is refused for each.
			if (threads < 1 || threads > 16)
			{
				throw CommandError("takes 1 to 16 frame threads");
			}
			if (count < 1 || count > 100000)
			{
				throw CommandError("takes 1 to 100000 frames");
			}
			bool ok = true;
			for (const std::string& line :
			     stress::Run(static_cast<std::uint32_t>(threads), static_cast<std::uint32_t>(count)))
			{
				// A check reports its failure through the end of its line, so the wording ":
				// failed" is part of the contract with stress::Run. Once ok is false it stays
				// false, and the remaining lines are still printed before the command fails.
				ok = ok && !line.ends_with(": failed");
				PrintLine("%s", line.c_str());
			}
			if (!ok)
			{
				throw CommandError("a check of the threaded run failed");
			}
		}

		// Peels the arguments off word by word: "Lydia toward 10 -5" gives the name Lydia, the
		// mode toward and the rest "10 -5", which is then split into heading and pitch.
		void Look(SessionState&, std::string_view args)
		{
			const auto [name, rest] = FirstWord(args);
			Actor& actor = ActorNamed(name);
			const auto [how, what] = FirstWord(rest);
			const std::string mode = Lower(how);
			// With text after ahead this test fails, and the command ends in the usage error at
			// the bottom.
			if (mode == "ahead" && what.empty())
			{
				frames::LookAhead(actor);
				PrintLine("look: %s looks straight ahead", actor.name().c_str());
			}
			else if (mode == "at")
			{
				Actor& other = ActorNamed(what);
				frames::LookAt(actor, other);
				PrintLine("look: %s follows %s walking about the room", actor.name().c_str(),
				          other.name().c_str());
			}
			else if (mode == "toward")
			{
				const auto [headingText, pitchText] = FirstWord(what);
				const std::string heading(headingText), pitch(pitchText);
				char* headingEnd = nullptr;
				char* pitchEnd = nullptr;
				const float h = std::strtof(heading.c_str(), &headingEnd);
				const float p = std::strtof(pitch.c_str(), &pitchEnd);
				// Empty texts need their own test: strtof on "" stops at the terminator and
				// returns 0, which would pass as a valid angle. The isfinite tests catch "nan" and
				// "inf", which strtof reads to the end without complaint.
				if (heading.empty() || pitch.empty() || *headingEnd || *pitchEnd || !std::isfinite(h) ||
				    !std::isfinite(p))
				{
					throw CommandError("toward takes a heading and a pitch in degrees");
				}
				frames::LookToward(actor, h, p);
				PrintLine("look: %s looks toward heading %s, pitch %s degrees", actor.name().c_str(),
				          FormatFloat(h).c_str(), FormatFloat(p).c_str());
			}
			else
			{
				throw CommandError("takes NAME ahead, NAME at OTHER or NAME toward HEADING PITCH");
			}
		}

		// Hold and force write the record's flags directly, while brows and talk go through the
		// frames module. The actor, the switch and the record are handled before the field's name
		// is checked, so a wrong name changes nothing.
		void FaceSet(SessionState&, std::string_view args)
		{
			const auto [name, rest] = FirstWord(args);
			Actor& actor = ActorNamed(name);
			const auto [what, state] = FirstWord(rest);
			const bool on = ParseOnOff(state);
			FaceAnimationState* face = actor.GetFaceAnimationState();
			// Asked of all four fields, including brows and talk, which do not touch the record
			// here.
			if (face == nullptr)
			{
				throw CommandError(actor.name() + " has no face record");
			}
			const std::string field = Lower(what);
			if (field == "hold")
			{
				face->holdEyesClosed = on ? 1 : 0;
			}
			else if (field == "force")
			{
				face->forceChanged = on ? 1 : 0;
			}
			else if (field == "brows")
			{
				frames::SetBrows(actor, on);
			}
			else if (field == "talk")
			{
				frames::SetTalking(actor, on);
			}
			else
			{
				throw CommandError("takes hold, force, brows or talk, not \"" + std::string(what) + "\"");
			}
			PrintLine("faceset: %s %s %s", actor.name().c_str(), field.c_str(), on ? "on" : "off");
		}

		void Trace(SessionState& session, std::string_view args)
		{
			// Tested ahead of the file case, so the bare word off, in any letter case, cannot name
			// a trace file.
			if (Lower(args) == "off")
			{
				// An empty path ends the trace.
				frames::Trace({});
				PrintLine("trace: off");
				return;
			}
			if (args.empty())
			{
				throw CommandError("takes a file or off");
			}
			// Joining with an absolute path yields that path alone, so both relative and absolute
			// names work.
			const auto path = session.startFolder / std::filesystem::path(std::string(args));
			if (!frames::Trace(path.string()))
			{
				throw CommandError("cannot write " + path.string());
			}
			// Repeats the path as typed, not the joined one.
			PrintLine("trace: every frame to %s", std::string(args).c_str());
		}

		// Each row holds the name, the usage, the help text and the function to run. The usage
		// strings and the checks in the functions state the same rules, so change them together.
		constexpr Command kCommands[] = {
		    {"actors", "actors", "list the actors", &ListActors},
		    {"face", "face NAME [weights]",
		     "print the actor's face record, or with weights its output weights by name (those above 0.00)",
		     &Face},
		    {"frames", "frames N [DT]",
		     "run N frames of DT seconds (default 1/60): every face's update (25983) by its address, then "
		     "the "
		     "host takes in the outputs; prints how many updates reported a change",
		     &Frames},
		    {"outputs", "outputs",
		     "how many outputs the host's final step (25963) took in, and how many of their weights lay "
		     "outside 0 to 1 or were not finite, naming the first",
		     &Outputs},
		    {"stress", "stress THREADS FRAMES",
		     "THREADS threads run FRAMES frames each (every face updated by one of them, Lydia by all) while "
		     "2 console threads run mfg lines and 2 script threads the Ellowyn natives on the same faces, "
		     "quietly; prints the counts and checks that every lock is free and no weight set was torn",
		     &Stress},
		    {"look", "look NAME ahead|at OTHER|toward HEADING PITCH",
		     "what NAME's eyes follow: straight ahead, OTHER walking about the room, or fixed angles in "
		     "degrees",
		     &Look},
		    {"faceset", "faceset NAME hold|force|brows|talk on|off",
		     "the host's holdEyesClosed or forceChanged flag, or its brow animation or lip-sync line for "
		     "NAME",
		     &FaceSet},
		    {"trace", "trace FILE|off",
		     "write every face's outputs, blink and eye state and eye-turn limits per frame to the CSV file "
		     "FILE",
		     &Trace},
		};
	} // namespace

	CommandGroup FaceCommands()
	{
		// The group holds a span over kCommands and not a copy; the table has static storage, so
		// the span stays valid after the return.
		return {"Faces and frames", kCommands};
	}
} // namespace sim::commands
