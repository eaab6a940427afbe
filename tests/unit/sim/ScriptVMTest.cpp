// The script VM through its table as a plug-in reaches it, with native-function objects of the
// test's own: what bind reads and takes, what it refuses and destroys, the actors' object type, the
// handle policy, the script objects' counts, the string pool, and `vm release`.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Actors.h"
#include "HostItems.h"
#include "ScriptVM.h"
#include "StringPool.h"
#include "TestNative.h"

using namespace sim::testing;

namespace
{
	// Captured output can hold "\r\n" where the test program's stdout is in text mode, so the '\r'
	// is stripped before it is compared with literals that use '\n' alone.
	std::string WithoutCarriageReturns(std::string text)
	{
		std::erase(text, '\r');
		return text;
	}

	// The counter belongs to the host's one heap manager and runs on from test to test, so a test
	// takes a reading first and checks only the difference.
	std::uint64_t LiveBlocks()
	{
		return sim::host::g_heapManager.liveBlocks.load();
	}

	// The cast checks nothing: the caller must name an ID the host has, since the lookup's result
	// is dereferenced at once, and a function type that matches that item.
	template <typename Function> Function Item(std::uint64_t id)
	{
		return reinterpret_cast<Function>(sim::host::FindItem(id)->address);
	}

	// Makes an actor unavailable for one test.
	class Unavailable
	{
	public:
		explicit Unavailable(sim::Actor& actor) : _actor(actor) { _actor.SetAvailable(false); }
		// A copy's destructor would make the actor available again while the first object still
		// meant to hold it unavailable.
		Unavailable(const Unavailable&) = delete;
		Unavailable& operator=(const Unavailable&) = delete;
		// Sets the actor available whatever it was before, so this suits only an actor that was
		// available when the object was made.
		~Unavailable() { _actor.SetAvailable(true); }

	private:
		sim::Actor& _actor;
	};
} // namespace

TEST(ScriptVm, BindReadsTheNativeThroughItsSlotsAndTakesItsReference)
{
	// Both readings come before the VM exists, because the last checks run after it is gone and
	// expect the heap back at this level. The destroyed count is a static shared by the whole test
	// program.
	const int destroyedBefore = Destroyed().destroyed;
	const std::uint64_t liveBefore = LiveBlocks();
	{
		// The inner block ends the VM's life before the final checks, so its destructor's work can
		// be counted.
		sim::vm::VirtualMachine vm;
		void* const game = vm.GameObject();
		// The type comes back as its address in an integer, with the handed-out reference already
		// returned. It stays valid because the VM keeps a reference of its own.
		const std::uint64_t actor = ActorTypeOf(game);
		// Every slot gives a value no other slot gives, so a slot read in the wrong place shows.
		TestNative* set =
		    MakeNative("Ellowyn", "SetPhonemeModifier", {actor, kIntType, kFloatType}, kBoolType);
		TestNative* member = MakeNative("Aardvark", "Member", {kStringType}, kNoneType, {}, false);
		// Read only after both natives exist: each has a parameter named "param1", so they share
		// one pool entry, and making the second one later would raise the count by itself.
		const std::uint16_t nameCount = StringCount(set->params[0].name);
		ASSERT_TRUE(BindThroughSlot(game, set));
		ASSERT_TRUE(BindThroughSlot(game, member));
		ASSERT_TRUE(BindThroughSlot(game, MakeNative("Ellowyn", "Count", {}, kIntType)));

		const auto& bound = vm.Bindings();
		// An assertion rather than an expectation, since the lines below index into the list.
		ASSERT_EQ(bound.size(), 3u);
		EXPECT_EQ(bound[0].className, "Ellowyn");
		EXPECT_EQ(bound[0].name, "SetPhonemeModifier");
		EXPECT_EQ(bound[0].stateName, "");
		EXPECT_EQ(bound[0].paramTypes, (std::vector<std::uint64_t>{actor, kIntType, kFloatType}));
		EXPECT_EQ(bound[0].paramNames, (std::vector<std::string>{"param1", "param2", "param3"}));
		EXPECT_EQ(bound[0].returnType, kBoolType);
		EXPECT_TRUE(bound[0].isStatic);
		EXPECT_EQ(bound[1].className + "." + bound[1].name, "Aardvark.Member") << "binding order, not names";
		EXPECT_EQ(bound[1].paramTypes, std::vector<std::uint64_t>{kStringType});
		EXPECT_EQ(bound[1].returnType, kNoneType);
		EXPECT_FALSE(bound[1].isStatic);
		EXPECT_TRUE(bound[2].paramTypes.empty());

		// MakeNative leaves the count at 0, so 1 means the VM took exactly one reference and kept
		// no temporary one.
		EXPECT_EQ(set->refCount, 1u) << "the VM's counted pointer";
		// These slots give the name, class, state, return type, parameter count and static flag.
		// At least one call is asked for, so the VM may read a slot more than once.
		for (const std::size_t slot : {0x01, 0x02, 0x03, 0x04, 0x05, 0x09})
		{
			EXPECT_GE(set->state->slotCalls[slot], 1u) << "slot " << slot;
		}
		EXPECT_EQ(set->state->slotCalls[0x06], 3u) << "one GetParam per parameter";
		// Slot 0 destroys, 0x0F calls, 0x15 tells whether there is a behaviour and 0x16
		// dispatches. Binding must only read the native, so none of them may have been entered.
		for (const std::size_t slot : {0x00, 0x0F, 0x15, 0x16})
		{
			EXPECT_EQ(set->state->slotCalls[slot], 0u) << "slot " << slot;
		}
		EXPECT_EQ(StringCount(set->params[0].name), nameCount) << "the VM released the copy GetParam gave it";
		EXPECT_EQ(Destroyed().destroyed, destroyedBefore) << "the VM keeps what it bound";
	}
	EXPECT_EQ(Destroyed().destroyed, destroyedBefore + 3) << "a destroyed VM drops its references";
	EXPECT_EQ(Destroyed().lastFlags, 1u) << "the last reference destroys with flags 1";
	// Five blocks have to come back: two each for the natives with parameters (object and
	// parameter array) and one for Count. Flags bit 0 is what makes Destroy free the object's own
	// block.
	EXPECT_EQ(LiveBlocks(), liveBefore) << "each native freed itself and its parameters on the game heap";
}

TEST(ScriptVm, RefusesASecondNativeOfTheSameClassAndNameAndDestroysIt)
{
	sim::vm::VirtualMachine vm;
	void* const game = vm.GameObject();
	TestNative* first = MakeNative("Ellowyn", "GetPhonemeModifier", {kIntType}, kIntType);
	ASSERT_TRUE(BindThroughSlot(game, first));
	ASSERT_TRUE(BindThroughSlot(game, MakeNative("Visora_Settings", "GetPhonemeModifier", {}, kIntType)))
	    << "the same name in another class is another function";
	// Taken after the two successful binds, so the differences below come from the refused natives
	// alone.
	const int destroyedBefore = Destroyed().destroyed;
	const std::uint64_t liveBefore = LiveBlocks();

	// Another holder keeps this one alive past the refusal.
	TestNative* held = MakeNative("Ellowyn", "getPhonemeModifier", {}, kNoneType);
	// Stands for the other holder. The VM's reference comes and goes on top of this one, so the
	// count ends at 1 and never reaches the 0 that would destroy the native.
	held->refCount = 1;
	testing::internal::CaptureStdout();
	// Script names ignore letter case, so these are the same function; the pool gives each name the
	// spelling it was first interned in.
	EXPECT_FALSE(
	    BindThroughSlot(game, MakeNative("ellowyn", "GETPHONEMEMODIFIER", {kStringType}, kNoneType)));
	EXPECT_FALSE(BindThroughSlot(game, MakeNative("Ellowyn", "", {}, kNoneType)));
	EXPECT_FALSE(BindThroughSlot(game, held));
	EXPECT_FALSE(BindThroughSlot(game, nullptr));
	const std::string printed = WithoutCarriageReturns(testing::internal::GetCapturedStdout());

	EXPECT_EQ(printed, "vm: Ellowyn.GetPhonemeModifier is bound already; the second registration is refused; "
	                   "the VM drops its reference and the native is destroyed\n"
	                   "vm: a native without a class or a name (\"Ellowyn.\") is refused; the VM drops its "
	                   "reference and the native is destroyed\n"
	                   "vm: Ellowyn.GetPhonemeModifier is bound already; the second registration is refused; "
	                   "the VM drops its reference, others hold it still\n"
	                   "vm: BindNativeMethod called without a function; refused\n");
	// The duplicate in other letter case and the nameless one are destroyed. The held one
	// survives, and the null call has nothing to destroy.
	EXPECT_EQ(Destroyed().destroyed, destroyedBefore + 2);
	EXPECT_EQ(Destroyed().lastFlags, 1u);
	EXPECT_EQ(LiveBlocks(), liveBefore + 1) << "the refused ones freed their blocks; the held one is alive";
	EXPECT_EQ(held->refCount, 1u);
	ASSERT_EQ(vm.Bindings().size(), 2u);
	EXPECT_EQ(vm.Bindings()[0].function, first) << "the first one stays";
	EXPECT_EQ(first->refCount, 1u);
	// Drops the count from 1 to 0, which destroys the native; otherwise its block would stay live
	// after the test.
	sim::vm::DropNativeReference(held);
}

struct TypeIdCase
{
	// Becomes the end of the test's name, so it must be unique among the cases and hold only
	// characters GoogleTest accepts there.
	const char* name;
	bool withActorType;
	std::uint32_t typeId;
	bool given;
};

class ScriptVmTypes : public testing::TestWithParam<TypeIdCase>
{
};

TEST_P(ScriptVmTypes, GiveACountedActorTypeOnlyForActorsWhenTheVmHasIt)
{
	sim::vm::VirtualMachine vm(GetParam().withActorType);
	void* const game = vm.GameObject();
	void* type = nullptr;

	// The answer and the out pointer are checked apart: a refusal must return false and also leave
	// the null that was passed in.
	EXPECT_EQ(TypeThroughSlot(game, GetParam().typeId, &type), GetParam().given);
	if (!GetParam().given)
	{
		EXPECT_EQ(type, nullptr) << "a refusal leaves the pointer as it was";
		return;
	}
	ASSERT_NE(type, nullptr);
	EXPECT_GE(reinterpret_cast<std::uint64_t>(type), 16u) << "object types are above every type code";
	EXPECT_EQ(vm.TypeName(reinterpret_cast<std::uint64_t>(type)), "Actor");
	// The count is the first four bytes of the type object, so the pointer can be read as a
	// pointer to it.
	const std::uint32_t count = *static_cast<std::uint32_t*>(type);
	EXPECT_EQ(count, 2u) << "the VM's own reference and the one handed out";

	// The out pointer is counted: giving it again drops the reference it held.
	void* again = type;
	// Passing a pointer that already holds the type must take one reference and drop one, so the
	// count stays 2. Without the drop it would read 3.
	TypeThroughSlot(game, GetParam().typeId, &again);
	EXPECT_EQ(again, type) << "one record for the type";
	EXPECT_EQ(*static_cast<std::uint32_t*>(type), count);
}

// 62 is the actor type ID and succeeds only in a VM built with the type. 43 and 0 are refused even
// there, which shows that the ID itself is checked.
INSTANTIATE_TEST_SUITE_P(TypeIds, ScriptVmTypes,
                         testing::Values(TypeIdCase{"Actor", true, 62, true},
                                         TypeIdCase{"ActorWithoutTheType", false, 62, false},
                                         TypeIdCase{"Npc", true, 43, false},
                                         TypeIdCase{"NoTypeId", true, 0, false}),
                         [](const testing::TestParamInfo<TypeIdCase>& param) { return param.param.name; });

TEST(ScriptVm, TheHandlePolicyResolvesAnActorsHandleOnlyWhileAvailable)
{
	sim::vm::VirtualMachine vm;
	void* const policy = PolicyOf(vm.GameObject());
	ASSERT_EQ(policy, vm.HandlePolicy());
	// The slots are plain functions that take the policy object first. Each signature here must
	// match its slot, as SlotOf casts without checking.
	const auto isType = SlotOf<bool (*)(void*, std::uint32_t, std::uint64_t)>(policy, 0x01);
	const auto available = SlotOf<bool (*)(void*, std::uint64_t)>(policy, 0x02);
	const auto object = SlotOf<void* (*)(void*, std::uint32_t, std::uint64_t)>(policy, 0x08);

	sim::Actor& lydia = *sim::FindActor("Lydia");
	sim::Actor& mudcrab = *sim::FindActor("Mudcrab");
	const std::uint64_t lydiaHandle = sim::vm::HandleOf(lydia);
	// The low half is the form ID, 0x000A2C94, and the high half is 0x0000FFFF. The table below
	// shows that the form ID without that high half is no handle.
	EXPECT_EQ(lydiaHandle, 0x0000FFFF000A2C94u);

	// Each row asks all three slots about one handle. In "another type" the handle is still
	// available, because that slot takes no type, while the two that take one refuse.
	const struct
	{
		const char* what;
		std::uint32_t typeId;
		std::uint64_t handle;
		bool isType;
		bool available;
		void* object;
	} cases[] = {
	    {"an actor", 62, lydiaHandle, true, true, &lydia},
	    {"an actor without a face", 62, sim::vm::HandleOf(mudcrab), true, true, &mudcrab},
	    {"None", 62, 0, false, false, nullptr},
	    {"another type", 43, lydiaHandle, false, true, nullptr},
	    {"the form ID alone", 62, 0x000A2C94, false, false, nullptr},
	    {"a handle of no actor", 62, 0x0000FFFF00000001, false, false, nullptr},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(isType(policy, c.typeId, c.handle), c.isType) << c.what;
		EXPECT_EQ(available(policy, c.handle), c.available) << c.what;
		EXPECT_EQ(object(policy, c.typeId, c.handle), c.object) << c.what;
	}
	{
		// Lasts to the end of this block, so the actor is available again before the check that
		// follows it.
		Unavailable unloaded(lydia);
		EXPECT_TRUE(isType(policy, 62, lydiaHandle)) << "its handle is still an actor's";
		EXPECT_FALSE(available(policy, lydiaHandle));
		EXPECT_EQ(object(policy, 62, lydiaHandle), nullptr);
	}
	EXPECT_EQ(object(policy, 62, lydiaHandle), &lydia) << "available again";
}

TEST(ScriptVm, ScriptObjectsAreCountedOnlyThroughTheGamesCallsAndTheCheckSeesWhatIsLeft)
{
	sim::vm::VirtualMachine vm;
	sim::Actor& lydia = *sim::FindActor("Lydia");
	sim::vm::ScriptObject* object = vm.ObjectOf(lydia);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(Item<std::uint64_t (*)(const void*)>(97463)(object), sim::vm::HandleOf(lydia));

	// The snapshot is the base for both comparisons: the count goes from 1 to 3, then to 2,
	// reported as one left, then back to 1, reported as nothing.
	const sim::vm::Counts before = vm.TakeCounts();
	Item<void (*)(void*)>(97468)(object);
	Item<void (*)(void*)>(97468)(object);
	EXPECT_EQ(object->refCountAndLock, 3u) << "the VM's own reference and two more";
	Item<void (*)(void*)>(97469)(object);
	EXPECT_EQ(vm.CountChanges(before, vm.TakeCounts()),
	          std::vector<std::string>{"left 1 reference on Lydia's script object"});
	Item<void (*)(void*)>(97469)(object);
	EXPECT_TRUE(vm.CountChanges(before, vm.TakeCounts()).empty());
}

TEST(StringPool, InternsOnceCountsCopiesAndReleasesThroughTheGamesCalls)
{
	const auto construct = Item<const char** (*)(const char**, const char*)>(67819);
	const auto release = Item<void (*)(const char**)>(67847);

	const char* first = nullptr;
	const char* second = nullptr;
	// A std::string, so its buffer can be overwritten below; a pool that kept the caller's pointer
	// would then show the new text.
	std::string source = "StringPoolTest text";
	EXPECT_EQ(construct(&first, source.c_str()), &first) << "the constructor answers with its object";
	construct(&second, "StringPoolTest text");
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(second, first) << "one entry per text; strings compare by pointer";
	source.assign("changed");
	EXPECT_STREQ(first, "StringPoolTest text") << "the pool's copy does not follow its source";
	EXPECT_EQ(StringCount(first), 2u);
	std::uint32_t length = 0;
	// The header starts 0x18 bytes before the text, with the count at +0x08 and the length at
	// +0x10. The length leaves out the terminator: 14 + 1 + 4 = 19.
	std::memcpy(&length, first - 0x18 + 0x10, 4);
	EXPECT_EQ(length, 19u) << "the header's length";

	CopyString(first); // a copy as the game's code makes it: no pool call
	EXPECT_EQ(sim::pool::CountOf(first), 3u);
	release(&second);
	EXPECT_EQ(second, nullptr) << "release nulls the string";
	EXPECT_EQ(StringCount(first), 2u);
	// MakeString takes a reference that is not given back here, so the entry's count is 3 from
	// this line on.
	EXPECT_EQ(MakeString("stringpooltest TEXT"), first) << "one entry whatever the letter case";
	EXPECT_STREQ(first, "StringPoolTest text") << "the spelling interned first stays the entry's text";
	EXPECT_NE(MakeString("StringPoolTest text "), first) << "only letter case is ignored";

	// A value that is not null, so the null seen afterwards must have been written by the
	// constructor.
	const char* empty = reinterpret_cast<const char*>(1);
	construct(&empty, "");
	EXPECT_EQ(empty, nullptr) << "\"\" is null";
	construct(&empty, nullptr);
	EXPECT_EQ(empty, nullptr);
	release(&empty); // null holds nothing

	// A count that reaches its top stays there: the entry lives for good.
	const char* saturated = MakeString("StringPoolTest saturated");
	*reinterpret_cast<std::uint16_t*>(const_cast<char*>(saturated) - 0x10) = 0x7FFE;
	// The count was set to 0x7FFE, one below its top. The first copy makes it 0x7FFF and the
	// second must change nothing: one more would be 0x8000, which clears the 15 count bits and
	// sets the bit above them.
	CopyString(saturated);
	CopyString(saturated);
	EXPECT_EQ(StringCount(saturated), 0x7FFFu);
	// Release nulls the variable it is given, so a second pointer is passed and the first stays
	// usable for the check.
	const char* copy = saturated;
	release(&copy);
	EXPECT_EQ(StringCount(saturated), 0x7FFFu);
}

TEST(ScriptVm, ReleaseDropsEveryNativeSoEachFreesItsBlocks)
{
	sim::vm::VirtualMachine vm;
	void* const game = vm.GameObject();
	const std::uint64_t liveBefore = LiveBlocks();
	BindThroughSlot(game, MakeNative("Test", "One", {kIntType, kIntType}, kIntType));
	BindThroughSlot(game, MakeNative("Test", "Two", {}, kNoneType));
	TestNative* kept = MakeNative("Test", "Kept", {}, kNoneType);
	BindThroughSlot(game, kept);
	++kept->refCount; // a holder besides the VM
	const int destroyedBefore = Destroyed().destroyed;

	std::size_t released = 0;
	const std::vector<std::string> problems = vm.Release(released);

	// Counts the natives that were destroyed, not those the VM let go of: Kept went from 2
	// references to 1 and appears among the problems instead.
	EXPECT_EQ(released, 2u);
	EXPECT_EQ(problems, std::vector<std::string>{"vm release: Test.Kept still has 1 reference after the VM "
	                                             "dropped its own; not destroyed"});
	EXPECT_EQ(Destroyed().destroyed, destroyedBefore + 2);
	EXPECT_EQ(Destroyed().lastFlags, 1u);
	EXPECT_EQ(LiveBlocks(), liveBefore + 1) << "only the kept native's block is live";
	// Kept leaves the list too, although it is still alive; from here its other holder alone
	// decides when it goes.
	EXPECT_TRUE(vm.Bindings().empty());
	sim::vm::DropNativeReference(kept);
	EXPECT_EQ(LiveBlocks(), liveBefore);
}

// The host's VM is reached as a plug-in reaches it: 514315 holds the runtime, +0x200 the VM.
TEST(ScriptVm, TheHostsVmIsFoundThroughItsRuntime)
{
	const sim::host::HostItem* holder = sim::host::FindItem(514315);
	ASSERT_NE(holder, nullptr);
	// The item's address is that of a pointer variable, not of the runtime, so it is read through
	// again after the VM is made.
	void* const* slot = reinterpret_cast<void* const*>(holder->address);
	// Holds only if nothing in this process has created the host's VM before, so another test that
	// calls CreateScriptVM would break this one.
	ASSERT_EQ(sim::vm::ScriptVM(), nullptr) << "no other test made the host's VM";
	EXPECT_EQ(*slot, nullptr) << "null until the VM exists";

	sim::vm::VirtualMachine& vm = sim::vm::CreateScriptVM(true);
	ASSERT_NE(*slot, nullptr);
	void* found = nullptr;
	std::memcpy(&found, static_cast<const std::uint8_t*>(*slot) + 0x200, sizeof(found));
	EXPECT_EQ(found, vm.GameObject());
	EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(found) + 0x08), 1u)
	    << "the runtime's counted pointer";
	EXPECT_NE(ActorTypeOf(found), kNoneType) << "the VM's own slots work through that pointer";

	// The other tests see the host as it starts; the VM itself lives on, as the host's always does.
	sim::host::g_scriptRuntimeHolder = nullptr;
}

TEST(HostHeap, TheManagerComesFrom11045AndFreeKeepsABlockItNeverGave)
{
	auto* manager = Item<void* (*)()>(11045)();
	EXPECT_EQ(manager, reinterpret_cast<void*>(sim::host::FindItem(514110)->address));
	const auto allocate = Item<void* (*)(void*, std::size_t, std::int32_t, bool)>(66859);
	const auto deallocate = Item<void (*)(void*, void*, bool)>(66861);
	const std::uint64_t liveBefore = LiveBlocks();

	void* block = allocate(manager, 24, 0, false);
	ASSERT_NE(block, nullptr);
	EXPECT_TRUE(sim::host::IsLiveBlock(block));
	testing::internal::CaptureStdout();
	// Passes the address of the item's record, which is not the manager, and expects null instead
	// of a block.
	EXPECT_EQ(allocate(const_cast<sim::host::HostItem*>(sim::host::FindItem(11045)), 24, 0, false), nullptr)
	    << "11045's address is no manager";
	// Eight bytes into a live block is not an address allocate returned. The call must report it
	// and free nothing, so the live count stays one up until the block's own address is passed.
	deallocate(manager, static_cast<std::uint8_t*>(block) + 8, false);
	const std::string printed = WithoutCarriageReturns(testing::internal::GetCapturedStdout());
	// Searches for this message instead of comparing the whole output, so other lines printed
	// during the capture do not matter.
	EXPECT_NE(printed.find("heap free called with a block that allocate never gave"), std::string::npos);
	EXPECT_EQ(LiveBlocks(), liveBefore + 1);
	deallocate(manager, block, false);
	EXPECT_EQ(LiveBlocks(), liveBefore);
}
