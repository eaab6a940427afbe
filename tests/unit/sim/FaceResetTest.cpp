// The host's face reset (25977), called through its address as the plug-in calls it.

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

#include "Actors.h"
#include "HostItems.h"

namespace
{
	using ResetFunction = void (*)(sim::FaceAnimationState*, float, bool, bool, bool, bool);

	// The cast drops all type checking, so ResetFunction has to match the real signature of the
	// function at that address. The lookup result is dereferenced directly, so the item table must
	// contain 25977.
	ResetFunction HostReset()
	{
		return reinterpret_cast<ResetFunction>(sim::host::FindItem(25977)->address);
	}

	// A face whose every weight and blink and eye field is non-zero.
	struct FilledFace : sim::HostFace
	{
		FilledFace() : HostFace(42)
		{
			// Walking the slot table fills a set as soon as it is listed there; nothing here names
			// the sets one by one.
			for (const sim::WeightSetSlot& slot : sim::kWeightSetSlots)
			{
				sim::WeightSet& set = record.*slot.member;
				for (std::uint32_t i = 0; i < set.count; ++i)
				{
					// The weights climb in steps of 0.01 from 0.25, so a set of 17 ends at about
					// 0.41. No element is zero, and neighbours differ, which makes both a cleared
					// and a shifted weight visible.
					set.weights[i] = 0.25f + 0.01f * static_cast<float>(i);
				}
			}
			record.blinkState = 3;
			record.blinkTimer = 0.5f;
			record.eyeHeading = 0.1f;
			record.eyePitch = -0.2f;
			record.eyeOffsetTimer = 1.5f;
		}
	};

	// An empty set counts as all zero, so the caller skips sets with count 0 before asking.
	bool AllZero(const sim::WeightSet& set)
	{
		for (std::uint32_t i = 0; i < set.count; ++i)
		{
			if (set.weights[i] != 0.0f)
			{
				return false;
			}
		}
		return true;
	}
} // namespace

TEST(HostFaceReset, ZeroesOverridesOutputsAndBlinkAndLeavesTheRest)
{
	FilledFace face;
	sim::FaceAnimationState& r = face.record;
	// Owner and count together mark the lock as held by this thread, which is why
	// resetsWithoutLock must still be 0 after the call.
	r.lock = {GetCurrentThreadId(), 1};

	HostReset()(&r, 0.0f, true, true, true, false);

	const std::set<std::string> zeroed = {"expressionOverride", "modifierOverride", "phonemeOverride",
	                                      "expressionOutput",   "modifierOutput",   "phonemeOutput"};
	for (const sim::WeightSetSlot& slot : sim::kWeightSetSlots)
	{
		const sim::WeightSet& set = r.*slot.member;
		// Besides having nothing to check, an empty set would make the unsigned count - 1 below
		// wrap around to a huge index.
		if (set.count == 0)
		{
			continue;
		}
		if (zeroed.contains(slot.name))
		{
			EXPECT_TRUE(AllZero(set)) << slot.name;
			EXPECT_EQ(set.applied, 0) << slot.name << " changed, so it is no longer applied";
		}
		else
		{
			EXPECT_EQ(set.weights[0], 0.25f) << slot.name;
			// Exact float comparison works because the expected value comes from the same
			// expression that filled the set.
			EXPECT_EQ(set.weights[set.count - 1], 0.25f + 0.01f * static_cast<float>(set.count - 1))
			    << slot.name;
			EXPECT_EQ(set.applied, 1) << slot.name;
		}
	}
	EXPECT_EQ(r.blinkState, 0);
	EXPECT_EQ(r.blinkTimer, 0.0f);
	EXPECT_EQ(r.eyeHeading, 0.1f);
	EXPECT_EQ(r.eyePitch, -0.2f);
	EXPECT_EQ(r.eyeOffsetTimer, 1.5f);

	EXPECT_EQ(r.resetCount, 1u);
	EXPECT_EQ(r.resetsWithoutLock, 0u);
	EXPECT_EQ(r.lastResetValue, 0.0f);
	// The flags record the four bools in argument order, so true, true, true, false reads back as
	// 1, 1, 1, 0.
	EXPECT_EQ(r.lastResetFlags[0], 1);
	EXPECT_EQ(r.lastResetFlags[1], 1);
	EXPECT_EQ(r.lastResetFlags[2], 1);
	EXPECT_EQ(r.lastResetFlags[3], 0);
	EXPECT_EQ(r.lock.owner, GetCurrentThreadId()) << "the reset leaves the caller's lock alone";
	EXPECT_EQ(r.lock.lockCount, 1u);
}

TEST(HostFaceReset, CountsCallsWhoseThreadDoesNotHoldTheLock)
{
	const DWORD self = GetCurrentThreadId();
	// Held needs both halves: the owner must be the calling thread and the count must be above 0.
	// The last two rows each break one half.
	const struct
	{
		const char* lockState;
		sim::RecursiveSpinLock lock;
		bool held;
	} cases[] = {
	    {"free", {0, 0}, false},
	    {"held once by the caller", {self, 1}, true},
	    {"held three times by the caller", {self, 3}, true},
	    {"held by another thread", {self + 1, 1}, false},
	    {"owner left behind with count 0", {self, 0}, false},
	};
	for (const auto& c : cases)
	{
		// A new face for each row starts the counters afresh, so the totals belong to this lock
		// state alone.
		sim::HostFace face(0);
		face.record.lock = c.lock;
		HostReset()(&face.record, 0.0f, true, true, true, false);
		// The second call shows that the counters add up: two resets give 2 without the lock and 0
		// with it.
		HostReset()(&face.record, 0.0f, true, true, true, false);
		EXPECT_EQ(face.record.resetCount, 2u) << c.lockState;
		EXPECT_EQ(face.record.resetsWithoutLock, c.held ? 0u : 2u) << c.lockState;
	}
}

TEST(HostFaceReset, RecordsTheArgumentsItWasGiven)
{
	// The plug-in always passes (0.0, true, true, true, false); other values must show, so a
	// caller that mixes up the float or the bools is seen.
	sim::HostFace face(0);
	// Alternating bools make a swap of two neighbouring arguments show up as a changed flag.
	HostReset()(&face.record, 2.5f, false, true, false, true);
	EXPECT_EQ(face.record.lastResetValue, 2.5f);
	EXPECT_EQ(face.record.lastResetFlags[0], 0);
	EXPECT_EQ(face.record.lastResetFlags[1], 1);
	EXPECT_EQ(face.record.lastResetFlags[2], 0);
	EXPECT_EQ(face.record.lastResetFlags[3], 1);
}

TEST(HostFace, SetsHaveTheHostsCountsAndTheirOwnStorage)
{
	sim::HostFace face(0);
	const sim::FaceAnimationState& r = face.record;
	const struct
	{
		// The rows refer to sets inside face.record, so the face has to outlive the table.
		const sim::WeightSet& set;
		const float* storage;
		std::uint32_t count;
	} cases[] = {
	    {r.expressionSource, face.expressionSource.data(), 17},
	    {r.expressionOverride, face.expressionOverride.data(), 17},
	    {r.expressionOutput, face.expressionOutput.data(), 17},
	    {r.modifierOverride, face.modifierOverride.data(), 17},
	    {r.modifierSource, face.modifierSource.data(), 17},
	    {r.modifierOutput, face.modifierOutput.data(), 17},
	    {r.phonemeOverride, face.phonemeOverride.data(), 16},
	    {r.phonemeSource, face.phonemeSource.data(), 16},
	    {r.phonemeOutput, face.phonemeOutput.data(), 16},
	    {r.passThroughInput, face.passThroughInput.data(), 8},
	    {r.passThroughOutput, face.passThroughOutput.data(), 8},
	    {r.unusedSet, nullptr, 0},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(c.set.count, c.count);
		// Comparing addresses, not contents, proves that a set points at its own array; two sets
		// sharing storage could hold equal values and go unnoticed.
		EXPECT_EQ(c.set.weights, c.storage);
		EXPECT_EQ(c.set.owner, &r);
	}
}
