// The face console command through host fakes: which sub-commands the plug-in takes, what they
// write, when the host's own handler runs instead (cursor put back, resolved target, no lock held),
// and the info table as the console prints it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "FakeReference.h"
#include "TextFile.h"
#include "console/FaceCommand.h"
#include "face/FaceFixture.h"
#include "face/Percent.h"
#include "platform/Thread.h"

namespace Visora
{
	namespace
	{
		using testing::FakeReference;
		using testing::TestFace;

		// The count alone would also be true for a lock held by another thread, so the owner has
		// to match as well.
		bool HeldByThisThread(const RecursiveSpinLock& lock)
		{
			return lock.lockCount > 0 && lock.owner == platform::CurrentThreadId();
		}

		// A host reference whose virtual slot 99 gives `face` (null: a reference without a face).

		// What the host's parser gives for one line: only the outputs it names are written.
		struct ParserReply
		{
			// The parser's return value; false stands for a line it rejects.
			bool parsed = true;
			std::optional<std::string> word;
			// None leaves the handler's own preset of -1 in place, as when the line has no index.
			std::optional<std::int32_t> index;
			std::optional<std::int32_t> value;
		};

		// The arguments the handler passes through; the fakes check they arrive unchanged.
		const void* const kParameters = reinterpret_cast<const void*>(0x1001);
		// Made-up, distinct addresses, so that swapped arguments are noticed. The fakes only
		// compare them and never read through them.
		const void* const kCommandData = reinterpret_cast<const void*>(0x1002);
		void* const kContainingObject = reinterpret_cast<void*>(0x1004);
		void* const kScript = reinterpret_cast<void*>(0x1005);
		void* const kLocals = reinterpret_cast<void*>(0x1006);
		// The parser moves the cursor from 4 to 13; the host's handler has to see 4 again.
		constexpr std::uint32_t kCursorStart = 4;
		constexpr std::uint32_t kParsedLength = 9;

		// The host's side: its parser, reset, console print and own handler, with what they saw.
		struct ConsoleHost
		{
			// All state is static because the host calls plain functions, which have no object to
			// keep it in.
			static inline ParserReply reply;
			static inline TestFace* face = nullptr; // whose lock the fakes look at
			static inline int parserCalls = 0;
			static inline bool parserSawPresets = false;
			static inline HostReference* parserTarget = nullptr;

			static inline int resets = 0;
			static inline bool resetUnderLock = false;
			// 0xFF means no reset has recorded a value yet, which sets it apart from the 0 and 1
			// the tests use.
			static inline std::uint8_t forceChangedAtReset = 0xFF;
			static inline std::vector<float> resetArguments;

			// Only its address matters: it gives the console pointer something that is not null to
			// point at.
			static inline int consoleStorage = 0;
			static inline void* console = &consoleStorage;
			static inline HostReference* player = nullptr; // what 517014 holds
			static inline std::vector<std::string> printed;
			static inline int printsWithoutLock = 0;
			static inline int printsToAnotherConsole = 0;

			static inline int hostCalls = 0;
			static inline bool hostReturns = false;
			static inline HostReference* hostTarget = nullptr;
			static inline std::uint32_t hostCursor = 0;
			static inline bool hostUnderLock = false;
			static inline bool hostArgumentsPassedThrough = false;

			// Statics outlive a test, so everything recorded or configured by the previous one is
			// put back here. The face is kept so the fakes can ask about its lock.
			static void Reset(TestFace* testFace)
			{
				reply = {};
				face = testFace;
				parserCalls = resets = hostCalls = printsWithoutLock = printsToAnotherConsole = 0;
				parserSawPresets = resetUnderLock = hostUnderLock = hostArgumentsPassedThrough = false;
				parserTarget = hostTarget = player = nullptr;
				forceChangedAtReset = 0xFF;
				resetArguments.clear();
				printed.clear();
				console = &consoleStorage;
				hostReturns = false;
				hostCursor = 0;
			}

			// False without a face, so a print in that state would count as one made without the
			// lock.
			static bool FaceLockHeld() { return face != nullptr && HeldByThisThread(face->state.lock); }

			// Stands in for the host's variadic parser. It records the target, checks the fixed
			// arguments and then fetches three output pointers, which the handler has to pass in
			// this order: word, index, value.
			static bool Parse(const void* parameters, const void* data, std::uint32_t* cursor,
			                  HostReference* target, void* containing, void* script, void* locals, ...)
			{
				++parserCalls;
				parserTarget = target;
				EXPECT_EQ(parameters, kParameters);
				EXPECT_EQ(data, kCommandData);
				EXPECT_EQ(*cursor, kCursorStart);
				EXPECT_EQ(containing, kContainingObject);
				EXPECT_EQ(script, kScript);
				EXPECT_EQ(locals, kLocals);

				std::va_list outputs;
				va_start(outputs, locals);
				char* word = va_arg(outputs, char*);
				auto* index = va_arg(outputs, std::int32_t*);
				auto* value = va_arg(outputs, std::int32_t*);
				va_end(outputs);

				// Looked at before anything is written. Outputs missing from the line are not
				// touched, so the handler depends on these presets to recognise a missing word,
				// index or value.
				const char zeros[512] = {};
				parserSawPresets =
				    std::memcmp(word, zeros, sizeof(zeros)) == 0 && *index == -1 && *value == 0;
				if (reply.word)
				{
					// Copies no terminator: a short word ends at the buffer's zeros, while one of
					// 512 characters fills the buffer and leaves it unterminated.
					std::memcpy(word, reply.word->data(), std::min<std::size_t>(reply.word->size(), 512));
				}
				if (reply.index)
				{
					*index = *reply.index;
				}
				if (reply.value)
				{
					*value = *reply.value;
				}
				*cursor += kParsedLength;
				// The cursor has moved even when the line is rejected, so the handler has to put
				// it back on that path too.
				return reply.parsed;
			}

			// Records the record's state at the moment of the call, since the order of clearing
			// forceChanged, taking the lock and resetting cannot be seen afterwards.
			static void ResetFace(FaceAnimationState* record, float value, bool a, bool b, bool c, bool d)
			{
				++resets;
				resetUnderLock = record != nullptr && HeldByThisThread(record->lock);
				forceChangedAtReset = record != nullptr ? record->forceChanged : 0xFF;
				// The flags become 0 or 1, so one vector comparison covers all five arguments.
				resetArguments = {value, float(a), float(b), float(c), float(d)};
			}

			// Formats the line as the host would and keeps it. Wrong consoles and prints without
			// the lock are only counted here; TearDown requires both counts to be zero.
			static void Print(void* consoleObject, const char* format, std::va_list args)
			{
				if (consoleObject != console)
				{
					++printsToAnotherConsole;
				}
				if (!FaceLockHeld())
				{
					++printsWithoutLock;
				}
				char line[1024];
				std::vsnprintf(line, sizeof(line), format, args);
				printed.emplace_back(line);
			}

			// The host's own handler, reached through g_hostFaceCommandHandler. It changes nothing
			// and returns what the test chose, so a test can tell whether its result was handed
			// back.
			static bool HostHandler(const void* parameters, const void* data, HostReference* target,
			                        void* containing, void* script, void* locals, double* result,
			                        std::uint32_t* cursor)
			{
				++hostCalls;
				hostTarget = target;
				// Copied now, because the test needs the cursor as it was on entry and not after
				// the command.
				hostCursor = *cursor;
				hostUnderLock = FaceLockHeld();
				hostArgumentsPassedThrough = parameters == kParameters && data == kCommandData &&
				                             containing == kContainingObject && script == kScript &&
				                             locals == kLocals && result != nullptr;
				return hostReturns;
			}
		};

		// Runs the handler against a fake host with one face and one actor that owns it. SetUp
		// installs the fakes, Run sends one command line, and TearDown checks the rules that hold
		// for every command, whichever path it took.
		class FaceCommandTest : public ::testing::Test
		{
		protected:
			void SetUp() override { Install(); }

			void Install()
			{
				// Comes first, so the addresses handed over below refer to statics already in
				// their starting state.
				ConsoleHost::Reset(&face);
				testing::InstallFakeHost({
				    {HostIds::CommandParameterParser, testing::AddressOf(&ConsoleHost::Parse)},
				    {HostIds::FaceReset, testing::AddressOf(&ConsoleHost::ResetFace)},
				    {HostIds::ConsolePrint, testing::AddressOf(&ConsoleHost::Print)},
				    {HostIds::ConsoleObject, testing::AddressOf(&ConsoleHost::console)},
				    {HostIds::PlayerCharacter, testing::AddressOf(&ConsoleHost::player)},
				});
				// The fallback is a global pointer and not one of the host's numbered entries, so
				// it is set separately here and cleared separately in TearDown.
				g_hostFaceCommandHandler = &ConsoleHost::HostHandler;
				// Without this the actor would count as having no face and each command would go
				// to the host.
				actor.face = &face.state;
			}

			void TearDown() override
			{
				// A count of zero shows that acquisitions and releases balance; a test that takes
				// the lock itself has to release it before it ends.
				EXPECT_EQ(face.state.lock.lockCount, 0u) << "the lock is released on every path";
				EXPECT_EQ(face.state.lock.owner, 0u);
				EXPECT_FALSE(ConsoleHost::hostUnderLock)
				    << "the host's own handler never runs under the lock";
				EXPECT_EQ(ConsoleHost::printsWithoutLock, 0);
				EXPECT_EQ(ConsoleHost::printsToAnotherConsole, 0);
				EXPECT_EQ(result, kResultSentinel) << "the plug-in never writes the command's result";
				g_hostFaceCommandHandler = nullptr;
				// Removes the fake host, so that later tests do not reach these functions through
				// it.
				REL::testing::InstallHost(std::nullopt, std::nullopt);
			}

			// Sends one parsed line through the handler and returns its result. The cursor starts
			// afresh each time, but the counters in ConsoleHost add up over several runs within a
			// test.
			bool Run(HostReference* target, const ParserReply& reply)
			{
				ConsoleHost::reply = reply;
				cursor = kCursorStart;
				return HandleFaceCommand(kParameters, kCommandData, target, kContainingObject, kScript,
				                         kLocals, &result, &cursor);
			}

			// An arbitrary value that a write to the result would be expected to disturb.
			static constexpr double kResultSentinel = 42.0;
			TestFace face;
			FakeReference actor;
			double result = kResultSentinel;
			std::uint32_t cursor = kCursorStart;
		};

		// --- Which sub-commands the plug-in takes and what they write --------------------------------

		enum class Outcome
		{
			Handled,   // the plug-in's, true returned
			ToTheHost, // the host's own handler ran with the cursor put back
		};

		// One command line and everything it may change. The fields after the outcome default to
		// no change, so a row names only the effects it expects.
		struct SubCommandCase
		{
			// Also becomes the test's name, so it may hold only letters, digits and underscores
			// and has to be unique in the suite.
			const char* name;
			ParserReply reply;
			Outcome outcome;
			// The one weight written, by set and index; none when nothing may change.
			WeightSet FaceAnimationState::*set = nullptr;
			std::uint32_t index = 0;
			float weight = 0.0f;
			// Whether the host's reset is expected to run once.
			bool reset = false;
		};

		// GoogleTest finds this by argument type and shows the row's name instead of its raw
		// bytes.
		void PrintTo(const SubCommandCase& c, std::ostream* out)
		{
			*out << c.name;
		}

		class FaceSubCommand : public FaceCommandTest, public ::testing::WithParamInterface<SubCommandCase>
		{
		};

		// Pointers to members let a row name a set without having a face at hand; the test applies
		// them to its own.
		constexpr auto kModifiers = &FaceAnimationState::modifierOverride;
		constexpr auto kPhonemes = &FaceAnimationState::phonemeOverride;

		// The rows cover case, clamping, presets and fallback. A value is a percentage, so 50
		// gives 0.5, 150 is clamped to 1 and a missing one gives 0. Index -1 equals the preset, so
		// it cannot be told from a missing index and goes to the host. Index -2 taken as unsigned
		// is 4294967294, past the end of the set: the command is handled but writes nothing.
		INSTANTIATE_TEST_SUITE_P(
		    Words, FaceSubCommand,
		    ::testing::Values(
		        SubCommandCase{"UpperCaseModifierSetsAHalf",
		                       {true, "MODIFIER", 3, 50},
		                       Outcome::Handled,
		                       kModifiers,
		                       3,
		                       0.5f},
		        SubCommandCase{
		            "ModifierSetsAHalf", {true, "modifier", 3, 50}, Outcome::Handled, kModifiers, 3, 0.5f},
		        SubCommandCase{"MixedCasePhonemeSetsAThird",
		                       {true, "Phoneme", 2, 33},
		                       Outcome::Handled,
		                       kPhonemes,
		                       2,
		                       0.33f},
		        SubCommandCase{"AboveAHundredIsClampedToOne",
		                       {true, "modifier", 3, 150},
		                       Outcome::Handled,
		                       kModifiers,
		                       3,
		                       1.0f},
		        SubCommandCase{"TheLargestValueIsClampedToOne",
		                       {true, "phoneme", 15, std::numeric_limits<std::int32_t>::max()},
		                       Outcome::Handled,
		                       kPhonemes,
		                       15,
		                       1.0f},
		        SubCommandCase{"BelowZeroIsClampedToZero",
		                       {true, "modifier", 3, -20},
		                       Outcome::Handled,
		                       kModifiers,
		                       3,
		                       0.0f},
		        SubCommandCase{"NoValueSetsZero",
		                       {true, "modifier", 3, std::nullopt},
		                       Outcome::Handled,
		                       kModifiers,
		                       3,
		                       0.0f},
		        SubCommandCase{"ModifierWithoutAnIndexIsTheHosts",
		                       {true, "modifier", std::nullopt, std::nullopt},
		                       Outcome::ToTheHost},
		        SubCommandCase{"IndexMinusOneIsTheHosts", {true, "phoneme", -1, 50}, Outcome::ToTheHost},
		        SubCommandCase{
		            "AnIndexPastTheSetWritesNothing", {true, "modifier", 40, 50}, Outcome::Handled},
		        SubCommandCase{
		            "TheLastPhonemePlusOneWritesNothing", {true, "phoneme", 16, 50}, Outcome::Handled},
		        SubCommandCase{"ANegativeIndexIsTakenUnsignedAndWritesNothing",
		                       {true, "modifier", -2, 50},
		                       Outcome::Handled},
		        SubCommandCase{"ResetIgnoresItsNumbers",
		                       {true, "Reset", 3, 50},
		                       Outcome::Handled,
		                       nullptr,
		                       0,
		                       0.0f,
		                       true},
		        SubCommandCase{"InfoIgnoresItsNumbers", {true, "INFO", 3, 50}, Outcome::Handled},
		        SubCommandCase{"AnotherWordIsTheHosts", {true, "expression", 3, 50}, Outcome::ToTheHost},
		        SubCommandCase{
		            "AWordThatOnlyStartsLikeOneIsTheHosts", {true, "modifiers", 3, 50}, Outcome::ToTheHost},
		        SubCommandCase{
		            "NoWordIsTheHosts", {true, std::nullopt, std::nullopt, std::nullopt}, Outcome::ToTheHost},
		        SubCommandCase{"AWordFillingTheWholeBufferIsTheHosts",
		                       {true, std::string(512, 'm'), 3, 50},
		                       Outcome::ToTheHost},
		        SubCommandCase{
		            "ALineTheParserRejectsIsTheHosts", {false, "modifier", 3, 50}, Outcome::ToTheHost}),
		    [](const auto& param) { return param.param.name; });

		TEST_P(FaceSubCommand, WritesOnlyItsWeightOrFallsBack)
		{
			const SubCommandCase& c = GetParam();
			// Fills both sets with 0.7, a weight no row expects, so that even a write of 0 or 1
			// shows up.
			for (auto* set : {&face.state.modifierOverride, &face.state.phonemeOverride})
			{
				face.Resize(*set, set->count, 0.7f);
			}
			// Makes the return value tell the two outcomes apart: true can then come only from the
			// plug-in itself.
			ConsoleHost::hostReturns = false;

			const bool handled = Run(actor.AsHost(), c.reply);

			EXPECT_EQ(ConsoleHost::parserCalls, 1);
			EXPECT_TRUE(ConsoleHost::parserSawPresets) << "512 zero bytes, index -1, value 0";
			EXPECT_EQ(ConsoleHost::parserTarget, actor.AsHost());
			if (c.outcome == Outcome::Handled)
			{
				EXPECT_TRUE(handled);
				EXPECT_EQ(ConsoleHost::hostCalls, 0);
			}
			else
			{
				EXPECT_FALSE(handled) << "the host's own result is returned";
				// Stops here if the host did not run, since the values it recorded would mean
				// nothing.
				ASSERT_EQ(ConsoleHost::hostCalls, 1);
				EXPECT_EQ(ConsoleHost::hostCursor, kCursorStart) << "the cursor is put back first";
				EXPECT_EQ(ConsoleHost::hostTarget, actor.AsHost());
				EXPECT_TRUE(ConsoleHost::hostArgumentsPassedThrough);
			}

			// Checks both sets, so a weight written to the right index of the wrong set fails as
			// well.
			for (auto member : {kModifiers, kPhonemes})
			{
				const WeightSet& set = face.state.*member;
				std::vector<float> expected(set.count, 0.7f);
				// Rows that write nothing have a null set, which matches neither member, so all
				// weights are expected unchanged.
				if (member == c.set)
				{
					// The vectors are compared exactly, so 33 percent has to come out as the very
					// float 0.33f.
					expected[c.index] = c.weight;
				}
				EXPECT_EQ(TestFace::Weights(set), expected);
				EXPECT_EQ(set.applied, member == c.set ? 0 : 1)
				    << "applied is 0 exactly when a weight was written";
			}

			EXPECT_EQ(ConsoleHost::resets, c.reset ? 1 : 0);
			// Compares the word as spelled in the table: the one row that prints uses "INFO", and
			// a row with "info" would need this line changed.
			EXPECT_EQ(ConsoleHost::printed.empty(), c.reply.word != "INFO");
		}

		TEST_F(FaceCommandTest, ResetClearsForceChangedThenResetsUnderTheLock)
		{
			// Starts at 1, so the 0 seen by the fake reset proves that the handler cleared it
			// beforehand.
			face.state.forceChanged = 1;
			EXPECT_TRUE(Run(actor.AsHost(), {true, "reset", std::nullopt, std::nullopt}));
			EXPECT_EQ(ConsoleHost::resets, 1);
			EXPECT_EQ(ConsoleHost::forceChangedAtReset, 0);
			EXPECT_TRUE(ConsoleHost::resetUnderLock);
			// The value 0 followed by the flags true, true, true and false.
			EXPECT_EQ(ConsoleHost::resetArguments, (std::vector<float>{0.0f, 1.0f, 1.0f, 1.0f, 0.0f}));
		}

		TEST_F(FaceCommandTest, TheRecordsLockIsTakenOnTopOfOneTheThreadHolds)
		{
			// The thread already holds the lock once. A lock that could not be taken again by its
			// owner would hang here, and a release too many would leave the count at 0.
			face.state.lock.Lock();
			EXPECT_TRUE(Run(actor.AsHost(), {true, "modifier", 0, 100}));
			EXPECT_EQ(face.state.lock.lockCount, 1u) << "one release for the one acquisition";
			// Gives back the test's own hold, as TearDown expects a free lock.
			face.state.lock.Unlock();
			EXPECT_EQ(face.state.modifierOverride.weights[0], 1.0f);
		}

		// --- The target ------------------------------------------------------------------------------

		TEST_F(FaceCommandTest, WithoutATargetThePlayerIsUsedAtThatMoment)
		{
			FakeReference other;
			// Set after the fakes were installed, so the handler has to read the player when the
			// command runs and not keep an earlier value.
			ConsoleHost::player = actor.AsHost();
			EXPECT_TRUE(Run(nullptr, {true, "modifier", 1, 100}));
			EXPECT_EQ(ConsoleHost::parserTarget, actor.AsHost());
			EXPECT_EQ(face.state.modifierOverride.weights[1], 1.0f);

			// An explicit target (the console's selection) wins over the player, also for the host's own
			// handler.
			ConsoleHost::player = other.AsHost();
			// The word is not the plug-in's, which brings the host's handler into play and shows
			// the target it receives.
			EXPECT_FALSE(Run(actor.AsHost(), {true, "expression", 1, 100}));
			EXPECT_EQ(ConsoleHost::hostTarget, actor.AsHost());
		}

		TEST_F(FaceCommandTest, NoTargetOrNoFaceRecordGoesToTheHostWithTheResolvedTarget)
		{
			// With true from the host, the result alone no longer shows who handled the command,
			// so the call count is checked next to it.
			ConsoleHost::hostReturns = true;
			ConsoleHost::player = nullptr;
			EXPECT_TRUE(Run(nullptr, {true, "modifier", 1, 100}));
			EXPECT_EQ(ConsoleHost::hostCalls, 1);
			EXPECT_EQ(ConsoleHost::hostTarget, nullptr);
			EXPECT_EQ(ConsoleHost::hostCursor, kCursorStart);

			// This reference is never given a face. The handler resolves it from the player, finds
			// no record and passes on the reference, not the original null.
			FakeReference faceless;
			ConsoleHost::player = faceless.AsHost();
			EXPECT_TRUE(Run(nullptr, {true, "info", std::nullopt, std::nullopt}));
			EXPECT_EQ(ConsoleHost::hostCalls, 2);
			EXPECT_EQ(ConsoleHost::hostTarget, faceless.AsHost());
			// The second run used the parser too, so the cursor had to be put back again.
			EXPECT_EQ(ConsoleHost::hostCursor, kCursorStart);
			EXPECT_TRUE(ConsoleHost::printed.empty());
			EXPECT_EQ(face.state.modifierOverride.weights[1], 0.0f);
		}

		// --- The info table --------------------------------------------------------------------------

		// The weights of the golden table: expressions i/16, modifiers (16 - i)/16, phonemes -i/8.
		void FillForTheGoldenTable(TestFace& face)
		{
			for (std::uint32_t i = 0; i < face.state.expressionSource.count; ++i)
			{
				face.state.expressionSource.weights[i] = static_cast<float>(i) / 16.0f;
			}
			for (std::uint32_t i = 0; i < face.state.modifierOverride.count; ++i)
			{
				// Falls from 1 at index 0 to 0 at index 16, the opposite direction to the
				// expressions, so swapped columns would show.
				face.state.modifierOverride.weights[i] = static_cast<float>(16 - i) / 16.0f;
			}
			for (std::uint32_t i = 0; i < face.state.phonemeOverride.count; ++i)
			{
				// Negative weights test sign and rounding: index 1 is -0.125, or -12.5 percent,
				// which is shown as -13.
				face.state.phonemeOverride.weights[i] = -static_cast<float>(i) / 8.0f;
			}
		}

		// Rebuilds the text of the golden file from the printed lines. A break is added after
		// every line, the last included, so the file has to end with one.
		std::string Joined(const std::vector<std::string>& lines)
		{
			std::string text;
			for (const auto& line : lines)
			{
				EXPECT_EQ(line.find('\n'), std::string::npos) << "no line carries its own line break";
				text += line + "\n";
			}
			return text;
		}

		TEST_F(FaceCommandTest, InfoPrintsTheGoldenTableOfAHostFace)
		{
			// Every row gets known weights first; a change to the formulas means a new golden
			// file.
			FillForTheGoldenTable(face);
			EXPECT_TRUE(Run(actor.AsHost(), {true, "info", std::nullopt, std::nullopt}));
			EXPECT_EQ(Joined(ConsoleHost::printed),
			          testing::ReadText(VISORA_CONSOLE_GOLDEN_DIR "/info-17-17-16.txt"));
		}

		TEST_F(FaceCommandTest, InfoPrintsARowForEveryEntryOfTheLongestSet)
		{
			// Makes the expressions the longest set, with more entries than there are expression
			// names.
			face.Resize(face.state.expressionSource, 20, 0.25f);
			EXPECT_TRUE(Run(actor.AsHost(), {true, "info", std::nullopt, std::nullopt}));
			// Two header lines and 20 rows, so row n is found at index n + 2.
			ASSERT_EQ(ConsoleHost::printed.size(), 22u);
			EXPECT_EQ(ConsoleHost::printed[2], "00\tDialogue Anger\t\t\t25\t\tBlinkLeft\t\t\t0\t\tAah\t\t0");
			EXPECT_EQ(ConsoleHost::printed[18], "16\tCombat Shout\t\t\t25\t\tHeadYaw\t\t\t0\t\t-\t\t\t-");
			// Row 16 is the last with an expression name and a modifier; the 16 phonemes ended at
			// row 15, so their columns show dashes.
			EXPECT_EQ(ConsoleHost::printed[19], "17\t-\t\t\t\t\t\t25\t\t-\t\t\t\t\t-\t\t-\t\t\t-");
			// Past the names the weight is still printed, with a dash for the name alone. The
			// shorter sets have dashes for both.
			EXPECT_EQ(ConsoleHost::printed[21], "19\t-\t\t\t\t\t\t25\t\t-\t\t\t\t\t-\t\t-\t\t\t-");
		}

		TEST_F(FaceCommandTest, InfoOnEmptySetsPrintsOnlyTheHeader)
		{
			for (auto* set :
			     {&face.state.expressionSource, &face.state.modifierOverride, &face.state.phonemeOverride})
			{
				// With all three sets empty the longest has no entries, so no row follows the
				// header.
				face.Resize(*set, 0);
			}
			EXPECT_TRUE(Run(actor.AsHost(), {true, "info", std::nullopt, std::nullopt}));
			ASSERT_EQ(ConsoleHost::printed.size(), 2u);
			EXPECT_EQ(ConsoleHost::printed[0], "#\tExpression\t\t\t\t\t\tModifier\t\t\t\t\tPhoneme");
			EXPECT_EQ(ConsoleHost::printed[1], std::string(96, '-'));
		}

		TEST_F(FaceCommandTest, WithoutAConsoleInfoPrintsNothingAndIsStillHandled)
		{
			// The pointer the host entry refers to is null, as when no console exists. The command
			// still counts as handled and must not fall back to the host.
			ConsoleHost::console = nullptr;
			EXPECT_TRUE(Run(actor.AsHost(), {true, "info", std::nullopt, std::nullopt}));
			EXPECT_TRUE(ConsoleHost::printed.empty());
			EXPECT_EQ(ConsoleHost::hostCalls, 0);

			// Puts the console back, so that only the null record can be the reason nothing is
			// printed next.
			ConsoleHost::console = &ConsoleHost::consoleStorage;
			PrintFaceInfo(nullptr);
			EXPECT_TRUE(ConsoleHost::printed.empty());
		}

		struct RoundingCase
		{
			float weight;
			std::int32_t percent;
		};

		TEST(PercentFromWeight, RoundsHalvesAwayFromZeroAndGivesZeroForWhatDoesNotFit)
		{
			// The product is a float. 0.125 gives 12.5 and rounds to 13. 21474834 times 100
			// becomes 2147483392, the nearest float, which still fits. The literal 21474836.48 is
			// stored as 21474836, and its product rounds to 2^31: too large as a positive number,
			// but exactly the smallest 32-bit integer as a negative one.
			const RoundingCase cases[] = {
			    {0.125f, 13},
			    {-0.125f, -13},
			    {1.25f, 125},
			    {-0.5f, -50},
			    {0.004f, 0},
			    {-0.0f, 0},
			    {21474834.0f, 2147483392}, // a product just below 2^31
			    {-21474836.48f, std::numeric_limits<std::int32_t>::min()},
			    {21474836.48f, 0}, // 2^31 does not fit
			    {1e10f, 0},
			    {-1e10f, 0},
			    {std::numeric_limits<float>::quiet_NaN(), 0},
			    {std::numeric_limits<float>::infinity(), 0},
			    {-std::numeric_limits<float>::infinity(), 0},
			};
			for (const RoundingCase& c : cases)
			{
				EXPECT_EQ(PercentFromWeight(c.weight), c.percent) << "weight " << c.weight;
			}
		}

		TEST_F(FaceCommandTest, InfoShowsEachWeightInRoundedPercent)
		{
			// Covers both signs of a half, a value above 100 percent, and three weights with no
			// 32-bit percentage, which are shown as 0.
			const float weights[] = {0.125f,
			                         -0.125f,
			                         1.25f,
			                         -0.5f,
			                         std::numeric_limits<float>::quiet_NaN(),
			                         std::numeric_limits<float>::infinity(),
			                         1e10f};
			for (std::size_t i = 0; i < std::size(weights); ++i)
			{
				// Only the first seven expressions change; the remaining entries and the other
				// sets keep the fixture's weights.
				face.state.expressionSource.weights[i] = weights[i];
			}
			EXPECT_TRUE(Run(actor.AsHost(), {true, "info", std::nullopt, std::nullopt}));
			const char* expected[] = {
			    "00\tDialogue Anger\t\t\t13\t\t",  "01\tDialogue Fear\t\t\t-13\t\t",
			    "02\tDialogue Happy\t\t\t125\t\t", "03\tDialogue Sad\t\t\t-50\t\t",
			    "04\tDialogue Surprise\t\t0\t\t",  "05\tDialogue Puzzled\t\t0\t\t",
			    "06\tDialogue Disgusted\t\t0\t\t",
			};
			for (std::size_t i = 0; i < std::size(expected); ++i)
			{
				// Skips the two header lines and compares only the start of each row, because the
				// modifier and phoneme columns are not the subject here.
				EXPECT_TRUE(ConsoleHost::printed[2 + i].starts_with(expected[i]))
				    << ConsoleHost::printed[2 + i];
			}
		}
	} // namespace
} // namespace Visora
