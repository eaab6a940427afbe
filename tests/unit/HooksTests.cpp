// The hook transaction over host functions that Xbyak writes: preparing it writes nothing; after
// the commit the host's callers reach the plug-in and the handler pointer runs the host's own
// handler; a refused attach leaves both functions and the pointer as they were, and no transaction
// open.

#include <gtest/gtest.h>

#include <xbyak/xbyak.h>

#include <array>
#include <cstring>
#include <memory>

#include <detours.h>

#include "FakeHost.h"
#include "Visora/Hooks.h"
#include "console/FaceCommand.h"

namespace Visora
{
	namespace
	{
		// Both counters are shared by the tests, so each test zeroes them just before the calls it
		// counts.
		int g_hostHandlerCalls = 0;
		int g_parserCalls = 0;

		bool HostsOwnHandler(const void*, const void*, HostReference*, void*, void*, void*, double*,
		                     std::uint32_t*)
		{
			++g_hostHandlerCalls;
			return true;
		}

		// Stands at the parser's host ID. HostsOwnHandler never calls it, so a count here shows
		// that the plug-in's handler ran, and the false sends that handler on to the host's own.
		bool RejectingParser(const void*, const void*, std::uint32_t*, HostReference*, void*, void*, void*,
		                     ...)
		{
			++g_parserCalls;
			return false;
		}

		bool HostsOwnUpdate(void*, float)
		{
			return false;
		}

		HostReference* g_noPlayer = nullptr;

		// A host function whose first instruction a hook can move: mov rax, destination; jmp rax.
		// With `unhookable` it starts with jrcxz, which no hook can move.
		class HostFunction : public Xbyak::CodeGenerator
		{
		public:
			HostFunction(const void* destination, bool unhookable = false) : Xbyak::CodeGenerator(4096)
			{
				// The label is bound right behind the jump, so taken or not it reaches the same
				// mov: an unhookable function still behaves like a hookable one when called.
				Xbyak::Label body;
				if (unhookable)
				{
					jrcxz(body);
				}
				L(body);
				// Only rax changes and the jump pushes nothing, so the destination finds the
				// caller's arguments and stack as they were and returns straight to the caller.
				mov(rax, reinterpret_cast<std::uintptr_t>(destination));
				jmp(rax);
				ready();
			}

			std::uintptr_t address() const { return reinterpret_cast<std::uintptr_t>(getCode()); }
			// Covers all the code written: at most 2 bytes of jrcxz, 10 of mov and 2 of jmp, 14 in
			// all, so a patch anywhere in it shows in a comparison.
			std::array<std::uint8_t, 16> Head() const
			{
				std::array<std::uint8_t, 16> bytes{};
				std::memcpy(bytes.data(), getCode(), bytes.size());
				return bytes;
			}
		};

		void Install(const HostFunction& handler, const HostFunction& update)
		{
			testing::InstallFakeHost({
			    {HostIds::FaceCommandHandler, handler.address()},
			    {HostIds::FaceAnimationUpdate, update.address()},
			    {HostIds::CommandParameterParser, testing::AddressOf(&RejectingParser)},
			    {HostIds::PlayerCharacter, testing::AddressOf(&g_noPlayer)},
			});
			// Must name the function's entry before PrepareHooks runs; a commit leaves another
			// address in this pointer, so each test sets it anew.
			g_hostFaceCommandHandler = reinterpret_cast<FaceCommandHandler>(handler.address());
		}

		// Null arguments are enough, since neither HostsOwnHandler nor RejectingParser looks at
		// what it is given.
		bool CallLikeTheHost(std::uintptr_t address)
		{
			std::uint32_t cursor = 0;
			double result = 0.0;
			return reinterpret_cast<FaceCommandHandler>(address)(nullptr, nullptr, nullptr, nullptr, nullptr,
			                                                     nullptr, &result, &cursor);
		}

		TEST(Hooks, ARefusedAttachLeavesBothFunctionsAndTheHandlerPointerAsTheyWere)
		{
			// Hooks stay for the process, so the functions do too.
			static const HostFunction handler(reinterpret_cast<const void*>(&HostsOwnHandler));
			// Only this one of the pair refuses, so the checks below also show that the hookable
			// handler was not left half attached.
			static const HostFunction update(reinterpret_cast<const void*>(&HostsOwnUpdate), true);
			Install(handler, update);
			const auto handlerBytes = handler.Head();
			const auto updateBytes = update.Head();

			EXPECT_FALSE(PrepareHooks());

			// Detours allows one transaction at a time, so beginning one succeeds only if
			// PrepareHooks left none open; the abort then closes this probe.
			EXPECT_EQ(DetourTransactionBegin(), NO_ERROR) << "the refused transaction was not aborted";
			DetourTransactionAbort();
			EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_hostFaceCommandHandler), handler.address());
			EXPECT_EQ(handler.Head(), handlerBytes);
			EXPECT_EQ(update.Head(), updateBytes);
			g_hostHandlerCalls = g_parserCalls = 0;
			EXPECT_TRUE(CallLikeTheHost(handler.address()));
			EXPECT_EQ(g_parserCalls, 0) << "the console command still goes straight to the host";
			EXPECT_EQ(g_hostHandlerCalls, 1);
			REL::testing::InstallHost(std::nullopt, std::nullopt);
		}

		TEST(Hooks, AfterTheCommitTheHostsCallersReachThePluginWhichFallsBackToTheHostsOwn)
		{
			static const HostFunction handler(reinterpret_cast<const void*>(&HostsOwnHandler));
			static const HostFunction update(reinterpret_cast<const void*>(&HostsOwnUpdate));
			Install(handler, update);
			const auto handlerBytes = handler.Head();
			const auto updateBytes = update.Head();

			ASSERT_TRUE(PrepareHooks());
			EXPECT_EQ(handler.Head(), handlerBytes) << "attaching writes no host byte";
			EXPECT_EQ(update.Head(), updateBytes);
			// Detours stores the trampoline's address in the pointer at the commit, not at the
			// attach.
			EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_hostFaceCommandHandler), handler.address());
			ASSERT_TRUE(CommitHooks());
			EXPECT_NE(update.Head(), updateBytes);

			EXPECT_NE(reinterpret_cast<std::uintptr_t>(g_hostFaceCommandHandler), handler.address());
			g_hostHandlerCalls = g_parserCalls = 0;
			EXPECT_TRUE(CallLikeTheHost(reinterpret_cast<std::uintptr_t>(g_hostFaceCommandHandler)));
			EXPECT_EQ(g_hostHandlerCalls, 1) << "the pointer runs the host's own handler";
			EXPECT_EQ(g_parserCalls, 0);

			// The counters are not reset here: the entry now leads to the plug-in, whose parse
			// fails (parser 0 to 1), and the fallback through the pointer takes the host's count
			// from 1 to 2.
			EXPECT_TRUE(CallLikeTheHost(handler.address()));
			EXPECT_EQ(g_parserCalls, 1) << "the host's callers reach the plug-in's handler";
			EXPECT_EQ(g_hostHandlerCalls, 2) << "which hands a line it cannot parse to the host's own";
			REL::testing::InstallHost(std::nullopt, std::nullopt);
		}
	} // namespace
} // namespace Visora
