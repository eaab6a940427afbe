// libFuzzer harness: Ellowyn's natives with arbitrary arguments on a face of arbitrary sizes and
// expression weights (NaN, infinities and huge values among them). Besides no crash and no
// sanitizer report: the lock is free after every call, no weight is written past a set's count or
// outside 0 to 1, the expression source is never written, and every result is one a script may get.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FakeHost.h"
#include "FakeReference.h"
#include "FuzzInput.h"
#include "face/FaceAnimationState.h"
#include "papyrus/Ellowyn.h"
#include "platform/Thread.h"

namespace
{
	using namespace Visora;
	using fuzz::Next;

	constexpr float kCanary = -77.0f;
	constexpr std::size_t kCanaries = 4;

	[[noreturn]] void Fault(const char* what)
	{
		std::fprintf(stderr, "script natives fuzzer: %s\n", what);
		std::abort();
	}

	FaceAnimationState g_face{};
	std::vector<float> g_storage[3];

	testing::FakeReference g_actor{testing::FakeReference::Table(), &g_face};

	void HostReset(FaceAnimationState* record, float, bool, bool, bool, bool)
	{
		if (record != &g_face || record->lock.lockCount == 0 ||
		    record->lock.owner != platform::CurrentThreadId() || record->forceChanged != 0)
		{
			Fault("the face reset ran without the record's lock or before forceChanged was cleared");
		}
	}
} // namespace

// Three bytes of set sizes, up to 24 expression weights as floats, then calls of 13 bytes each:
// which native, mode, index, value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static const bool installed =
	    (testing::InstallFakeHost({{HostIds::FaceReset, testing::AddressOf(&HostReset)}}), true);
	(void)installed;

	WeightSet* sets[] = {&g_face.expressionSource, &g_face.modifierOverride, &g_face.phonemeOverride};
	for (std::size_t i = 0; i < 3; ++i)
	{
		const std::uint32_t count = Next<std::uint8_t>(data, size) % 25;
		g_storage[i].assign(count, 0.5f);
		g_storage[i].insert(g_storage[i].end(), kCanaries, kCanary);
		sets[i]->weights = g_storage[i].data();
		sets[i]->count = count;
	}
	for (std::uint32_t i = 0; i < sets[0]->count; ++i)
	{
		g_storage[0][i] = Next<float>(data, size);
	}
	const std::vector<float> expressions(g_storage[0]);

	auto* actor = g_actor.AsActor();
	while (size > 0)
	{
		const bool set = (Next<std::uint8_t>(data, size) & 1) != 0;
		const auto mode = Next<std::int32_t>(data, size);
		const auto index = Next<std::uint32_t>(data, size);
		const auto value = Next<std::int32_t>(data, size);
		if (set)
		{
			const bool result = SetPhonemeModifier(nullptr, actor, mode, index, value);
			if (result != (mode >= -1 && mode <= 1))
			{
				Fault("SetPhonemeModifier answered what its mode does not give");
			}
		}
		else
		{
			const std::int32_t result = GetPhonemeModifier(nullptr, actor, mode, index);
			const bool percent = mode >= 0 && mode <= 1 && result >= 0 && result <= 100;
			const bool anyPercent = mode == 2; // the host's own weights may be anything
			const bool firstIndex =
			    mode == 3 && result >= -1 && result < static_cast<std::int32_t>(sets[0]->count);
			const bool none = (mode < 0 || mode > 3) && result == -1;
			if (!(percent || anyPercent || firstIndex || none))
			{
				Fault("GetPhonemeModifier answered what a script may not get");
			}
		}
		if (g_face.lock.lockCount != 0 || g_face.lock.owner != 0)
		{
			Fault("the record's lock is still held after a native");
		}
	}

	if (std::memcmp(g_storage[0].data(), expressions.data(), expressions.size() * sizeof(float)) != 0)
	{
		Fault("the expression source was written");
	}
	for (std::size_t i = 1; i < 3; ++i)
	{
		for (std::uint32_t w = 0; w < sets[i]->count; ++w)
		{
			if (!(g_storage[i][w] >= 0.0f && g_storage[i][w] <= 1.0f))
			{
				Fault("a weight outside 0 to 1 was written");
			}
		}
		for (std::size_t c = 0; c < kCanaries; ++c)
		{
			if (g_storage[i][sets[i]->count + c] != kCanary)
			{
				Fault("a weight past the set's count was written");
			}
		}
	}
	return 0;
}
