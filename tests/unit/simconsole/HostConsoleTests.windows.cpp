// The host's side of the console in the simulator, through the real addresses of its items: the
// variadic parameter parser (21425), the host's own face command handler (22542), the console
// object (515064), and console lines as the `console` command runs them.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Actors.h"
#include "ConsoleLine.h"
#include "HostConsole.h"
#include "HostItems.h"
#include "commands/Session.h"

namespace
{
	using namespace sim::console;

	// Looks the item up by number and casts its address to the signature the caller names. The
	// cast checks nothing, so Function must match the item exactly, and id must be one that
	// FindItem knows because the result is dereferenced at once.
	template <typename Function> Function HostFunction(std::uint64_t id)
	{
		return reinterpret_cast<Function>(sim::host::FindItem(id)->address);
	}

	// As the plug-in calls them.
	using Parser = bool (*)(const void*, const char*, std::uint32_t*, sim::Actor*, void*, void*, void*, ...);
	using Handler = bool (*)(const void*, const char*, sim::Actor*, void*, void*, void*, double*,
	                         std::uint32_t*);

	// Lets the expected strings use a plain "\n" whatever line endings the captured output holds.
	std::string WithoutCarriageReturns(std::string text)
	{
		std::erase(text, '\r');
		return text;
	}

	// A reference cannot say "not found", so the name must be an actor of the simulator. ASSERT_NE
	// is no option here: it returns without a value, which a function returning a reference cannot
	// do.
	sim::Actor& Named(const char* name)
	{
		sim::Actor* actor = sim::FindActor(name);
		EXPECT_NE(actor, nullptr) << name;
		return *actor;
	}

	// Only for actors that have a face record. Mudcrab, for one, has none, and the tests pass it
	// to the handler as an actor instead.
	sim::FaceAnimationState& FaceOf(const char* name)
	{
		return *Named(name).GetFaceAnimationState();
	}

	// Every test starts with Lydia selected, the console object set and the faces free and zero.
	class HostConsole : public testing::Test
	{
	protected:
		void SetUp() override
		{
			SetConsoleObject(true);
			sim::host::SelectReference(&Named("Lydia"));
			for (sim::Actor* actor : sim::Actors())
			{
				// An actor may have no face record, so the null case is skipped here.
				if (sim::FaceAnimationState* face = actor->GetFaceAnimationState())
				{
					// A zero owner and a zero count are the free state that the tests compare
					// against.
					face->lock = {};
					sim::host::ResetFace(face, 0.0f, true, true, true, false);
				}
			}
		}

		void TearDown() override
		{
			// A test may have switched the object off; later code must not inherit a null console.
			SetConsoleObject(true);
			sim::host::SelectReference(nullptr);
		}

		// Gives everything the line printed, the echoed "console> " line included, so a caller has
		// to expect the echo before the reply.
		static std::string Run(const std::string& line)
		{
			testing::internal::CaptureStdout();
			RunLine(line);
			return WithoutCarriageReturns(testing::internal::GetCapturedStdout());
		}

		// Calls the handler through its address as the console does; gives the result slot.
		static double Handle(const std::string& line, sim::Actor* target,
		                     std::uint32_t cursor = kParametersOffset)
		{
			const CompiledLine compiled = CompileLine(line);
			EXPECT_TRUE(compiled.ok()) << compiled.error;
			// Neither 0.0 nor 1.0, so a handler that never writes its result slot cannot pass for
			// one that answered.
			double result = -1.0;
			// The reply is captured only to keep it out of the test output; its text is checked
			// through Run instead.
			testing::internal::CaptureStdout();
			// The handler must return true even when the sub-command fails; failure shows only as
			// 0.0 in the result slot. The cursor is this function's own copy, so the caller's
			// value stays as it was.
			EXPECT_TRUE(HostFunction<Handler>(22542)(&kFaceCommandParameters, compiled.data.data(), target,
			                                         nullptr, nullptr, nullptr, &result, &cursor));
			testing::internal::GetCapturedStdout();
			return result;
		}
	};
} // namespace

TEST_F(HostConsole, ParserTakesThePluginsVariadicOutputsThroughItsAddress)
{
	const CompiledLine compiled = CompileLine("mfg modifier 3 50");
	ASSERT_TRUE(compiled.ok());
	char word[kStringBufferSize] = {};
	std::int32_t index = -1;
	std::int32_t value = 0;
	std::uint32_t cursor = kParametersOffset;
	// The count runs on across tests in the same process, so only the difference means something.
	const std::uint32_t callsBefore = sim::host::CallCount(21425);

	const auto parse = HostFunction<Parser>(21425);
	ASSERT_TRUE(parse(&kFaceCommandParameters, compiled.data.data(), &cursor, &Named("Lydia"), nullptr,
	                  nullptr, nullptr, word, &index, &value));
	EXPECT_STREQ(word, "modifier");
	EXPECT_EQ(index, 3);
	EXPECT_EQ(value, 50);
	// A successful parse moves the cursor from the start of the parameters to the end of the
	// compiled data.
	EXPECT_EQ(cursor, compiled.data.size());
	EXPECT_EQ(sim::host::CallCount(21425), callsBefore + 1);

	const CompiledLine bad = CompileLine("mfg modifier three");
	// The successful parse left the cursor at the end of its data, so it must be put back before
	// another line is parsed.
	cursor = kParametersOffset;
	EXPECT_FALSE(parse(&kFaceCommandParameters, bad.data.data(), &cursor, nullptr, nullptr, nullptr, nullptr,
	                   word, &index, &value));
	EXPECT_FALSE(parse(nullptr, compiled.data.data(), &cursor, nullptr, nullptr, nullptr, nullptr, word,
	                   &index, &value))
	    << "no parameter description";
}

TEST_F(HostConsole, LinesGetTheHostsRepliesThroughTheConsolePrint)
{
	// Values are hundredths of a weight, held between 0 and 1: 50 gives 0.5000, 150 gives 1.0000
	// and -20 gives 0.0000. A name before the dot wins over the selected reference, and the case
	// of the command and its words does not matter.
	const struct
	{
		const char* line;
		const char* selected; // null: no selected reference
		const char* replies;
	} cases[] = {
	    {"mfg expression 3 50", "Lydia", "console: mfg: Lydia expression 3 set to 50 (weight 0.5000)\n"},
	    {"Faendal.MFG Modifier 2 150", "Lydia",
	     "console: mfg: Faendal modifier 2 set to 150 (weight 1.0000) by the host's own handler\n"},
	    {"mfg phoneme 15 -20", "Lydia",
	     "console: mfg: Lydia phoneme 15 set to -20 (weight 0.0000) by the host's own handler\n"},
	    {"mfg expression 17 5", "Lydia", "console: mfg: expression index 17 is out of range (0 to 16)\n"},
	    {"mfg phoneme 16", "Lydia", "console: mfg: phoneme index 16 is out of range (0 to 15)\n"},
	    {"mfg expression", "Lydia", "console: mfg: expression needs an INDEX (0 to 16) and a VALUE\n"},
	    {"mfg reset", "Lydia", "console: mfg: Lydia's face reset by the host's own handler\n"},
	    {"mfg info", "Lydia",
	     "console: mfg: unknown sub-command \"info\" (the host knows expression, modifier, phoneme and "
	     "reset)\n"},
	    {"Mudcrab.mfg reset", "Lydia", "console: mfg: Mudcrab has no face record\n"},
	    {"mfg reset", nullptr,
	     "console: mfg: no target; select a reference or name one, as in NAME.mfg WORD\n"},
	    {"mfg 1 2 3 4", "Lydia", "console: mfg: usage: mfg WORD [INDEX] [VALUE]\n"},
	    {"mfg modifier x", "Lydia", "console: mfg: usage: mfg WORD [INDEX] [VALUE]\n"},
	    {"xyz 1", "Lydia", "console: Script command \"xyz\" not found.\n"},
	    {"Nobody.mfg info", "Lydia", "console: Reference \"Nobody\" not found.\n"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.line);
		// Set again for each row, because one row runs with nothing selected and the next needs
		// Lydia back.
		sim::host::SelectReference(c.selected == nullptr ? nullptr : &Named(c.selected));
		EXPECT_EQ(Run(c.line), std::string("console> ") + c.line + "\n" + c.replies);
	}
}

TEST_F(HostConsole, SubCommandsChangeTheTargetsOverridesAndSayWhetherTheyDidSomething)
{
	sim::FaceAnimationState& lydia = FaceOf("Lydia");
	EXPECT_EQ(Handle("mfg expression 3 50", &Named("Lydia")), 1.0);
	EXPECT_FLOAT_EQ(lydia.expressionOverride.weights[3], 0.5f);
	// Storing a weight leaves applied at 0.
	EXPECT_EQ(lydia.expressionOverride.applied, 0);
	// 250 would be a weight of 2.5 and is held at 1.0.
	EXPECT_EQ(Handle("mfg modifier 16 250", &Named("Lydia")), 1.0);
	EXPECT_FLOAT_EQ(lydia.modifierOverride.weights[16], 1.0f);
	EXPECT_EQ(Handle("mfg phoneme 0 33", &Named("Lydia")), 1.0);
	EXPECT_FLOAT_EQ(lydia.phonemeOverride.weights[0], 0.33f);
	EXPECT_FLOAT_EQ(FaceOf("Faendal").expressionOverride.weights[3], 0.0f) << "only the target changes";

	// SetUp resets the faces too, so these counters are compared with their values just before the
	// command.
	const std::uint32_t resets = lydia.resetCount;
	const std::uint32_t withoutLock = lydia.resetsWithoutLock;
	EXPECT_EQ(Handle("mfg reset", &Named("Lydia")), 1.0);
	EXPECT_EQ(lydia.resetCount, resets + 1);
	EXPECT_EQ(lydia.resetsWithoutLock, withoutLock) << "the host holds the record's lock for its own reset";
	EXPECT_FLOAT_EQ(lydia.expressionOverride.weights[3], 0.0f);
	// The lock the handler took for the reset must be given back in full, both count and owner.
	EXPECT_EQ(lydia.lock.lockCount, 0u);
	EXPECT_EQ(lydia.lock.owner, 0u);

	// Four ways to do nothing: an unknown word, an index out of range, a target without a face
	// record and no target at all.
	EXPECT_EQ(Handle("mfg info", &Named("Lydia")), 0.0);
	EXPECT_EQ(Handle("mfg expression 99 1", &Named("Lydia")), 0.0);
	EXPECT_EQ(Handle("mfg reset", &Named("Mudcrab")), 0.0);
	EXPECT_EQ(Handle("mfg reset", nullptr), 0.0);
}

TEST_F(HostConsole, HandlerCountsALockHeldByItsCallerAndACursorNotPutBack)
{
	// A copy, so the runs below do not move the values they are compared with.
	const HostHandlerChecks before = Checks();
	Handle("mfg info", &Named("Lydia"));
	EXPECT_EQ(Checks().runs, before.runs + 1);
	EXPECT_EQ(Checks().lockHeldByCaller, before.lockHeldByCaller);
	EXPECT_EQ(Checks().cursorNotPutBack, before.cursorNotPutBack);

	// Any actor's face counts, and only a lock of the calling thread.
	FaceOf("Ysolda").lock = {GetCurrentThreadId(), 2};
	// Lydia is the target while Ysolda's face is locked, and a lock two deep adds one to the
	// count, not two.
	Handle("mfg info", &Named("Lydia"));
	EXPECT_EQ(Checks().lockHeldByCaller, before.lockHeldByCaller + 1);
	// An owner other than this thread's id, so the count stays where the previous run left it.
	FaceOf("Ysolda").lock = {GetCurrentThreadId() + 1, 1};
	Handle("mfg info", &Named("Lydia"));
	EXPECT_EQ(Checks().lockHeldByCaller, before.lockHeldByCaller + 1);
	// Freed by hand, since no guard took it; otherwise the next run would be counted as well.
	FaceOf("Ysolda").lock = {};

	// A plug-in that parsed the line itself and left the cursor at the end: the host cannot parse it.
	const CompiledLine compiled = CompileLine("mfg expression 3 50");
	// With the cursor at the end there are no parameters left to read, so the result is 0.0 and
	// the weight stays zero.
	EXPECT_EQ(
	    Handle("mfg expression 3 50", &Named("Lydia"), static_cast<std::uint32_t>(compiled.data.size())),
	    0.0);
	EXPECT_EQ(Checks().cursorNotPutBack, before.cursorNotPutBack + 1);
	EXPECT_FLOAT_EQ(FaceOf("Lydia").expressionOverride.weights[3], 0.0f);
	// Three runs of info and the one that could not parse: a failed parse is still a run.
	EXPECT_EQ(Checks().runs, before.runs + 4);
}

TEST_F(HostConsole, WithoutTheConsoleObjectTheHostStillWorksButPrintsNothing)
{
	// The item's address holds a pointer to the console object, so it is read through one more
	// level and sees each switch at once.
	const auto consoleObject =
	    reinterpret_cast<sim::host::ConsoleObject**>(sim::host::FindItem(515064)->address);
	const std::uint32_t wrongBefore = sim::host::g_consoleObjectStorage.wrongReceiverCalls;
	SetConsoleObject(false);
	EXPECT_EQ(*consoleObject, nullptr);

	// The echo still appears without the object; only the reply is gone.
	EXPECT_EQ(Run("mfg expression 1 10"), "console> mfg expression 1 10\n");
	EXPECT_EQ(Run("xyz"), "console> xyz\n");
	// The command took effect although it said nothing: 10 becomes 0.1.
	EXPECT_FLOAT_EQ(FaceOf("Lydia").expressionOverride.weights[1], 0.1f);
	EXPECT_EQ(sim::host::g_consoleObjectStorage.wrongReceiverCalls, wrongBefore)
	    << "the host's own code never prints to a null console";

	SetConsoleObject(true);
	EXPECT_EQ(*consoleObject, &sim::host::g_consoleObjectStorage);
}

TEST_F(HostConsole, SessionCommandsRunLinesSwitchTheObjectAndReportTheChecks)
{
	sim::Session session(".");
	// For commands that must succeed. Those expected to fail call Execute directly below.
	const auto run = [&](const char* line)
	{
		testing::internal::CaptureStdout();
		const sim::CommandResult result = session.Execute(line);
		const std::string printed = WithoutCarriageReturns(testing::internal::GetCapturedStdout());
		EXPECT_EQ(result.kind, sim::CommandResult::Kind::Ok) << line << ": " << result.error;
		return printed;
	};

	EXPECT_EQ(run("console xyz"), "console> xyz\nconsole: Script command \"xyz\" not found.\n")
	    << "a line the console cannot compile is the console's reply, not a failed command";
	EXPECT_EQ(run("consoleobject off"), "consoleobject: off, 515064 is null\n");
	// The totals include runs from earlier tests in the process, so the expected text is built
	// from the current counts and not from fixed numbers.
	const HostHandlerChecks& checks = Checks();
	EXPECT_EQ(run("consolestate"),
	          "consolestate: console object null; host's own mfg handler: " + std::to_string(checks.runs) +
	              " runs, " + std::to_string(checks.lockHeldByCaller) +
	              " with a face lock held by the calling thread, " + std::to_string(checks.cursorNotPutBack) +
	              " with the cursor not put back\n");
	EXPECT_EQ(run("consoleobject ON"), "consoleobject: on, 515064 points at the console\n");
	// An unknown switch word and a surplus argument are failed commands, unlike a console line
	// that does not compile.
	EXPECT_EQ(session.Execute("consoleobject maybe").kind, sim::CommandResult::Kind::Failed);
	EXPECT_EQ(session.Execute("consolestate now").kind, sim::CommandResult::Kind::Failed);
}
