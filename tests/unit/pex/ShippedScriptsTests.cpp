// The two scripts the mod ships: their sources compile to exactly the natives the plug-in binds,
// the same bytes every time, and the .pex files the build laid out are those bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "Pex.h"

namespace
{
	using Bytes = std::vector<std::uint8_t>;

	bool ReadWholeFile(const std::string& path, std::string& text)
	{
		std::FILE* file = std::fopen(path.c_str(), "rb");
		if (file == nullptr)
		{
			return false;
		}
		char chunk[4096];
		while (const auto got = std::fread(chunk, 1, sizeof chunk, file))
		{
			text.append(chunk, got);
		}
		std::fclose(file);
		return true;
	}

	struct ExpectedFunction
	{
		const char* name;
		const char* returnType;
		std::vector<pex::Parameter> params;
	};

	struct ShippedScript
	{
		const char* name;
		std::vector<ExpectedFunction> functions;
	};

	// The natives as the plug-in registers them (README, "Script functions for other mods").
	const ShippedScript kShipped[] = {
	    {"Ellowyn",
	     {{"SetPhonemeModifier",
	       "Bool",
	       {{"akActor", "Actor"}, {"aiMode", "Int"}, {"aiIndex", "Int"}, {"aiValue", "Int"}}},
	      {"GetPhonemeModifier", "Int", {{"akActor", "Actor"}, {"aiMode", "Int"}, {"aiIndex", "Int"}}}}},
	    {"Visora_Settings",
	     {{"GetSettingBool", "Bool", {{"asSection", "String"}, {"asKey", "String"}}},
	      {"GetSettingFloat", "Float", {{"asSection", "String"}, {"asKey", "String"}}},
	      {"SetSettingBool", "None", {{"asSection", "String"}, {"asKey", "String"}, {"abValue", "Bool"}}},
	      {"SetSettingFloat", "None", {{"asSection", "String"}, {"asKey", "String"}, {"afValue", "Float"}}},
	      {"SaveSettings", "None", {}}}},
	};

	class ShippedScripts : public ::testing::TestWithParam<ShippedScript>
	{
	protected:
		void SetUp() override
		{
			fileName = std::string(GetParam().name) + ".psc";
			ASSERT_TRUE(ReadWholeFile(std::string(VISORA_SCRIPT_SOURCE_DIR) + "/" + fileName, source))
			    << fileName;
			auto result = pex::Compile(source, fileName);
			if (const auto* error = std::get_if<pex::CompileError>(&result))
			{
				FAIL() << error->ToString();
			}
			script = std::get<pex::Script>(result);
		}

		std::string fileName;
		std::string source;
		pex::Script script;
	};

	TEST_P(ShippedScripts, DeclareTheNativesThePluginBinds)
	{
		const auto& expected = GetParam();
		EXPECT_EQ(script.sourceFileName, fileName);
		EXPECT_EQ(script.name, expected.name);
		EXPECT_EQ(script.parent, "");
		EXPECT_EQ(script.userFlags, pex::kHiddenFlag);
		EXPECT_FALSE(script.doc.empty());
		ASSERT_EQ(script.functions.size(), expected.functions.size());
		for (std::size_t i = 0; i < expected.functions.size(); ++i)
		{
			const auto& function = script.functions[i];
			SCOPED_TRACE(function.name);
			EXPECT_EQ(function.name, expected.functions[i].name);
			EXPECT_EQ(function.returnType, expected.functions[i].returnType);
			EXPECT_EQ(function.params, expected.functions[i].params);
			EXPECT_TRUE(function.isGlobal);
			EXPECT_TRUE(function.isNative);
			EXPECT_EQ(function.userFlags, 0u);
			// Docs keep their words and line breaks, not the braces or the blanks around them.
			ASSERT_FALSE(function.doc.empty());
			EXPECT_NE(function.doc.front(), '{');
			EXPECT_NE(function.doc.back(), '}');
			EXPECT_NE(function.doc.back(), '\n');
			EXPECT_NE(source.find(function.doc), std::string::npos);
		}
	}

	TEST_P(ShippedScripts, ReadBackAndCompileToTheSameBytesAgain)
	{
		const auto bytes = pex::Write(script);
		EXPECT_EQ(pex::Read(bytes), script);
		const auto again = pex::Compile(source, fileName);
		ASSERT_TRUE(std::holds_alternative<pex::Script>(again));
		EXPECT_EQ(pex::Write(std::get<pex::Script>(again)), bytes);
	}

	// What visora-pexc made during the build (under Wine in the cross build) is what this library
	// makes here: a stale or differently built file would differ.
	TEST_P(ShippedScripts, BuildLaidOutTheCompiledBytes)
	{
		const auto bytes = pex::Write(script);
		std::vector<std::string> folders = {VISORA_PACKAGE_DIR "/Scripts"};
#ifdef VISORA_GAME_DIR
		folders.push_back(VISORA_GAME_DIR "/Data/Scripts");
#endif
		for (const auto& folder : folders)
		{
			const auto path = folder + "/" + GetParam().name + ".pex";
			std::string built;
			ASSERT_TRUE(ReadWholeFile(path, built)) << path;
			EXPECT_EQ(Bytes(built.begin(), built.end()), bytes) << path;
		}
	}

	INSTANTIATE_TEST_SUITE_P(Pex, ShippedScripts, ::testing::ValuesIn(kShipped),
	                         [](const auto& param) { return std::string(param.param.name); });
} // namespace
