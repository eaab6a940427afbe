/*
 * Checks how a loaded module is described from its headers, with the test program itself as the
 * sample, and which error a module that is not loaded gives.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "REL/Relocation.h"

namespace
{
	// Gives the test an address known to be code of this program, which the reported text range
	// must contain.
	void FunctionInThisModule() {}

	TEST(HostModule, DescribesALoadedModuleByItsHeaders)
	{
		const auto module = REL::detail::DescribeModule("visora_plugin_tests.exe");
		EXPECT_EQ(module.base, reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)));
		const auto code = reinterpret_cast<std::uintptr_t>(&FunctionInThisModule);
		EXPECT_GT(module.text.size, 0u);
		EXPECT_LE(module.text.address, code);
		EXPECT_LT(code, module.text.address + module.text.size);
		EXPECT_FALSE(module.version) << "the test program has no version resource";
	}

	TEST(HostModule, AModuleThatIsNotLoadedIsAFatalErrorNamingIt)
	{
		try
		{
			REL::detail::DescribeModule("SkyrimSE.exe");
			FAIL() << "no error";
		}
		catch (const REL::FatalError& error)
		{
			EXPECT_STREQ(error.headline().c_str(), "Failed to get handle to module!");
			EXPECT_NE(error.detail().find("SkyrimSE.exe is not loaded in this process"), std::string::npos);
		}
	}
} // namespace
