// The host items lie inside the simulator's module, functions in code and data in data, and the
// ones with calling conventions worth checking work through their addresses.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "Actors.h"
#include "HostItems.h"

namespace
{
	std::uintptr_t Address(std::uint64_t id)
	{
		const sim::host::HostItem* item = sim::host::FindItem(id);
		EXPECT_NE(item, nullptr) << "ID " << id;
		return item == nullptr ? 0 : item->address;
	}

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
		reinterpret_cast<ConsolePrintFunction>(Address(50180))(console, format, args);
		va_end(args);
	}
} // namespace

TEST(HostItems, LieInsideTheModuleFunctionsInCodeDataInData)
{
	const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
	const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
	const auto* nt =
	    reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + static_cast<std::uintptr_t>(dos->e_lfanew));
	const std::uintptr_t end = base + nt->OptionalHeader.SizeOfImage;

	std::uint64_t previousId = 0;
	for (const sim::host::HostItem& item : sim::host::Items())
	{
		EXPECT_GT(item.id, previousId) << "items are listed in rising ID order";
		previousId = item.id;
		EXPECT_GT(item.address, base) << item.id;
		EXPECT_LT(item.address, end) << item.id;

		MEMORY_BASIC_INFORMATION memory{};
		ASSERT_NE(VirtualQuery(reinterpret_cast<void*>(item.address), &memory, sizeof(memory)), 0u);
		const bool executable = (memory.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
		                                           PAGE_EXECUTE_WRITECOPY)) != 0;
		EXPECT_EQ(executable, item.kind == sim::host::ItemKind::Function) << item.id << " " << item.name;
	}
	EXPECT_EQ(sim::host::Items().size(), 18u);
}

TEST(HostItems, PatchSitesAreWholeBlocksThatCountTheirCalls)
{
	// The plug-in writes at +0x139 and +0x182 of 26417, +0x52 of 25979 and +739 to +748 of 26407, and
	// checks nothing first: each site must own all of those bytes.
	for (const std::uint64_t id : {26417u, 25979u, 26407u})
	{
		const auto* bytes = reinterpret_cast<const std::uint8_t*>(Address(id));
		EXPECT_EQ(bytes[0], 0xE9) << id << " starts by jumping to its placeholder";
		for (std::size_t i = 5; i < sim::host::kPatchSiteSize; ++i)
		{
			ASSERT_EQ(bytes[i], 0xCC) << id << " byte " << i;
		}
		const std::uint32_t before = sim::host::CallCount(id);
		EXPECT_EQ(reinterpret_cast<std::uint64_t (*)()>(Address(id))(), 0u);
		EXPECT_EQ(sim::host::CallCount(id), before + 1) << id;
	}
}

TEST(HostItems, PointerVariablesHoldTheirObjects)
{
	// The plug-in reads these pointers; a table entry with the object's address in place of the
	// variable's would pass every other check.
	EXPECT_EQ(*reinterpret_cast<sim::host::ConsoleObject**>(Address(515064)),
	          &sim::host::g_consoleObjectStorage);
	EXPECT_EQ(*reinterpret_cast<void**>(Address(514315)), nullptr);

	sim::Actor* lydia = sim::FindActor("lydia");
	ASSERT_NE(lydia, nullptr);
	sim::host::g_selectedReference = lydia;
	EXPECT_EQ(*reinterpret_cast<sim::Actor**>(Address(517014)), lydia);
	sim::host::g_selectedReference = nullptr;
	EXPECT_EQ(*reinterpret_cast<sim::Actor**>(Address(517014)), nullptr);
}

TEST(HostConsolePrint, PrintsTheFormattedArgumentListLineByLine)
{
	sim::host::ConsoleObject* console = *reinterpret_cast<sim::host::ConsoleObject**>(Address(515064));
	const std::uint32_t linesBefore = console->linesPrinted;

	testing::internal::CaptureStdout();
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
	EXPECT_EQ(sim::host::g_consoleObjectStorage.wrongReceiverCalls, wrongBefore + 1);
}

TEST(HostHeap, AllocatesAlignedBlocksAndFreesThem)
{
	using Allocate = void* (*)(sim::host::HeapManager*, std::size_t, std::uint32_t, bool);
	using Free = void (*)(sim::host::HeapManager*, void*, bool);
	const auto allocate = reinterpret_cast<Allocate>(Address(66859));
	const auto free = reinterpret_cast<Free>(Address(66861));
	auto* manager = reinterpret_cast<sim::host::HeapManager*>(Address(11045));
	const std::uint64_t liveBefore = manager->liveBlocks;

	void* block = allocate(manager, 0x50, 0, false);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
	std::memset(block, 0xAB, 0x50);
	void* aligned = allocate(manager, 100, 64, true);
	ASSERT_NE(aligned, nullptr);
	EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0u);
	EXPECT_EQ(manager->liveBlocks, liveBefore + 2);

	free(manager, block, false);
	free(manager, aligned, true);
	free(manager, nullptr, false);
	EXPECT_EQ(manager->liveBlocks, liveBefore);

	sim::host::HeapManager stranger{};
	testing::internal::CaptureStdout();
	EXPECT_EQ(allocate(&stranger, 16, 0, false), nullptr);
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(stranger.allocations, 0u);
}
