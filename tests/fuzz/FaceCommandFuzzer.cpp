// libFuzzer harness: HandleFaceCommand over arbitrary console lines, parsed by the simulator's own
// parameter parser. Besides no crash and no sanitizer report: the record's lock is free again after
// every line, the host's own handler never runs under it and always gets the cursor put back, the
// reset and the printing run under it, and no weight outside a set's count or outside 0 to 1 is
// written.

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ConsoleLine.h"
#include "FakeHost.h"
#include "FakeReference.h"
#include "console/FaceCommand.h"
#include "platform/Thread.h"

namespace
{
	using namespace Visora;

	constexpr float kUntouched = 0.5f;
	constexpr float kCanary = -77.0f;
	constexpr std::uint32_t kMaxCount = 24;
	constexpr std::size_t kCanaries = 4;

	[[noreturn]] void Fault(const char* what)
	{
		std::fprintf(stderr, "face command fuzzer: %s\n", what);
		std::abort();
	}

	bool HeldByThisThread(const RecursiveSpinLock& lock)
	{
		return lock.lockCount > 0 && lock.owner == platform::CurrentThreadId();
	}

	// A face whose sets have canaries behind their last weight.
	struct Face
	{
		FaceAnimationState state{};
		std::vector<float> storage[3];

		void Size(std::uint32_t expressions, std::uint32_t modifiers, std::uint32_t phonemes)
		{
			state = {};
			WeightSet* sets[] = {&state.expressionSource, &state.modifierOverride, &state.phonemeOverride};
			const std::uint32_t counts[] = {expressions, modifiers, phonemes};
			for (std::size_t i = 0; i < 3; ++i)
			{
				storage[i].assign(counts[i], kUntouched);
				storage[i].insert(storage[i].end(), kCanaries, kCanary);
				sets[i]->weights = storage[i].data();
				sets[i]->count = counts[i];
				sets[i]->applied = 1;
			}
		}

		void Check() const
		{
			const WeightSet* sets[] = {&state.expressionSource, &state.modifierOverride,
			                           &state.phonemeOverride};
			for (std::size_t i = 0; i < 3; ++i)
			{
				for (std::uint32_t w = 0; w < sets[i]->count; ++w)
				{
					const float weight = storage[i][w];
					if (!(weight >= 0.0f && weight <= 1.0f) || (i == 0 && weight != kUntouched))
					{
						Fault("a weight outside 0 to 1 was written, or the expression source was written");
					}
				}
				for (std::size_t c = 0; c < kCanaries; ++c)
				{
					if (storage[i][sets[i]->count + c] != kCanary)
					{
						Fault("a weight past the set's count was written");
					}
				}
			}
		}
	};

	Face g_face;

	// A host reference whose slot 99 gives `face` (null: one without a face record).

	testing::FakeReference g_withFace{testing::FakeReference::Table(), &g_face.state};
	testing::FakeReference g_faceless;
	HostReference* g_player = nullptr;
	int g_consoleStorage = 0;
	void* g_console = &g_consoleStorage;

	bool Parse(const void* parameters, const void* data, std::uint32_t* cursor, HostReference*, void*, void*,
	           void* locals, ...)
	{
		va_list outputs;
		va_start(outputs, locals);
		const bool parsed =
		    sim::console::ParseParameters(*static_cast<const sim::console::ParameterList*>(parameters),
		                                  static_cast<const char*>(data), cursor, outputs);
		va_end(outputs);
		return parsed;
	}

	void ResetFace(FaceAnimationState* record, float, bool, bool, bool, bool)
	{
		if (record != &g_face.state || !HeldByThisThread(record->lock) || record->forceChanged != 0)
		{
			Fault("the face reset ran without the record's lock or before forceChanged was cleared");
		}
	}

	void Print(void* console, const char* format, va_list args)
	{
		if (console != g_console || !HeldByThisThread(g_face.state.lock))
		{
			Fault("the console print ran without the record's lock or with another console");
		}
		char line[1024];
		std::vsnprintf(line, sizeof(line), format, args);
	}

	bool HostHandler(const void*, const void*, HostReference*, void*, void*, void*, double*,
	                 std::uint32_t* cursor)
	{
		if (g_face.state.lock.lockCount != 0)
		{
			Fault("the host's own handler ran under the record's lock");
		}
		if (*cursor != sim::console::kParametersOffset)
		{
			Fault("the host's own handler got a cursor that was not put back");
		}
		return true;
	}

	void InstallHost()
	{
		testing::InstallFakeHost({
		    {HostIds::CommandParameterParser, testing::AddressOf(&Parse)},
		    {HostIds::FaceReset, testing::AddressOf(&ResetFace)},
		    {HostIds::ConsolePrint, testing::AddressOf(&Print)},
		    {HostIds::ConsoleObject, testing::AddressOf(&g_console)},
		    {HostIds::PlayerCharacter, testing::AddressOf(&g_player)},
		});
		g_hostFaceCommandHandler = &HostHandler;
	}
} // namespace

// The first four bytes choose the scene (target, console, set sizes); the rest is what follows the
// command's name on the console line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static const bool installed = (InstallHost(), true);
	(void)installed;

	std::uint8_t scene[4] = {1, 17, 16, 17};
	for (std::size_t i = 0; i < 4 && i < size; ++i)
	{
		scene[i] = data[i];
	}
	const std::size_t skipped = size < 4 ? size : 4;
	const std::string line =
	    "mfg " + std::string(reinterpret_cast<const char*>(data) + skipped, size - skipped);
	const sim::console::CompiledLine compiled = sim::console::CompileLine(line);
	if (!compiled.ok())
	{
		return 0;
	}

	g_face.Size(scene[3] % kMaxCount, scene[1] % kMaxCount, scene[2] % kMaxCount);
	g_console = (scene[0] & 4) != 0 ? nullptr : &g_consoleStorage;
	HostReference* const references[] = {nullptr, reinterpret_cast<HostReference*>(&g_withFace),
	                                     reinterpret_cast<HostReference*>(&g_faceless), nullptr};
	HostReference* target = references[scene[0] & 3];
	g_player = (scene[0] & 8) != 0 ? reinterpret_cast<HostReference*>(&g_withFace) : nullptr;

	std::uint32_t cursor = sim::console::kParametersOffset;
	double result = 0.0;
	HandleFaceCommand(&sim::console::kFaceCommandParameters, compiled.data.data(), target, nullptr, nullptr,
	                  nullptr, &result, &cursor);

	if (g_face.state.lock.lockCount != 0 || g_face.state.lock.owner != 0)
	{
		Fault("the record's lock is still held after the command");
	}
	if (result != 0.0)
	{
		Fault("the plug-in wrote the command's result");
	}
	g_face.Check();
	return 0;
}
