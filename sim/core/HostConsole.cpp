/*
 * Takes a console line to the face command handler, and holds the host's own handler for that
 * command. RunLine compiles the text and settles the target, then CallHandler calls whatever
 * stands at the address of 22542. RunHostFaceCommand parses the parameters again from the compiled
 * data, changes the face under its record's lock, and counts in shared counters how its caller
 * behaved.
 */
#include "HostConsole.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>

#include "Actors.h"
#include "ConsoleLine.h"
#include "CrashGuard.h"
#include "HostItems.h"
#include "Output.h"

namespace sim::console
{
	namespace
	{
		// Handler calls on several threads may raise these at once, hence the atomic_ref at each
		// increment. Checks hands out a live reference, so a caller measures a run by the
		// difference between two readings.
		HostHandlerChecks g_checks;

		// What the host's own code prints: through the console print, and only while there is a
		// console, so that the print's count of calls with another object stays the plug-in's.
		[[gnu::format(gnu_printf, 1, 2)]] void Say(const char* format, ...)
		{
			// Read once, so that the null test and the print use the same pointer even if the
			// global changes in between.
			host::ConsoleObject* console = host::g_consoleObject;
			if (console == nullptr)
			{
				return;
			}
			va_list args;
			va_start(args, format);
			host::ConsolePrint(console, format, args);
			va_end(args);
		}

		// Looks at every actor's face, not just the command's target, because a caller may hold
		// the lock of another one.
		bool AnyFaceLockHeldByThisThread()
		{
			return std::ranges::any_of(Actors(),
			                           [](Actor* actor)
			                           {
				                           const FaceAnimationState* face = actor->GetFaceAnimationState();
				                           return face != nullptr && face->lock.HeldByCurrentThread();
			                           });
		}

		std::string Lower(const char* text)
		{
			std::string result(text);
			// The unsigned char parameter matters: std::tolower is undefined for the negative
			// values a plain char can hold.
			std::ranges::transform(result, result.begin(),
			                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
			return result;
		}

		// expression, modifier and phoneme: VALUE percent into the override set's weight INDEX.
		bool SetOverride(Actor& actor, FaceAnimationState& face, WeightSet FaceAnimationState::*member,
		                 const char* what, std::int32_t index, std::int32_t value, const char* by)
		{
			WeightSet& set = face.*member;
			// Signed, so that an empty set gives -1 and the range test below then refuses each
			// index from 0 up.
			const std::int32_t last = static_cast<std::int32_t>(set.count) - 1;
			// RunHostFaceCommand starts the index at -1, so that value is read as no index given.
			if (index == -1)
			{
				Say("mfg: %s needs an INDEX (0 to %d) and a VALUE", what, last);
				return false;
			}
			if (index < 0 || index > last)
			{
				Say("mfg: %s index %d is out of range (0 to %d)", what, index, last);
				return false;
			}
			// 50 becomes 0.5, while 250 is held to 1 and -20 to 0; the message below shows both
			// the value as given and the weight stored.
			const float weight = std::clamp(static_cast<float>(value) / 100.0f, 0.0f, 1.0f);
			{
				// The weight and the cleared applied change in one hold, so a thread that takes
				// the lock sees both or neither. The block ends before the print, which therefore
				// runs without this hold.
				RecordLock hold(face.lock);
				set.weights[index] = weight;
				set.applied = 0;
			}
			Say("mfg: %s %s %d set to %d (weight %s)%s", actor.name().c_str(), what, index, value,
			    FormatFloat(weight).c_str(), by);
			return true;
		}
	} // namespace

	const HostHandlerChecks& Checks()
	{
		return g_checks;
	}

	void SetConsoleObject(bool present)
	{
		host::g_consoleObject = present ? &host::g_consoleObjectStorage : nullptr;
	}

	bool ParseWithHostParser(const void* parameters, const char* commandData, std::uint32_t* cursor,
	                         va_list outputs)
	{
		return parameters != nullptr &&
		       ParseParameters(*static_cast<const ParameterList*>(parameters), commandData, cursor, outputs);
	}

	// The return value is true even when the command fails; success is told only through result,
	// as 1 or 0.
	bool RunHostFaceCommand(const void* parameters, const char* commandData, Actor* target,
	                        void* containingObject, void* script, void* locals, double* result,
	                        std::uint32_t* cursor)
	{
		std::atomic_ref(g_checks.runs).fetch_add(1, std::memory_order_relaxed);
		// Tested before this handler takes a lock itself, so a hold found here is the caller's.
		if (AnyFaceLockHeldByThisThread())
		{
			std::atomic_ref(g_checks.lockHeldByCaller).fetch_add(1, std::memory_order_relaxed);
		}
		// A caller that has parsed the line first must set the cursor back to the start of the
		// parameters before handing it on. A mismatch is only counted, and parsing still goes
		// ahead.
		if (cursor == nullptr || *cursor != kParametersOffset)
		{
			std::atomic_ref(g_checks.cursorNotPutBack).fetch_add(1, std::memory_order_relaxed);
		}

		bool done = false;
		char word[kStringBufferSize] = {};
		// Defaults for parameters the parser does not fill in: SetOverride refuses an index of -1,
		// but a value of 0 is a valid weight of 0.
		std::int32_t index = -1;
		std::int32_t value = 0;
		if (!host::ParseCommandParameters(parameters, commandData, cursor, target, containingObject, script,
		                                  locals, word, &index, &value))
		{
			Say("mfg: usage: mfg WORD [INDEX] [VALUE]");
		}
		else if (target == nullptr)
		{
			Say("mfg: no target; select a reference or name one, as in NAME.mfg WORD");
		}
		else if (FaceAnimationState* face = target->GetFaceAnimationState(); face == nullptr)
		{
			Say("mfg: %s has no face record", target->name().c_str());
		}
		else
		{
			// Sub-commands match in any letter case; the message for an unknown one repeats the
			// word as typed.
			const std::string sub = Lower(word);
			constexpr const char* kByHost = " by the host's own handler";
			if (sub == "expression")
			{
				done = SetOverride(*target, *face, &FaceAnimationState::expressionOverride, "expression",
				                   index, value, "");
			}
			else if (sub == "modifier")
			{
				done = SetOverride(*target, *face, &FaceAnimationState::modifierOverride, "modifier", index,
				                   value, kByHost);
			}
			else if (sub == "phoneme")
			{
				done = SetOverride(*target, *face, &FaceAnimationState::phonemeOverride, "phoneme", index,
				                   value, kByHost);
			}
			else if (sub == "reset")
			{
				{
					// ResetFace runs inside the hold, and the block releases it before the message
					// is printed.
					RecordLock hold(face->lock);
					host::ResetFace(face, 0.0f, true, true, true, false);
				}
				Say("mfg: %s's face reset%s", target->name().c_str(), kByHost);
				done = true;
			}
			else
			{
				Say("mfg: unknown sub-command \"%s\" (the host knows expression, modifier, phoneme and "
				    "reset)",
				    word);
			}
		}
		if (result != nullptr)
		{
			*result = done ? 1.0 : 0.0;
		}
		return true;
	}

	void RunLine(std::string_view line)
	{
		// A string_view need not end in a null character, so the length is passed along.
		PrintLine("console> %.*s", static_cast<int>(line.size()), line.data());
		const CompiledLine compiled = CompileLine(line);
		if (!compiled.ok())
		{
			Say("%s", compiled.error.c_str());
			return;
		}
		// The game hands the handler the selected reference unless the line names one, and null when
		// nothing is selected: what the handler does then is its own choice.
		Actor* target = host::SelectedReference();
		// A name in the line wins over the selection, and one that is not found ends the command
		// instead of falling back to the selected reference.
		if (!compiled.target.empty())
		{
			target = FindActor(compiled.target);
			if (target == nullptr)
			{
				Say("Reference \"%s\" not found.", compiled.target.c_str());
				return;
			}
		}
		CallHandler(compiled, target);
	}

	double CallHandler(const CompiledLine& compiled, Actor* target)
	{
		// Through the address the ID database gives, as the game's console calls it: a hook on the
		// handler catches the call.
		using Handler =
		    bool (*)(const void*, const char*, Actor*, void*, void*, void*, double*, std::uint32_t*);
		crash::CheckHostFunction(22542, "the face console command handler 22542");
		// volatile makes the compiler load the pointer and call through it, rather than bind the
		// call to a known function.
		Handler volatile handler = reinterpret_cast<Handler>(host::FindItem(22542)->address);
		double result = 0.0;
		// Local to the call, so threads calling at once do not share a cursor; it starts at the
		// offset that RunHostFaceCommand checks for.
		std::uint32_t cursor = kParametersOffset;
		handler(&kFaceCommandParameters, compiled.data.data(), target, nullptr, nullptr, nullptr, &result,
		        &cursor);
		// Stays 0 if the handler writes no result.
		return result;
	}
} // namespace sim::console
