// libFuzzer harness: the kit's slot 0x16 as the game's call reaches it, for every native the
// plug-in binds, on random frames (page count, inline or not, page size, the frame in a page or
// outside every one, its size) holding random variables of every type. Besides no crash and no
// sanitizer report: nothing is read outside the frame (the fake game's accessor aborts on an index
// past the frame's size or a page that does not hold it), the call answers completed exactly when
// the frame holds the parameters, and every pool reference, object reference and heap block is
// back after each input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "FakeReference.h"
#include "FuzzInput.h"
#include "RE/BSScript/IVirtualMachine.h"
#include "face/FaceAnimationState.h"
#include "papyrus/Ellowyn.h"
#include "papyrus/FakeGame.h"
#include "papyrus/SettingsFunctions.h"

namespace
{
	using namespace Visora;
	using fuzz::Next;
	namespace game = testing::game;

	[[noreturn]] void Fault(const char* what)
	{
		std::fprintf(stderr, "script binding fuzzer: %s\n", what);
		std::abort();
	}

	void HostReset(FaceAnimationState*, float, bool, bool, bool, bool) {}

	struct Scene
	{
		Scene()
		{
			testing::InstallFakeHost({{HostIds::FaceReset, testing::AddressOf(&HostReset)}});
			for (auto& [set, storage] :
			     {std::pair{&face.phonemeOverride, &phonemes}, std::pair{&face.modifierOverride, &modifiers},
			      std::pair{&face.expressionSource, &expressions}})
			{
				storage->assign(17, 0.5f);
				set->weights = storage->data();
				set->count = 16;
			}
			actor.face = &face;
			auto* vm = machine.As<RE::BSScript::IVirtualMachine>();
			if (!RegisterSettingsFunctions(vm) || !RegisterEllowynFunctions(vm))
			{
				Fault("the natives could not be registered");
			}
			objects = {machine.AddObject(actor.AsActor()), machine.AddObject(actor.AsActor(), 62, false),
			           machine.AddObject(actor.AsActor(), 43), machine.AddObject(faceless.AsActor())};
			for (const char* text : {"Blinking", "EyesMovement", "bOverrideGameSettings", "fTrackSpeed", ""})
			{
				const char* pooled = nullptr;
				game::StringPool::Intern(&pooled, text);
				strings.push_back(pooled);
			}
			references = game::StringPool::References();
			blocks = game::Heap::Blocks();
		}

		FaceAnimationState face{};
		std::vector<float> phonemes, modifiers, expressions;
		testing::FakeReference actor;
		testing::FakeReference faceless;
		game::VirtualMachine machine;
		std::vector<game::ScriptObject*> objects;
		std::vector<const char*> strings; // held for the whole run, as a script's constants are
		std::map<std::string, std::uint32_t> references;
		std::size_t blocks = 0;
	};

	// A variable as the game may hold it: a string variable holds pooled text or null, an object
	// variable a script object or null; any other type any value.
	game::Var NextVariable(Scene& scene, const std::uint8_t*& data, std::size_t& size)
	{
		const auto kind = Next<std::uint8_t>(data, size);
		const auto bits = Next<std::uint32_t>(data, size);
		switch (kind % 6)
		{
			case 0: // a type code with any value, strings and objects aside
			{
				std::uint64_t type = kind / 6 % 16;
				return {type == game::Type::kString ? game::Type::kInt : type, bits};
			}
			case 1:
				return {game::Type::kString,
				        bits % 6 == 5 ? 0 : reinterpret_cast<std::uint64_t>(scene.strings[bits % 6 % 5])};
			case 2:
			case 3:
			{
				const std::size_t pick = bits % (scene.objects.size() + 1);
				return {scene.machine.ActorType(),
				        pick == scene.objects.size() ? 0
				                                     : reinterpret_cast<std::uint64_t>(scene.objects[pick])};
			}
			case 4: // an array of actors: its value is no script object
				return {scene.machine.ActorType() | 1, bits};
			default:
				return {game::Type::kInt + bits % 3, bits};
		}
	}
} // namespace

// Bytes of the frame's shape, which native, then 5 bytes per variable.
extern "C" FAKE_GAME_CALLS_PLUGIN int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static Scene scene;

	game::CallStack::Shape shape;
	shape.pages = 1 + Next<std::uint8_t>(data, size) % 5;
	shape.inlinePages = (Next<std::uint8_t>(data, size) & 1) != 0;
	shape.pageBytes = 0x40 + 8u * (Next<std::uint8_t>(data, size) % 96);
	shape.framePage = Next<std::uint8_t>(data, size) % (shape.pages + 1); // one past: outside every page
	const std::uint32_t room = (shape.pageBytes - 0x40) / 8;
	shape.frameOffset = 8u * (Next<std::uint8_t>(data, size) % (room + 1));
	// A frame in a page fits in it, as the game's do.
	const std::uint32_t fits = (shape.pageBytes - shape.frameOffset - 0x40) / 16;
	shape.frameSize = Next<std::uint8_t>(data, size) % 11;
	if (shape.framePage < shape.pages && shape.frameSize > fits)
	{
		shape.frameSize = fits;
	}
	void* function = scene.machine.bound[Next<std::uint8_t>(data, size) % scene.machine.bound.size()];

	game::CallStack stack(shape);
	for (std::uint32_t i = 0; i < shape.frameSize; ++i)
	{
		stack.Arg(i) = NextVariable(scene, data, size);
	}
	void* const stackPointer = stack.Stack();
	using CallSlot = std::uint32_t (*)(void*, void* const*, void*, void*, bool);
	const std::uint32_t answer =
	    game::Slot<CallSlot>(function, 0x0F)(function, &stackPointer, nullptr, &scene.machine, false);

	const auto params = game::Slot<std::uint32_t (*)(void*)>(function, 0x05)(function);
	const bool holds = shape.framePage < shape.pages && shape.frameSize >= params;
	if (answer != (holds ? 0u : 4u))
	{
		Fault("the call answered otherwise than the frame allows");
	}
	const game::Var result = stack.Result();
	if (result.type == game::Type::kString || result.type >= 16)
	{
		Fault("a native gave a string or object result");
	}
	if (scene.face.lock.lockCount != 0)
	{
		Fault("the record's lock is still held");
	}
	if (game::StringPool::References() != scene.references)
	{
		Fault("a pool reference was taken and not given back, or given back twice");
	}
	if (game::Heap::Blocks() != scene.blocks)
	{
		Fault("a heap block was taken or given back");
	}
	for (const game::ScriptObject* object : scene.objects)
	{
		if (object->refCount.load() != 1)
		{
			Fault("a script object's count changed");
		}
	}
	return 0;
}
