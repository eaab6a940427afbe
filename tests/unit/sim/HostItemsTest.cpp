// The host items lie inside the simulator's module, functions in code and data in data, and the
// ones with calling conventions worth checking work through their addresses.

#include <gtest/gtest.h>

#include <vector>

#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "Actors.h"
#include "HostConsole.h"
#include "HostItems.h"
#include "PatchSites.h"

namespace
{
	// Turns a host ID into its address. An unknown ID records a failure and gives 0; ASSERT_NE
	// cannot be used here because it needs a function returning void.
	std::uintptr_t Address(std::uint64_t id)
	{
		const sim::host::HostItem* item = sim::host::FindItem(id);
		EXPECT_NE(item, nullptr) << "ID " << id;
		return item == nullptr ? 0 : item->address;
	}

	// Captured standard output on Windows can contain \r\n line ends. Dropping each \r lets the
	// expected texts use plain \n.
	std::string WithoutCarriageReturns(std::string text)
	{
		std::erase(text, '\r');
		return text;
	}

	using ConsolePrintFunction = void (*)(sim::host::ConsoleObject*, const char*, va_list);

	// What the plug-in does: build the argument list itself and hand it on to the host.
	void PrintThroughHost(sim::host::ConsoleObject* console, const char* format, ...)
	{
		va_list args;
		va_start(args, format);
		// The host takes a finished va_list, not variable arguments, so the list is built here and
		// must stay open until the call returns.
		reinterpret_cast<ConsolePrintFunction>(Address(50180))(console, format, args);
		va_end(args);
	}
} // namespace

TEST(HostItems, LieInsideTheModuleFunctionsInCodeDataInData)
{
	const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
	const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
	// The DOS header at the module base gives the offset of the NT headers, whose SizeOfImage is
	// the length of the mapped module.
	const auto* nt =
	    reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + static_cast<std::uintptr_t>(dos->e_lfanew));
	const std::uintptr_t end = base + nt->OptionalHeader.SizeOfImage;

	// Starting at 0 rules out an item with ID 0, and the strict comparison rules out duplicates as
	// well as a wrong order.
	std::uint64_t previousId = 0;
	for (const sim::host::HostItem& item : sim::host::Items())
	{
		EXPECT_GT(item.id, previousId) << "items are listed in rising ID order";
		previousId = item.id;
		EXPECT_GT(item.address, base) << item.id;
		EXPECT_LT(item.address, end) << item.id;

		MEMORY_BASIC_INFORMATION memory{};
		ASSERT_NE(VirtualQuery(reinterpret_cast<void*>(item.address), &memory, sizeof(memory)), 0u);
		// Windows may combine a protection with modifier bits, so the executable kinds are tested
		// as a mask and not by equality.
		const bool executable = (memory.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
		                                           PAGE_EXECUTE_WRITECOPY)) != 0;
		// Checks both directions: a function outside executable memory fails, and so does data
		// inside it.
		EXPECT_EQ(executable, item.kind == sim::host::ItemKind::Function) << item.id << " " << item.name;
	}
	// A fixed total, so adding or removing a host item means changing this number too.
	EXPECT_EQ(sim::host::Items().size(), 27u);
}

// The plug-in writes at fixed offsets without looking: each site holds the bytes the patches
// replace, and each patch changes what the site does.
TEST(HostItems, PatchSitesHoldTheShippedBytesAndBehaveAsShipped)
{
	using sim::host::PatchSiteBytes;
	const std::vector<std::uint8_t> faceNode(PatchSiteBytes(sim::host::kFaceNodePatch).begin(),
	                                         PatchSiteBytes(sim::host::kFaceNodePatch).end());
	// These are the two bytes that the test below overwrites and puts back. It also relies on the
	// unpatched result of 1 checked next.
	EXPECT_EQ(faceNode, (std::vector<std::uint8_t>{0x74, 0x47}));
	EXPECT_EQ(sim::host::RunFaceNodeSite(), 1u);

	const auto faceUpdate = PatchSiteBytes(sim::host::kFaceUpdatePatch);
	EXPECT_EQ(std::vector<std::uint8_t>(faceUpdate.begin(), faceUpdate.end()),
	          (std::vector<std::uint8_t>{0xEB, 0x05}));
	EXPECT_EQ(sim::host::RunFaceUpdateSite(), 0u);

	const auto nodeUpdate = PatchSiteBytes(sim::host::kFaceNodeUpdatePatch);
	EXPECT_EQ(std::vector<std::uint8_t>(nodeUpdate.begin(), nodeUpdate.end()),
	          (std::vector<std::uint8_t>{0x48, 0x8B, 0x4B, 0x30, 0x48, 0x8B, 0x01, 0xFF, 0x50, 0x28}));
	// As shipped, the site calls slot 5 once, with the controller as its object, and passes on
	// what the slot returns.
	const auto run = sim::host::RunFaceNodeUpdateSite(true);
	EXPECT_EQ(run.result, sim::host::kControllerSlot5Result);
	EXPECT_EQ(run.slot5Calls, 1u);
	EXPECT_TRUE(run.slot5SawTheController);

	// The counter runs for the whole process and other tests call the same function, so only the
	// increase is checked.
	const std::uint32_t before = sim::host::CallCount(26417);
	sim::host::RunFaceNodeSite();
	EXPECT_EQ(sim::host::CallCount(26417), before + 1);
}

namespace
{
	// Writes two bytes of code. Code pages are normally not writable, so the protection is lifted
	// for the write and then restored. A failed assertion leaves only this helper; the calling
	// test carries on.
	void Patch(std::uintptr_t address, std::uint16_t bytes)
	{
		DWORD previous = 0;
		ASSERT_TRUE(VirtualProtect(reinterpret_cast<void*>(address), 2, PAGE_EXECUTE_READWRITE, &previous));
		*reinterpret_cast<std::uint16_t*>(address) = bytes;
		// VirtualProtect requires somewhere to store the old protection, so previous serves as
		// both input and output.
		VirtualProtect(reinterpret_cast<void*>(address), 2, previous, &previous);
	}
} // namespace

TEST(HostItems, TheBytePatchesChangeTheResults)
{
	const auto faceNode = Address(26417) + 0x139;
	const auto faceUpdate = Address(25979) + 0x52;
	// The value is stored low byte first, so 0x47EB puts EB 47 over 74 47: the first byte changes
	// and the second stays.
	Patch(faceNode, 0x47EB);
	Patch(faceUpdate, 0x9090);
	// The patches move the results from 1 to 2 and from 0 to 7.
	EXPECT_EQ(sim::host::RunFaceNodeSite(), 2u);
	EXPECT_EQ(sim::host::RunFaceUpdateSite(), 7u);
	// The code is shared by the whole process, so the shipped bytes must go back;
	// PatchSitesHoldTheShippedBytesAndBehaveAsShipped would fail otherwise. Here 0x4774 restores
	// 74 47 and 0x05EB restores EB 05.
	Patch(faceNode, 0x4774);
	Patch(faceUpdate, 0x05EB);
	EXPECT_EQ(sim::host::RunFaceNodeSite(), 1u);
	EXPECT_EQ(sim::host::RunFaceUpdateSite(), 0u);
}

TEST(HostItems, PointerVariablesHoldTheirObjects)
{
	// The plug-in reads these pointers; a table entry with the object's address in place of the
	// variable's would pass every other check.
	EXPECT_EQ(*reinterpret_cast<sim::host::ConsoleObject**>(Address(515064)),
	          &sim::host::g_consoleObjectStorage);
	EXPECT_EQ(*reinterpret_cast<void**>(Address(514315)), nullptr);

	// 517014 is the PlayerCharacter singleton: the player, whatever the console selects.
	EXPECT_EQ(*reinterpret_cast<sim::Actor**>(Address(517014)), sim::FindActor("Player"));

	// 519394 is the selection as a 32-bit reference handle, the actor's form ID here; 0 for none.
	sim::host::SelectReference(sim::FindActor("lydia"));
	// Selecting with "lydia" and comparing with "Lydia" below also shows that actor names are
	// found whatever their letter case.
	EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(Address(519394)), 0x000A2C94u);
	EXPECT_EQ(sim::host::SelectedReference(), sim::FindActor("Lydia"));
	EXPECT_EQ(*reinterpret_cast<sim::Actor**>(Address(517014)), sim::FindActor("Player"));
	// Clears the selection for later tests, and shows that none reads as handle 0 and as a null
	// reference.
	sim::host::SelectReference(nullptr);
	EXPECT_EQ(*reinterpret_cast<std::uint32_t*>(Address(519394)), 0u);
	EXPECT_EQ(sim::host::SelectedReference(), nullptr);
}

// The console hands the handler (22542) the selected reference as argument 3 unless the line names
// one, and null when nothing is selected; the handler's trace line shows what it got.
TEST(HostConsoleSelection, TheConsolePassesTheSelectionAsTheHandlersTarget)
{
	// A name in the line wins over the selection: with Lydia selected, "Faendal.mfg info" must
	// reach the handler with Faendal.
	const struct
	{
		const char* selected; // null: nothing selected
		const char* line;
		const char* target; // as the handler got it
	} cases[] = {
	    {"Lydia", "mfg info", "Lydia"},
	    {"Lydia", "Faendal.mfg info", "Faendal"},
	    {nullptr, "mfg info", "none"},
	    {nullptr, "Ysolda.mfg info", "Ysolda"},
	};
	// The handler's line comes from tracing, so the switch has to be on before the first command
	// runs.
	sim::host::SetTrace(true);
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.line);
		sim::host::SelectReference(c.selected == nullptr ? nullptr : sim::FindActor(c.selected));
		testing::internal::CaptureStdout();
		sim::console::RunLine(c.line);
		const std::string printed = testing::internal::GetCapturedStdout();
		EXPECT_NE(
		    printed.find(std::string("host: 22542 face console command handler(target ") + c.target + ")"),
		    std::string::npos)
		    << printed;
	}
	// Tracing and selection are shared by the whole process. Left set, they could change what
	// later tests capture or find selected.
	sim::host::SetTrace(false);
	sim::host::SelectReference(nullptr);
}

TEST(HostConsolePrint, PrintsTheFormattedArgumentListLineByLine)
{
	sim::host::ConsoleObject* console = *reinterpret_cast<sim::host::ConsoleObject**>(Address(515064));
	// Other tests may have printed already, so the count is compared with its value just before.
	const std::uint32_t linesBefore = console->linesPrinted;

	testing::internal::CaptureStdout();
	// One call with two newlines must give two console lines, each with its own prefix, and raise
	// linesPrinted by 2. The tab goes through unchanged.
	PrintThroughHost(console, "%s\t%d %.2f\n%s\n", "BlinkLeft", 42, 0.5, "second");
	const std::string printed = WithoutCarriageReturns(testing::internal::GetCapturedStdout());

	EXPECT_EQ(printed, "console: BlinkLeft\t42 0.50\nconsole: second\n");
	EXPECT_EQ(console->linesPrinted, linesBefore + 2);
}

TEST(HostConsolePrint, RefusesAnotherConsoleObject)
{
	sim::host::ConsoleObject stranger{};
	const std::uint32_t wrongBefore = sim::host::g_consoleObjectStorage.wrongReceiverCalls;

	testing::internal::CaptureStdout();
	PrintThroughHost(&stranger, "%d", 1);
	const std::string printed = WithoutCarriageReturns(testing::internal::GetCapturedStdout());

	EXPECT_EQ(printed.find("console: "), std::string::npos) << printed;
	// The refusal is counted on the host's own console object, not on the stranger that was passed
	// in.
	EXPECT_EQ(sim::host::g_consoleObjectStorage.wrongReceiverCalls, wrongBefore + 1);
}

TEST(HostHeap, AllocatesAlignedBlocksAndFreesThem)
{
	using Allocate = void* (*)(sim::host::HeapManager*, std::size_t, std::int32_t, bool);
	using Free = void (*)(sim::host::HeapManager*, void*, bool);
	const auto allocate = reinterpret_cast<Allocate>(Address(66859));
	const auto free = reinterpret_cast<Free>(Address(66861));
	// Item 11045 is a function returning the heap manager, so it is called and not read as a
	// variable. Both heap calls take that manager as their first argument.
	auto* manager = reinterpret_cast<sim::host::HeapManager* (*)()>(Address(11045))();
	const std::uint64_t liveBefore = manager->liveBlocks;

	void* block = allocate(manager, 0x50, 0, false);
	ASSERT_NE(block, nullptr);
	// With alignment 0 and the flag false, the block must still lie on a 16-byte boundary.
	EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
	// Writes to the full 0x50 bytes, so the block has to be usable to its end and not merely have
	// a valid start.
	std::memset(block, 0xAB, 0x50);
	void* aligned = allocate(manager, 100, 64, true);
	ASSERT_NE(aligned, nullptr);
	EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
	EXPECT_EQ(manager->liveBlocks, liveBefore + 2);

	// Each block is freed with the same flag it was allocated with.
	free(manager, block, false);
	free(manager, aligned, true);
	// Freeing null must change nothing: two blocks were added and two removed, so liveBlocks is
	// back at its starting value.
	free(manager, nullptr, false);
	EXPECT_EQ(manager->liveBlocks, liveBefore);

	// A manager other than the host's gets null, and its own allocation counter stays at 0.
	sim::host::HeapManager stranger{};
	testing::internal::CaptureStdout();
	EXPECT_EQ(allocate(&stranger, 16, 0, false), nullptr);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(stranger.allocations, 0u);
}

TEST(HostHeap, GivesNullWhileSwitchedToFailAndCountsEachRefusal)
{
	using Allocate = void* (*)(sim::host::HeapManager*, std::size_t, std::int32_t, bool);
	using Free = void (*)(sim::host::HeapManager*, void*, bool);
	const auto allocate = reinterpret_cast<Allocate>(Address(66859));
	const auto free = reinterpret_cast<Free>(Address(66861));
	auto* manager = reinterpret_cast<sim::host::HeapManager* (*)()>(Address(11045))();
	const std::uint64_t refusedBefore = manager->refusedAllocations;
	const std::uint64_t allocationsBefore = manager->allocations;
	const std::uint64_t liveBefore = manager->liveBlocks;

	sim::host::SetHeapFailing(true);
	testing::internal::CaptureStdout();
	void* refused = allocate(manager, 0x40, 0, false);
	const std::string printed = WithoutCarriageReturns(testing::internal::GetCapturedStdout());
	// The switch affects the whole process, so it goes back before any check is made.
	sim::host::SetHeapFailing(false);

	EXPECT_EQ(refused, nullptr);
	EXPECT_EQ(printed, "host: heap allocate refused (heap fail on); no memory given\n");
	EXPECT_EQ(manager->refusedAllocations, refusedBefore + 1);
	// A refusal raises only its own counter; it is neither an allocation nor a live block.
	EXPECT_EQ(manager->allocations, allocationsBefore);
	EXPECT_EQ(manager->liveBlocks, liveBefore);

	void* block = allocate(manager, 0x40, 0, false);
	EXPECT_NE(block, nullptr) << "switched back, the heap gives memory again";
	free(manager, block, false);
	EXPECT_EQ(manager->refusedAllocations, refusedBefore + 1);
}
