// The kit's native binding and the plug-in's registrations against the fake game: what each class
// hands to the VM, in order; the actor type that the VM may lack; a heap without room, before and
// half-way through an object; every slot of the native's table called as the game calls it; the
// arguments as they come out of frames, of the right type or not; the result; pool strings; and
// that a call leaves no string, object reference or heap block behind.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "FakeReference.h"
#include "RE/BSScript/NativeFunction.h"
#include "RE/MemoryManager.h"
#include "ScriptGame.h"
#include "face/FaceFixture.h"
#include "papyrus/Ellowyn.h"
#include "papyrus/SettingsFunctions.h"
#include "settings/SettingsTestSupport.h"

namespace Visora
{
	namespace
	{
		using namespace testing;
		using game::Slot;
		using game::StringPool;
		using Settings::testing::LogCapture;
		using Settings::testing::ScratchFolder;
		using Settings::testing::SettingsGuard;
		namespace Type = game::Type;

		// Keeps what follows the first "): " of each log line, so the expected texts below carry
		// neither the prefix nor anything that changes from run to run. A later "): " inside the
		// message itself stays.
		std::vector<std::string> Messages(const LogCapture& log)
		{
			std::vector<std::string> lines;
			for (const std::string& line : log.Lines())
			{
				lines.push_back(line.substr(line.find("): ") + 3));
			}
			return lines;
		}

		// Stands in for the host's face reset: the face natives have an address to call, and the
		// call changes nothing.
		void NoReset(FaceAnimationState*, float, bool, bool, bool, bool) {}

		class NativeBindingTest : public ::testing::Test
		{
		protected:
			static std::map<std::uint64_t, std::uintptr_t> Addresses()
			{
				return {{HostIds::FaceReset, AddressOf(&NoReset)}};
			}

			RE::BSScript::IVirtualMachine* Vm() { return vm.As<RE::BSScript::IVirtualMachine>(); }

			// Everything the game lent or gave is back: the VM's natives gone, no pool reference and
			// no heap block left, the actor type's count the VM's own.
			void ExpectAllBack()
			{
				// Must come first: the bound natives themselves hold pool references and heap
				// blocks, which go only when the VM drops its reference and slot 0 runs with flags
				// 1.
				vm.ReleaseFunctions();
				// The pool erases an entry when its count falls from 1 to 0, so an empty map means
				// that not even a reference to "" is left.
				EXPECT_EQ(StringPool::References(), (std::map<std::string, std::uint32_t>{}));
				EXPECT_EQ(game::Heap::Blocks(), 0u);
				EXPECT_EQ(vm.actorType.refCount, 1u);
			}

			// The order of these members matters. The log opens a file in the folder, so the
			// folder is made first and removed last. The VM comes last, so its destructor, which
			// still runs slot 0 of natives left bound by a failed test, finishes while the host is
			// alive.
			ScratchFolder folder;
			LogCapture log{folder.path() / "visora.log"};
			ScriptHost host{Addresses()};
			game::VirtualMachine vm;
		};

		TEST_F(NativeBindingTest, EachClassHandsItsNativesToTheVmInOrderWithTheirTypes)
		{
			// The fake's BindNativeMethod answers false each time, so true here also shows that
			// registration does not take that answer for a failure.
			EXPECT_TRUE(RegisterSettingsFunctions(Vm()));
			EXPECT_TRUE(RegisterEllowynFunctions(Vm()));

			const std::uint64_t actor = vm.ActorType();
			// The order is part of the check: vm.bound keeps the order of binding, and other tests
			// pick natives by index, such as bound[3] for SetSettingFloat.
			const std::vector<Signature> expected = {
			    {"Visora_Settings", "GetSettingBool", {Type::kString, Type::kString}, Type::kBool, true},
			    {"Visora_Settings", "GetSettingFloat", {Type::kString, Type::kString}, Type::kFloat, true},
			    {"Visora_Settings",
			     "SetSettingBool",
			     {Type::kString, Type::kString, Type::kBool},
			     Type::kNone,
			     true},
			    {"Visora_Settings",
			     "SetSettingFloat",
			     {Type::kString, Type::kString, Type::kFloat},
			     Type::kNone,
			     true},
			    {"Visora_Settings", "SaveSettings", {}, Type::kNone, true},
			    {"Ellowyn",
			     "SetPhonemeModifier",
			     {actor, Type::kInt, Type::kInt, Type::kInt},
			     Type::kBool,
			     true},
			    {"Ellowyn", "GetPhonemeModifier", {actor, Type::kInt, Type::kInt}, Type::kInt, true},
			};
			std::vector<Signature> bound;
			for (void* function : vm.bound)
			{
				bound.push_back(Describe(function));
				// Binding adds one reference, so a count of 1 means that registration gave up its
				// own; with 2, the VM's release would never reach slot 0 and the object would
				// leak.
				EXPECT_EQ(game::RefCount(function), 1u) << "the VM's reference only";
				EXPECT_TRUE(game::Heap::Holds(function)) << "on the game's heap";
			}
			EXPECT_EQ(bound, expected);
			// SaveSettings has no parameters and so allocates no array: 5 + 2 objects and 4 + 2
			// arrays make 13 blocks.
			EXPECT_EQ(game::Heap::Blocks(), 7u + 6u) << "each object, and the parameter arrays of six";
			// GetScriptObjectType raises this count for its caller each time it succeeds. It is
			// back at the VM's own 1, so no lookup kept its reference.
			EXPECT_EQ(vm.actorType.refCount, 1u) << "the actor type's counted pointer was released";
			EXPECT_EQ(StringPool::Count("Ellowyn"), 2u) << "the class names are pool references";
			EXPECT_TRUE(log.Lines().empty());
			ExpectAllBack();
		}

		TEST_F(NativeBindingTest, WithoutAnActorTypeTheParameterHasNoneAndRegistrationGoesOn)
		{
			// The lookup now returns false and leaves its out pointer unwritten, so the
			// parameter's type cannot come from there.
			vm.hasActorType = false;
			EXPECT_TRUE(RegisterEllowynFunctions(Vm()));

			ASSERT_EQ(vm.bound.size(), 2u);
			EXPECT_EQ(Describe(vm.bound[0]).params,
			          (std::vector<std::uint64_t>{Type::kNone, Type::kInt, Type::kInt, Type::kInt}));
			EXPECT_EQ(Describe(vm.bound[1]).params,
			          (std::vector<std::uint64_t>{Type::kNone, Type::kInt, Type::kInt}));
			// One line for each native with an actor parameter, hence two.
			EXPECT_EQ(Messages(log),
			          (std::vector<std::string>{"[ERROR] Failed to get vm type id for class!",
			                                    "[ERROR] Failed to get vm type id for class!"}));
			ExpectAllBack();
		}

		TEST_F(NativeBindingTest, AHeapWithoutRoomStopsTheClassWithALineAndNoException)
		{
			game::Heap::roomFor = 0;
			EXPECT_FALSE(RegisterSettingsFunctions(Vm()));
			// Room for Ellowyn's first object but not for its parameter array.
			game::Heap::roomFor = 1;
			// The object uses up the single grant, roomFor falls from 1 to 0, and the parameter
			// array is refused. What the object already holds must then be undone.
			EXPECT_FALSE(RegisterEllowynFunctions(Vm()));

			EXPECT_TRUE(vm.bound.empty());
			EXPECT_EQ(
			    Messages(log),
			    (std::vector<std::string>{
			        "[ERROR] Couldn't allocate the native function Visora_Settings.GetSettingBool on the "
			        "game's "
			        "heap; it and the Visora_Settings natives after it are not registered.",
			        "[ERROR] Couldn't allocate the native function Ellowyn.SetPhonemeModifier on the game's "
			        "heap; it and the Ellowyn natives after it are not registered."}));
			// Only granted blocks are counted, so the two refusals leave this at 1. That the block
			// came back is seen in ExpectAllBack, which wants no block left.
			EXPECT_EQ(game::Heap::allocations, 1) << "the half-made object was given back";
			ExpectAllBack();
			// Relies on roomFor still being 0 from the call above, so the fake heap returns null
			// here.
			EXPECT_THROW(RE::HeapAllocate(16), std::bad_alloc) << "the kit raises the standard out-of-memory";
		}

		// ---- The table, as the game calls it. ---------------------------------------------------

		std::string Text(const void* fixedString)
		{
			return TextOf(fixedString);
		}

		TEST_F(NativeBindingTest, EverySlotOfTheTableAnswersAsTheGameExpects)
		{
			RegisterSettingsFunctions(Vm());
			void* f = vm.bound[3]; // SetSettingFloat(String, String, Float)
			using Text0 = const void* (*)(void*);
			EXPECT_EQ(Text(Slot<Text0>(f, 0x01)(f)), "SetSettingFloat");
			EXPECT_EQ(Text(Slot<Text0>(f, 0x02)(f)), "Visora_Settings");
			// The slots return the address of a string object; one more dereference gives its text
			// pointer. Comparing those pointers, not the texts, proves that both share one pool
			// entry.
			EXPECT_EQ(*Slot<const char* const* (*)(void*)>(f, 0x03)(f),
			          *Slot<const char* const* (*)(void*)>(f, 0x0D)(f))
			    << "state and doc are the one pooled \"\"";
			EXPECT_EQ(Text(Slot<Text0>(f, 0x03)(f)), "");
			EXPECT_NE(*Slot<const char* const* (*)(void*)>(f, 0x03)(f), nullptr) << "\"\" is interned too";
			EXPECT_EQ(Text(Slot<Text0>(f, 0x10)(f)), "<native>");
			EXPECT_EQ(StringPool::Count("<native>"), 5u) << "one reference per native";

			// The odd start value makes a slot that forgets to write its answer fail the next
			// check.
			std::uint64_t type = 0xBAD;
			// The type comes back through a result address passed after the object, and the slot
			// must return that same address.
			EXPECT_EQ(Slot<std::uint64_t* (*)(void*, std::uint64_t*)>(f, 0x04)(f, &type), &type);
			EXPECT_EQ(type, Type::kNone);

			struct UintCase
			{
				std::size_t slot;
				std::uint32_t answer;
			};
			// Slots 0x05 and 0x07 both answer 3 here, the number of SetSettingFloat's parameters.
			for (const UintCase& c : {UintCase{0x05, 3}, {0x07, 3}, {0x0B, 0}, {0x0C, 0}})
			{
				EXPECT_EQ(Slot<std::uint32_t (*)(void*)>(f, c.slot)(f), c.answer) << "slot " << c.slot;
			}
			struct BoolCase
			{
				std::size_t slot;
				bool answer;
			};
			for (const BoolCase& c :
			     {BoolCase{0x08, true}, {0x09, true}, {0x0A, false}, {0x13, false}, {0x15, true}})
			{
				EXPECT_EQ(Slot<bool (*)(void*)>(f, c.slot)(f), c.answer) << "slot " << c.slot;
			}
			// Slot 0x13 answered false in the table above; after 0x14 is called with true it must
			// answer true, so the two share one stored flag.
			Slot<void (*)(void*, bool)>(f, 0x14)(f, true);
			EXPECT_TRUE(Slot<bool (*)(void*)>(f, 0x13)(f));
			// Nothing to compare: the slot only has to return when given null.
			Slot<void (*)(void*, void*)>(f, 0x0E)(f, nullptr);

			// Starts at 77 because the slot must write 0 even when it answers false.
			std::uint32_t line = 77;
			EXPECT_FALSE(Slot<bool (*)(void*, std::uint32_t, std::uint32_t*)>(f, 0x11)(f, 5, &line));
			EXPECT_EQ(line, 0u);

			// 0x06 and 0x12 assign counted copies, releasing what the out held first.
			const char* name = nullptr;
			// Gives name a reference of its own. If slot 0x06 overwrote the pointer without
			// releasing it, "held before" would still count 1 below.
			StringPool::Intern(&name, "held before");
			type = 0xBAD;
			using GetParam = void (*)(void*, std::uint32_t, const char**, std::uint64_t*);
			// Indexes start at 0 and the names at 1, so index 2 is "param3", the Float.
			Slot<GetParam>(f, 0x06)(f, 2, &name, &type);
			EXPECT_STREQ(name, "param3");
			EXPECT_EQ(type, Type::kFloat);
			EXPECT_EQ(StringPool::Count("held before"), 0u);
			// Of the five settings natives only SetSettingBool and SetSettingFloat have a third
			// parameter. Their two references and the one now in name make 3.
			EXPECT_EQ(StringPool::Count("param3"), 2u + 1u) << "both Set natives' and ours";
			Slot<GetParam>(f, 0x06)(f, 3, &name, &type);
			EXPECT_STREQ(name, "");
			EXPECT_EQ(type, Type::kNone) << "past the end";
			using GetVarName = bool (*)(void*, std::uint32_t, const char**);
			EXPECT_TRUE(Slot<GetVarName>(f, 0x12)(f, 0, &name));
			EXPECT_STREQ(name, "param1");
			// Past the end the slot answers false but still assigns "", which releases "param1".
			EXPECT_FALSE(Slot<GetVarName>(f, 0x12)(f, 3, &name));
			EXPECT_STREQ(name, "");
			// The "" from the last call is a counted pool reference too; without this release
			// ExpectAllBack would find it.
			StringPool::Release(&name);

			// The parameter array: its count 8 bytes before the first entry, in a block of the heap.
			const auto* table = reinterpret_cast<const std::uint8_t*>(f) + 0x30;
			// The object points at the first entry, not at the start of the block. Holds knows
			// blocks by their start only, so it is asked about the address 8 bytes earlier.
			const auto* entries = *reinterpret_cast<const std::uint8_t* const*>(table);
			EXPECT_EQ(*reinterpret_cast<const std::uint64_t*>(entries - 8), 3u);
			EXPECT_TRUE(game::Heap::Holds(entries - 8));
			EXPECT_EQ(*reinterpret_cast<const std::uint16_t*>(table + 8), 3u);
			EXPECT_EQ(*reinterpret_cast<const std::uint16_t*>(table + 10), 3u);
			EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(f)[0x40], 1) << "static";
			ExpectAllBack();
		}

		TEST_F(NativeBindingTest, TheDestructorReleasesAndFreesOnlyWithFlagBitZero)
		{
			RegisterEllowynFunctions(Vm());
			void* kept = vm.bound[0];
			void* freed = vm.bound[1];
			// Empties the list without lowering the counts. The test runs slot 0 itself, and
			// ReleaseFunctions must not reach these objects a second time.
			vm.bound.clear();
			using Destroy = void* (*)(void*, std::uint32_t);

			EXPECT_EQ(Slot<Destroy>(kept, 0x00)(kept, 0), kept);
			EXPECT_TRUE(game::Heap::Holds(kept)) << "flags 0: the object's block stays";
			// Two objects and two arrays made four blocks. With the first array gone, the first
			// object's block and the second native's two remain.
			EXPECT_EQ(game::Heap::Blocks(), 1u + 2u) << "its parameter array went";
			EXPECT_EQ(StringPool::Count("SetPhonemeModifier"), 0u);
			// Only SetPhonemeModifier has a fourth parameter, so this name drops to 0 while the
			// other native still holds "param1" to "param3".
			EXPECT_EQ(StringPool::Count("param4"), 0u);
			// With flags 0 the memory stays the caller's to free; left alone, it would show up as
			// a block in ExpectAllBack.
			game::Heap::Deallocate(&game::Heap::manager, kept, false);

			EXPECT_EQ(Slot<Destroy>(freed, 0x00)(freed, 1), freed);
			ExpectAllBack();
		}

		TEST_F(NativeBindingTest, TheCallSlotForwardsItsArgumentsToTheGamesCall)
		{
			RegisterSettingsFunctions(Vm());
			void* f = vm.bound[0]; // GetSettingBool
			game::CallStack stack({.frameSize = 2});
			stack.Arg(0) = String("Blinking");
			stack.Arg(1) = String("bOverrideGameSettings");
			// The slot takes the address of a stack pointer, so the pointer needs a variable of
			// its own, whose address is compared below.
			void* const stackPointer = stack.Stack();
			int logger = 0;
			using CallSlot = std::uint32_t (*)(void*, void* const*, void*, void*, bool);
			// Slot 0x0F goes to the game's call, NativeCall in the fake, which asks slot 0x15 and
			// then runs slot 0x16 on the stack's top frame. The 0 is NativeCall's answer when the
			// dispatch succeeded.
			EXPECT_EQ(Slot<CallSlot>(f, 0x0F)(f, &stackPointer, &logger, &vm, true), 0u);
			const auto& call = game::CallStack::lastCall;
			EXPECT_EQ(call.function, f);
			EXPECT_EQ(call.stack, &stackPointer);
			EXPECT_EQ(call.logger, &logger);
			EXPECT_EQ(call.vm, &vm);
			EXPECT_TRUE(call.inTasklet);
			EXPECT_EQ(stack.Result().type, Type::kBool);
			EXPECT_EQ(stack.Result().value, 1u) << "bOverrideGameSettings is on by default";
			// CallStack does not release the variables put in it, so the frame's two string
			// references are dropped by hand.
			for (std::uint32_t i = 0; i < 2; ++i)
			{
				const char* text = stack.Arg(i).Text();
				StringPool::Release(&text);
			}
			ExpectAllBack();
		}

		// ---- Arguments and results through slot 0x16. ---------------------------------------------

		struct Seen
		{
			// What Capture received. The text is copied because the string argument ends with the
			// call; pooled keeps only the address, to compare it.
			RE::Actor* actor;
			std::int32_t i;
			std::uint32_t u;
			float f;
			bool b;
			std::string s;
			const char* pooled;
		};
		// Global because a native is a plain function and has no test object to write to.
		Seen g_seen;

		// One parameter of each kind that the dispatch can read from a frame, in the order that
		// ArgumentCase::kind numbers them.
		float Capture(RE::StaticFunctionTag*, RE::Actor* actor, std::int32_t i, std::uint32_t u, float f,
		              bool b, RE::BSFixedString s)
		{
			g_seen = {actor, i, u, f, b, s.data(), s.pooled()};
			// 2.5 is exact in binary, so the result can be compared with ==.
			return 2.5f;
		}

		void Throw(RE::StaticFunctionTag*, std::int32_t)
		{
			throw std::runtime_error("no face today");
		}

		class DispatchTest : public NativeBindingTest
		{
		protected:
			void SetUp() override
			{
				RE::BSScript::RegisterNative(Vm(), "Test", "Capture", &Capture);
				g_seen = {};
				actor.face = nullptr;
			}

			// Slot 0x16 on a frame of `shape`, with `args`; the result variable preset to `result`.
			bool Dispatch(const game::CallStack::Shape& shape, const std::vector<Var>& args, Var& result)
			{
				// Calls slot 0x16 directly, without the game's call around it, so a test sees the
				// dispatch's own answer. It returns that answer and leaves the final result
				// variable in result.
				game::CallStack stack(shape);
				// Stops at the page's end. With the default shape a slot fits while 0x10 + 0x40 +
				// 16 * count is at most 0x200, so up to 27. A frame outside the pages gets no
				// arguments and stays zeroed.
				for (std::size_t i = 0;
				     i < args.size() && stack.FitsInPage(static_cast<std::uint32_t>(i + 1)); ++i)
				{
					stack.Arg(static_cast<std::uint32_t>(i)) = args[i];
				}
				// The variable is copied as plain bytes and its reference goes with it: whatever
				// the preset holds is now the dispatch's to release.
				stack.Result() = result;
				void* f = vm.bound[0];
				using DispatchSlot = bool (*)(void*, void*, void*, std::uint32_t, void*, const void*);
				const bool done =
				    Slot<DispatchSlot>(f, 0x16)(f, nullptr, &vm, 0x51AC, &stack.Result(), stack.Frame());
				result = stack.Result();
				return done;
			}

			FakeReference actor;
		};

		// One wrong argument. Its kind is also its index in the argument list, so the same number
		// picks both what to replace and which field must read as zero.
		struct ArgumentCase
		{
			const char* what;
			int kind; // 0 actor, 1 int, 2 uint, 3 float, 4 bool, 5 string: the argument replaced
			Var given;
		};

		TEST_F(DispatchTest, ArgumentsOfTheRightTypeArriveAndOthersArriveAsZero)
		{
			game::ScriptObject* lydia = vm.AddObject(actor.AsActor());
			const std::vector<Var> good = {Object(vm, lydia), Int(-7),    Int(-1),
			                               Float(0.25f),      Bool(true), String("Blinking")};
			// Kept in a variable of its own because its pool reference has to be released at the
			// end.
			const Var aString = String("not a number");
			Var result{};
			ASSERT_TRUE(Dispatch({.frameSize = 6}, good, result));
			EXPECT_EQ(g_seen.actor, actor.AsActor());
			EXPECT_EQ(g_seen.i, -7);
			// Int(-1) read as unsigned: the same 32 bits, 0xFFFFFFFF.
			EXPECT_EQ(g_seen.u, 4294967295u);
			EXPECT_EQ(g_seen.f, 0.25f);
			EXPECT_TRUE(g_seen.b);
			EXPECT_EQ(g_seen.s, "Blinking");
			// Equal addresses show that the callback's string shares the pool entry. The entry is
			// still alive here through the reference in good[5].
			EXPECT_EQ(g_seen.pooled, good[5].Text()) << "the pool's own text, not a copy";
			EXPECT_EQ(result.type, Type::kFloat);
			EXPECT_EQ(result.Float(), 2.5f);
			EXPECT_EQ(result.value >> 32, 0u) << "the value's unused bytes are zero";

			// The fake policy faults if GetObjectForHandle is asked about a handle of another type
			// or one not available, so those cases also prove that both are checked first. Values
			// such as 0x1234 would be bad addresses if read as pointers, and the untyped 1 must
			// read as false although its value is set.
			const ArgumentCase cases[] = {
			    {"None", 0, Object(vm, nullptr)},
			    {"a handle that is not loaded", 0, Object(vm, vm.AddObject(actor.AsActor(), 62, false))},
			    {"a handle of another type", 0, Object(vm, vm.AddObject(actor.AsActor(), 43))},
			    {"an int for the actor", 0, Int(0x1234)},
			    {"an object array for the actor", 0, {vm.ActorType() | 1, 0x1234}},
			    {"a string for the int", 1, aString},
			    {"a float for the int", 1, Float(3.0f)},
			    {"an object for the uint", 2, Object(vm, lydia)},
			    {"an int for the float", 3, Int(3)},
			    {"an int for the bool", 4, Int(1)},
			    {"an untyped variable for the bool", 4, {Type::kNone, 1}},
			    {"an int for the string", 5, {Type::kInt, 0x1234}},
			    {"an object for the string", 5, Object(vm, lydia)},
			    {"a string without text", 5, String(nullptr)},
			};
			for (const ArgumentCase& c : cases)
			{
				std::vector<Var> args = good;
				args[static_cast<std::size_t>(c.kind)] = c.given;
				// Each field starts at something other than its zero, so a zero seen afterwards
				// came from the call and not from here.
				g_seen = {actor.AsActor(), 1, 1, 1.0f, true, "unset", nullptr};
				ASSERT_TRUE(Dispatch({.frameSize = 6}, args, result)) << c.what;
				// Only the replaced argument turns to zero; the other five must still arrive with
				// their good values, so one bad argument neither stops the call nor shifts the
				// rest.
				const Seen expected{c.kind == 0 ? nullptr : actor.AsActor(),
				                    c.kind == 1 ? 0 : -7,
				                    c.kind == 2 ? 0u : 4294967295u,
				                    c.kind == 3 ? 0.0f : 0.25f,
				                    c.kind != 4,
				                    c.kind == 5 ? "" : "Blinking",
				                    nullptr};
				EXPECT_EQ(g_seen.actor, expected.actor) << c.what;
				EXPECT_EQ(g_seen.i, expected.i) << c.what;
				EXPECT_EQ(g_seen.u, expected.u) << c.what;
				EXPECT_EQ(g_seen.f, expected.f) << c.what;
				EXPECT_EQ(g_seen.b, expected.b) << c.what;
				EXPECT_EQ(g_seen.s, expected.s) << c.what;
			}
			for (const Var& arg : good)
			{
				// Only strings have a count to look up; the other arguments pass as 1.
				EXPECT_EQ(arg.type == Type::kString ? StringPool::Count(arg.Text()) : 1u, 1u)
				    << "only the frame's own references are left";
			}
			for (const game::ScriptObject& object : vm.objects)
			{
				EXPECT_EQ(object.refCount.load(), 1u) << "no object reference taken or dropped";
			}
			for (const Var* held : {&good[5], &aString})
			{
				const char* text = held->Text();
				StringPool::Release(&text);
			}
			ExpectAllBack();
		}

		TEST_F(DispatchTest, AFrameNoPageHoldsOrThatIsTooSmallIsRefused)
		{
			game::ScriptObject* lydia = vm.AddObject(actor.AsActor());
			// The string parameter gets an Int, which arrives as "", so these arguments hold no
			// pool reference to release.
			const std::vector<Var> args = {Object(vm, lydia), Int(1),     Int(2),
			                               Float(3.0f),       Bool(true), Int(0)};
			struct FrameCase
			{
				const char* what;
				game::CallStack::Shape shape;
				bool done;
			};
			// The game's variable lookup wants the index of the page that holds the frame and
			// faults on a wrong one, so the accepted cases put the frame in different pages,
			// inline and through a pointer. In the case one variable short, Dispatch still writes
			// the sixth argument into the page; what refuses the call is the frame's size of 5.
			const FrameCase cases[] = {
			    {"in the only page", {.frameSize = 6}, true},
			    {"in the third of three inline pages", {.pages = 3, .framePage = 2, .frameSize = 6}, true},
			    {"in the fifth of five pages through a pointer",
			     {.pages = 5, .framePage = 4, .frameSize = 6, .inlinePages = false},
			     true},
			    {"larger than the parameters", {.frameSize = 9}, true},
			    {"outside every page", {.pages = 2, .framePage = 2, .frameSize = 6}, false},
			    {"one variable short", {.frameSize = 5}, false},
			    {"without variables", {.frameSize = 0}, false},
			};
			for (const FrameCase& c : cases)
			{
				g_seen = {};
				Var result{};
				// Writes the text pointer straight into the variable's value, with the one
				// reference that the dispatch must release.
				StringPool::Intern(&result.value, "an earlier result");
				result.type = Type::kString;
				EXPECT_EQ(Dispatch(c.shape, args, result), c.done) << c.what;
				// Cleared to 0 before each case and passed as 1, so i tells whether Capture ran.
				EXPECT_EQ(g_seen.i, c.done ? 1 : 0) << c.what << ": the callback ran";
				// A refused call still ends with None, not with the old string: the earlier result
				// is dropped on that path too.
				EXPECT_EQ(result.type, c.done ? Type::kFloat : Type::kNone) << c.what;
				EXPECT_EQ(StringPool::Count("an earlier result"), 0u) << c.what << ": released first";
			}
			ExpectAllBack();
		}

		TEST_F(DispatchTest, AnObjectResultIsReleasedBeforeTheNewOneIsWritten)
		{
			game::ScriptObject* held = vm.AddObject(actor.AsActor());
			// Set by hand, because AddObject gives a new object only one reference.
			held->refCount = 2; // the frame's and the result's
			Var result = Object(vm, held);
			ASSERT_TRUE(
			    Dispatch({.frameSize = 6}, {Int(0), Int(0), Int(0), Float(0), Bool(false), Int(0)}, result));
			EXPECT_EQ(held->refCount.load(), 1u);
			EXPECT_EQ(result.type, Type::kFloat);
			ExpectAllBack();
		}

		TEST_F(NativeBindingTest, AnExceptionOfTheNativeOrTheGamesCallIsAFailedCallWithALine)
		{
			RE::BSScript::RegisterNative(Vm(), "Test", "Throw", &Throw);
			void* f = vm.bound[0];
			game::CallStack stack({.frameSize = 1});
			stack.Arg(0) = Int(1);
			void* const stackPointer = stack.Stack();
			using CallSlot = std::uint32_t (*)(void*, void* const*, void*, void*, bool);
			// 4 is what the fake's NativeCall returns when a dispatch fails, so the exception
			// reaches the game only as an ordinary failed call.
			EXPECT_EQ(Slot<CallSlot>(f, 0x0F)(f, &stackPointer, nullptr, &vm, false), 4u);
			EXPECT_EQ(stack.Result().type, Type::kNone);

			// The game's call itself throwing: never escapes into the game either.
			struct Thrower
			{
				static std::uint32_t Call(void*, void* const*, void*, void*, bool)
				{
					throw std::logic_error("bad stack");
				}
			};
			// A copy of the fixture's addresses with only the game's call replaced. The native f
			// was bound before the swap, yet its next call must reach Thrower.
			auto throwing = Addresses();
			throwing[RE::kNativeCallId] = AddressOf(&Thrower::Call);
			InstallFakeHost(throwing);
			EXPECT_EQ(Slot<CallSlot>(f, 0x0F)(f, &stackPointer, nullptr, &vm, false), 4u);
			// Puts the usual addresses back before ExpectAllBack destroys the native.
			InstallFakeHost(Addresses());
			EXPECT_EQ(Messages(log),
			          (std::vector<std::string>{"[ERROR] Test.Throw: the call failed: no face today",
			                                    "[ERROR] Test.Throw: the call failed: bad stack"}));
			ExpectAllBack();
		}

		// ---- Pool strings and every native's clean-up. ---------------------------------------------

		TEST_F(NativeBindingTest, PoolStringsCountTheirCopiesAndKeepASaturatedCount)
		{
			{
				RE::BSFixedString a("Blinking");
				EXPECT_EQ(StringPool::Count("Blinking"), 1u);
				RE::BSFixedString b(a);
				RE::BSFixedString c;
				c = b;
				EXPECT_EQ(StringPool::Count("Blinking"), 3u);
				EXPECT_EQ(c.pooled(), a.pooled());
				RE::BSFixedString d(std::move(c));
				EXPECT_EQ(StringPool::Count("Blinking"), 3u) << "a move leaves the count";
				EXPECT_STREQ(c.data(), "") << "the string without text reads as \"\"";
				// Assigning over d releases its "Blinking", so 3 falls to 2, held by a and b.
				d = RE::BSFixedString("EyesMovement");
				EXPECT_EQ(StringPool::Count("Blinking"), 2u);
				d.Release();
				EXPECT_EQ(StringPool::Count("EyesMovement"), 0u);
				EXPECT_EQ(d.pooled(), nullptr);
			}
			EXPECT_EQ(StringPool::Count("Blinking"), 0u);

			RE::BSFixedString wide("saturated");
			std::uint16_t& flags = StringPool::RawFlags(wide.pooled());
			// The low 15 bits are the count, and 0x7FFF there means saturated: the fake pool then
			// neither adds nor subtracts.
			flags = 0xFFFF; // wide text, count saturated
			{
				RE::BSFixedString copy(wide);
				EXPECT_EQ(flags, 0xFFFF) << "a saturated count stays, bit 15 kept";
			}
			EXPECT_EQ(flags, 0xFFFF);
			// Bit 15 with a count of 1. This also ends the saturation, so that wide's own release
			// can reach 0 and free the entry; a saturated entry would stay in the pool for later
			// tests.
			flags = 0x8001;
			{
				RE::BSFixedString copy(wide);
				EXPECT_EQ(flags, 0x8002) << "bit 15 kept";
			}
			EXPECT_EQ(flags, 0x8001);
		}

		TEST_F(NativeBindingTest, EveryNativeLeavesNoReferenceOrBlockAfterACall)
		{
			SettingsGuard settings;
			RegisterSettingsFunctions(Vm());
			RegisterEllowynFunctions(Vm());
			FakeReference faceless;
			TestFace face;
			FakeReference lydia;
			lydia.face = &face.state;
			// Taken after registration, since the natives' own names and parameter names stay in
			// the pool while they are bound.
			const auto before = StringPool::References();
			const std::size_t blocks = game::Heap::Blocks();
			// In order: None, a loaded actor with a face, one that is not available, a handle of
			// another type, and a loaded actor without a face. Each takes a different way out of
			// the natives.
			std::vector<game::ScriptObject*> actors = {
			    nullptr, vm.AddObject(lydia.AsActor()), vm.AddObject(lydia.AsActor(), 62, false),
			    vm.AddObject(lydia.AsActor(), 43), vm.AddObject(faceless.AsActor())};
			for (game::ScriptObject* who : actors)
			{
				for (std::int32_t mode : {-1, 0, 1, 3})
				{
					Call(vm, "SetPhonemeModifier", {Object(vm, who), Int(mode), Int(1), Int(40)});
					Call(vm, "GetPhonemeModifier", {Object(vm, who), Int(mode), Int(1)});
				}
			}
			// The cast is needed because the list's element type is deduced: a bare nullptr beside
			// the literals would not compile. It stands for a string variable without text.
			for (const char* section : {"Blinking", "Nowhere", static_cast<const char*>(nullptr)})
			{
				for (const char* key :
				     {"bOverrideGameSettings", "fBlinkDownTime", static_cast<const char*>(nullptr)})
				{
					Call(vm, "GetSettingBool", {String(section), String(key)});
					Call(vm, "GetSettingFloat", {String(section), String(key)});
					Call(vm, "SetSettingBool", {String(section), String(key), Bool(true)});
					Call(vm, "SetSettingFloat", {String(section), String(key), Float(0.5f)});
				}
			}
			Call(vm, "SaveSettings", {});
			// Compares texts and counts together, so both an extra reference to a known text and a
			// new text left behind would show.
			EXPECT_EQ(StringPool::References(), before);
			EXPECT_EQ(game::Heap::Blocks(), blocks);
			for (const game::ScriptObject& object : vm.objects)
			{
				EXPECT_EQ(object.refCount.load(), 1u);
			}
			ExpectAllBack();
		}
	} // namespace
} // namespace Visora
