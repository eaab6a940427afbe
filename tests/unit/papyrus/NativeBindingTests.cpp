// The kit's native binding and the plug-in's registrations, through a script VM and host heap of
// the test's own: what each class hands to the VM, in order; the actor type that the VM may lack;
// a heap without room; the function objects' slots and their life on the host's heap.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ScriptFakes.h"
#include "VirtualSlots.h"
#include "papyrus/Ellowyn.h"
#include "papyrus/SettingsFunctions.h"
#include "settings/SettingsTestSupport.h"

namespace Visora
{
	namespace
	{
		using namespace testing;
		namespace Code = RE::BSScript::TypeCode;
		using Settings::testing::LogCapture;
		using Settings::testing::ScratchFolder;

		constexpr TypeInfo kActor = FakeScriptMachine::kActorType;

		class NativeBindingTest : public ::testing::Test
		{
		protected:
			void SetUp() override { InstallScriptHost(); }
			void TearDown() override { REL::testing::InstallHost(std::nullopt, std::nullopt); }

			std::vector<std::string> Errors(const LogCapture& log)
			{
				std::vector<std::string> lines;
				for (const std::string& line : log.Lines())
				{
					lines.push_back(line.substr(line.find("): ") + 3));
				}
				return lines;
			}
		};

		TEST_F(NativeBindingTest, EachClassHandsItsNativesToTheVmInOrderWithTheirTypes)
		{
			FakeScriptMachine vm;
			EXPECT_TRUE(RegisterSettingsFunctions(vm.AsHost()));
			EXPECT_TRUE(RegisterEllowynFunctions(vm.AsHost()));

			const std::vector<Bound> expected = {
			    {"Visora_Settings",
			     "GetSettingBool",
			     {Code::kString, Code::kString},
			     Code::kBool,
			     true,
			     false,
			     nullptr},
			    {"Visora_Settings",
			     "GetSettingFloat",
			     {Code::kString, Code::kString},
			     Code::kFloat,
			     true,
			     false,
			     nullptr},
			    {"Visora_Settings",
			     "SetSettingBool",
			     {Code::kString, Code::kString, Code::kBool},
			     Code::kNone,
			     true,
			     false,
			     nullptr},
			    {"Visora_Settings",
			     "SetSettingFloat",
			     {Code::kString, Code::kString, Code::kFloat},
			     Code::kNone,
			     true,
			     false,
			     nullptr},
			    {"Visora_Settings", "SaveSettings", {}, Code::kNone, true, false, nullptr},
			    {"Ellowyn",
			     "SetPhonemeModifier",
			     {kActor, Code::kInt, Code::kInt, Code::kInt},
			     Code::kBool,
			     true,
			     false,
			     nullptr},
			    {"Ellowyn",
			     "GetPhonemeModifier",
			     {kActor, Code::kInt, Code::kInt},
			     Code::kInt,
			     true,
			     false,
			     nullptr},
			};
			EXPECT_EQ(vm.bound, expected);
			EXPECT_EQ(FakeHeap::allocations, 7) << "every function object lives on the host's heap";
			EXPECT_EQ(FakeHeap::wrongManager, 0)
			    << "allocate (manager, size, 0, false), free (manager, block, false)";
		}

		TEST_F(NativeBindingTest, WithoutAnActorTypeTheParameterHasNoneAndRegistrationGoesOn)
		{
			ScratchFolder folder;
			LogCapture log(folder.path() / "visora.log");
			FakeScriptMachine vm;
			vm.hasActorType = false;

			EXPECT_TRUE(RegisterEllowynFunctions(vm.AsHost()));

			ASSERT_EQ(vm.bound.size(), 2u);
			EXPECT_EQ(vm.bound[0].params,
			          (std::vector<TypeInfo>{Code::kNone, Code::kInt, Code::kInt, Code::kInt}));
			EXPECT_EQ(vm.bound[1].params, (std::vector<TypeInfo>{Code::kNone, Code::kInt, Code::kInt}));
			EXPECT_EQ(Errors(log), (std::vector<std::string>{"[ERROR] Failed to get vm type id for class!",
			                                                 "[ERROR] Failed to get vm type id for class!"}));
		}

		TEST_F(NativeBindingTest, AHeapWithoutRoomStopsTheClassWithALineAndNoException)
		{
			ScratchFolder folder;
			LogCapture log(folder.path() / "visora.log");
			FakeScriptMachine vm;
			FakeHeap::refuse = true;

			EXPECT_FALSE(RegisterSettingsFunctions(vm.AsHost()));
			EXPECT_FALSE(RegisterEllowynFunctions(vm.AsHost()));

			EXPECT_TRUE(vm.bound.empty());
			EXPECT_EQ(Errors(log),
			          (std::vector<std::string>{
			              "[ERROR] Couldn't allocate the native function Visora_Settings.GetSettingBool on "
			              "the game's "
			              "heap; it and the Visora_Settings natives after it are not registered.",
			              "[ERROR] Couldn't allocate the native function Ellowyn.SetPhonemeModifier on the "
			              "game's heap; "
			              "it and the Ellowyn natives after it are not registered."}));
			EXPECT_THROW(RE::HeapAllocate(16), std::bad_alloc) << "the kit raises the standard out-of-memory";
		}

		TEST_F(NativeBindingTest, TheVmFreesWhatItOwnsOnTheHostsHeap)
		{
			{
				FakeScriptMachine vm;
				RegisterEllowynFunctions(vm.AsHost());
				EXPECT_EQ(FakeHeap::frees, 0);
			}
			EXPECT_EQ(FakeHeap::frees, 2) << "the deleting destructor gives the block back to the host";
			EXPECT_EQ(FakeHeap::wrongManager, 0);
		}

		TEST_F(NativeBindingTest, ACallWithTheWrongNumberOfArgumentsIsRefusedAndLeavesTheResult)
		{
			FakeScriptMachine vm;
			RegisterEllowynFunctions(vm.AsHost());
			const Variable args[] = {Object(0), Int(0), Int(0)};
			Variable result{0xBAD, {}};
			EXPECT_FALSE(vm.bound[0].function->Call(vm.AsHost(), args, 3, &result))
			    << "SetPhonemeModifier takes 4";
			EXPECT_EQ(result.type, 0xBADu);
			EXPECT_TRUE(vm.bound[1].function->Call(vm.AsHost(), args, 3, &result));
			EXPECT_EQ(result.type, Code::kInt);
			EXPECT_EQ(result.value.i, -1) << "None has no face";
		}

		TEST(NativeFunctionSlots, AreWhereTheVmCallsThem)
		{
			using RE::BSScript::IFunction;
			using virtual_slots::SlotOf;
			EXPECT_EQ(SlotOf(&IFunction::GetName), 2u);
			EXPECT_EQ(SlotOf(&IFunction::GetObjectTypeName), 3u);
			EXPECT_EQ(SlotOf(&IFunction::GetParamCount), 4u);
			EXPECT_EQ(SlotOf(&IFunction::GetParamType), 5u);
			EXPECT_EQ(SlotOf(&IFunction::GetReturnType), 6u);
			EXPECT_EQ(SlotOf(&IFunction::IsStatic), 7u);
			EXPECT_EQ(SlotOf(&IFunction::IsLatent), 8u);
			EXPECT_EQ(SlotOf(&IFunction::Call), 9u);
		}
	} // namespace
} // namespace Visora
