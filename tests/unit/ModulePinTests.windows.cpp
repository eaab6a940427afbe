// The plug-in's pin in a real Windows loader: a DLL that pinned itself outlives FreeLibrary, as
// visora.dll must when its load answers false; one that did not is unmapped.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "platform/ModulePin.h"

namespace
{
	constexpr const wchar_t* kProbe = L"visora_pin_probe.dll";
	using PinFunction = std::uint32_t (*)();

	// In this order: a pin lasts as long as the process.
	TEST(ModulePin, ADllThatPinnedItselfStaysMappedAfterFreeLibraryAndOneThatDidNotIsUnmapped)
	{
		HMODULE probe = LoadLibraryW(kProbe);
		ASSERT_NE(probe, nullptr) << "error " << GetLastError();
		ASSERT_TRUE(FreeLibrary(probe));
		EXPECT_EQ(GetModuleHandleW(kProbe), nullptr) << "without a pin FreeLibrary unmaps the DLL";

		probe = LoadLibraryW(kProbe);
		ASSERT_NE(probe, nullptr) << "error " << GetLastError();
		// GetProcAddress knows no signatures; the export has this one.
		const auto pin = reinterpret_cast<PinFunction>(
		    reinterpret_cast<void (*)()>(GetProcAddress(probe, "PinProbe_Pin")));
		ASSERT_NE(pin, nullptr);
		ASSERT_EQ(pin(), 0u);
		ASSERT_TRUE(FreeLibrary(probe));
		EXPECT_EQ(GetModuleHandleW(kProbe), probe) << "the loader's FreeLibrary unmapped a pinned DLL";

		// More unloads than loads: the count of a pinned DLL never reaches zero, and its code runs.
		FreeLibrary(probe);
		FreeLibrary(probe);
		EXPECT_EQ(GetModuleHandleW(kProbe), probe);
		EXPECT_EQ(pin(), 0u) << "a second pin of a pinned DLL succeeds";
	}

	// The log line of a refused pin carries the system's words, without the line break they end in.
	TEST(ModulePin, TheSystemsWordsForAnErrorComeWithoutTheirLineBreak)
	{
		const auto text = Visora::platform::DescribeSystemError(ERROR_ACCESS_DENIED);
		EXPECT_FALSE(text.empty());
		EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
		EXPECT_NE(text.back(), '.') << text;
	}
} // namespace
