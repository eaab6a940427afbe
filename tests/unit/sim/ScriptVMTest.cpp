// The script VM through its virtual slots, with native-function objects of the test's own: what it
// reads at registration, what it refuses and deletes, the actor type, and which handles resolve.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Actors.h"
#include "HostItems.h"
#include "ScriptVM.h"
#include "TestNative.h"

using namespace sim::testing;

namespace
{
	std::string WithoutCarriageReturns(std::string text)
	{
		std::erase(text, '\r');
		return text;
	}

	// Makes an actor unavailable for one test.
	class Unavailable
	{
	public:
		explicit Unavailable(sim::Actor& actor) : _actor(actor) { _actor.SetAvailable(false); }
		Unavailable(const Unavailable&) = delete;
		Unavailable& operator=(const Unavailable&) = delete;
		~Unavailable() { _actor.SetAvailable(true); }

	private:
		sim::Actor& _actor;
	};
} // namespace

TEST(ScriptVm, ReadsEachDeclarationThroughItsSlotsAndKeepsRegistrationOrder)
{
	const int deletedBefore = TestNative::deleted;
	{
		sim::vm::VirtualMachine vm;
		const std::uint64_t actor = ActorTypeOf(&vm);
		// Every slot gives a value no other slot gives, so a slot read in the wrong place shows.
		ASSERT_TRUE(RegisterThroughSlot(
		    &vm, new TestNative("Ellowyn", "SetPhonemeModifier", {actor, kIntType, kFloatType}, kBoolType)));
		ASSERT_TRUE(RegisterThroughSlot(
		    &vm, new TestNative("Aardvark", "Member", {kStringType}, kNoneType, {}, false, true)));
		ASSERT_TRUE(RegisterThroughSlot(&vm, new TestNative("Ellowyn", "Count", {}, kIntType)));

		const auto& bound = vm.Bindings();
		ASSERT_EQ(bound.size(), 3u);
		EXPECT_EQ(bound[0].className, "Ellowyn");
		EXPECT_EQ(bound[0].name, "SetPhonemeModifier");
		EXPECT_EQ(bound[0].paramTypes, (std::vector<std::uint64_t>{actor, kIntType, kFloatType}));
		EXPECT_EQ(bound[0].returnType, kBoolType);
		EXPECT_TRUE(bound[0].isStatic);
		EXPECT_FALSE(bound[0].isLatent);
		EXPECT_EQ(bound[1].className + "." + bound[1].name, "Aardvark.Member")
		    << "registration order, not names";
		EXPECT_EQ(bound[1].paramTypes, std::vector<std::uint64_t>{kStringType});
		EXPECT_EQ(bound[1].returnType, kNoneType);
		EXPECT_FALSE(bound[1].isStatic);
		EXPECT_TRUE(bound[1].isLatent);
		EXPECT_EQ(bound[2].name, "Count");
		EXPECT_TRUE(bound[2].paramTypes.empty());
		EXPECT_EQ(TestNative::deleted, deletedBefore) << "the VM keeps what it bound";
	}
	EXPECT_EQ(TestNative::deleted, deletedBefore + 3) << "a destroyed VM frees what it owned through slot 1";
}

TEST(ScriptVm, RefusesASecondFunctionOfTheSameClassAndNameAndDeletesIt)
{
	sim::vm::VirtualMachine vm;
	auto* first = new TestNative("Ellowyn", "GetPhonemeModifier", {kIntType}, kIntType);
	ASSERT_TRUE(RegisterThroughSlot(&vm, first));
	ASSERT_TRUE(
	    RegisterThroughSlot(&vm, new TestNative("Visora_Settings", "GetPhonemeModifier", {}, kIntType)))
	    << "the same name in another class is another function";
	const int deletedBefore = TestNative::deleted;

	testing::internal::CaptureStdout();
	// Script names ignore letter case, so this is the same function.
	EXPECT_FALSE(RegisterThroughSlot(&vm, new TestNative("ellowyn", "GETPHONEMEMODIFIER", {}, kNoneType)));
	EXPECT_FALSE(RegisterThroughSlot(&vm, new TestNative("Ellowyn", "", {}, kNoneType)));
	EXPECT_FALSE(RegisterThroughSlot(&vm, nullptr));
	const std::string printed = WithoutCarriageReturns(testing::internal::GetCapturedStdout());

	EXPECT_EQ(printed, "vm: ellowyn.GETPHONEMEMODIFIER is bound already; the second registration is refused "
	                   "and its object deleted\n"
	                   "vm: a function without a class or a name (\"Ellowyn.\") is refused and its object "
	                   "deleted\n"
	                   "vm: RegisterFunction called without a function; refused\n");
	EXPECT_EQ(TestNative::deleted, deletedBefore + 2) << "each refused object is freed at once";
	ASSERT_EQ(vm.Bindings().size(), 2u);
	EXPECT_EQ(vm.Bindings()[0].function, reinterpret_cast<sim::vm::IFunction*>(first))
	    << "the first one stays";
	EXPECT_EQ(vm.Bindings()[0].paramTypes, std::vector<std::uint64_t>{kIntType});
}

struct FormTypeCase
{
	const char* name;
	bool withActorType;
	std::uint32_t formType;
	bool given;
};

class ScriptVmTypes : public testing::TestWithParam<FormTypeCase>
{
};

TEST_P(ScriptVmTypes, GiveTheActorTypeOnlyForActorsWhenTheVmHasIt)
{
	sim::vm::VirtualMachine vm(GetParam().withActorType);
	constexpr std::uint64_t kUntouched = 0x5EED;
	std::uint64_t type = kUntouched;

	EXPECT_EQ(TypeThroughSlot(&vm, GetParam().formType, &type), GetParam().given);
	if (!GetParam().given)
	{
		EXPECT_EQ(type, kUntouched) << "a refusal leaves the type as it was";
		return;
	}
	EXPECT_GE(type, 0x10000u) << "object types are above every type code";
	EXPECT_EQ(vm.TypeName(type), "Actor");
	std::uint64_t again = 0;
	TypeThroughSlot(&vm, GetParam().formType, &again);
	EXPECT_EQ(again, type) << "one record for the type";
}

INSTANTIATE_TEST_SUITE_P(FormTypes, ScriptVmTypes,
                         testing::Values(FormTypeCase{"Actor", true, 62, true},
                                         FormTypeCase{"ActorWithoutTheType", false, 62, false},
                                         FormTypeCase{"Npc", true, 43, false},
                                         FormTypeCase{"NoFormType", true, 0, false}),
                         [](const testing::TestParamInfo<FormTypeCase>& param) { return param.param.name; });

TEST(ScriptVm, ResolvesAHandleToItsActorOnlyWhileAvailableAndForTheActorFormType)
{
	sim::vm::VirtualMachine vm;
	sim::Actor& lydia = *sim::FindActor("Lydia");
	sim::Actor& mudcrab = *sim::FindActor("Mudcrab");
	const std::uint64_t lydiaHandle = sim::vm::HandleOf(lydia);
	EXPECT_EQ(lydiaHandle, 0x0000FFFF000A2C94u);

	struct HandleCase
	{
		const char* what;
		std::uint64_t handle;
		std::uint32_t formType;
		void* expected;
	} cases[] = {
	    {"an actor", lydiaHandle, 62, &lydia},
	    {"an actor without a face", sim::vm::HandleOf(mudcrab), 62, &mudcrab},
	    {"None", 0, 62, nullptr},
	    {"another form type", lydiaHandle, 43, nullptr},
	    {"the form ID alone", 0x000A2C94, 62, nullptr},
	    {"a handle of no actor", 0x0000FFFF00000001, 62, nullptr},
	    {"another handle base", 0x0001FFFF000A2C94, 62, nullptr},
	};
	for (const HandleCase& c : cases)
	{
		EXPECT_EQ(ObjectThroughSlot(&vm, c.handle, c.formType), c.expected) << c.what;
	}

	{
		Unavailable unloaded(lydia);
		EXPECT_EQ(ObjectThroughSlot(&vm, lydiaHandle, 62), nullptr) << "an unavailable actor";
		EXPECT_EQ(sim::vm::HandleOf(lydia), lydiaHandle) << "its handle stays the same";
	}
	EXPECT_EQ(ObjectThroughSlot(&vm, lydiaHandle, 62), &lydia) << "available again";
}

TEST(ScriptVm, InternsEachTextOnceAndKeepsItForItsLife)
{
	sim::vm::VirtualMachine vm;
	const char* greeting = vm.Intern("hello");
	std::string copy = "hello";
	EXPECT_EQ(vm.Intern(copy), greeting);
	copy.assign("changed"); // the VM's copy does not follow its source
	for (int i = 0; i < 1000; ++i)
	{
		vm.Intern("filler " + std::to_string(i));
	}
	EXPECT_STREQ(greeting, "hello");
	EXPECT_EQ(vm.Intern("hello"), greeting);
	EXPECT_STREQ(vm.Intern(""), "") << "an empty text is a text, not null";
	EXPECT_NE(vm.Intern("Hello"), greeting) << "text keeps its letter case";
}

// The host's VM is reached as a plug-in reaches it: 514315 holds the runtime, +0x200 the VM.
TEST(ScriptVm, TheHostsVmIsFoundThroughItsRuntime)
{
	const sim::host::HostItem* holder = sim::host::FindItem(514315);
	ASSERT_NE(holder, nullptr);
	void* const* slot = reinterpret_cast<void* const*>(holder->address);
	ASSERT_EQ(sim::vm::ScriptVM(), nullptr) << "no other test made the host's VM";
	EXPECT_EQ(*slot, nullptr) << "null until the VM exists";

	sim::vm::VirtualMachine& vm = sim::vm::CreateScriptVM(true);
	ASSERT_NE(*slot, nullptr);
	void* found = nullptr;
	std::memcpy(&found, static_cast<const std::uint8_t*>(*slot) + 0x200, sizeof(found));
	EXPECT_EQ(found, &vm);
	EXPECT_EQ(sim::vm::ScriptVM(), &vm);
	EXPECT_NE(ActorTypeOf(found), kNoneType) << "the VM's own slots work through that pointer";

	// The other tests see the host as it starts; the VM itself lives on, as the host's always does.
	sim::host::g_scriptRuntimeHolder = nullptr;
}
