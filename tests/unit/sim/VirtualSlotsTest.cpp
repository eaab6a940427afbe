// The host's virtual functions sit at the slots the plug-in calls: 10 and 11 of a weight set and 99
// of an actor. (The script VM has no virtual functions: its tables are laid out by hand.)

#include <gtest/gtest.h>

#include "Actors.h"
#include "VirtualSlots.h"

using virtual_slots::Slot;
using virtual_slots::SlotOf;

TEST(HostVirtualSlots, SitWhereThePluginCallsThem)
{
	EXPECT_EQ(SlotOf(&sim::WeightSet::Advance), 10u);
	EXPECT_EQ(SlotOf(&sim::WeightSet::IsActive), 11u);
	EXPECT_EQ(SlotOf(&sim::Actor::GetFaceAnimationState), 99u);
}

TEST(HostVirtualSlots, AdvanceThroughSlot10CountsAndChecksTheContext)
{
	sim::HostFace face(0x1234'5678'9ABC'DEF0);
	sim::WeightSet& source = face.record.expressionSource;
	const auto advance = Slot<void (*)(sim::WeightSet*, float, std::uint64_t)>(&source, 10);

	advance(&source, 0.016f, face.record.advanceContext);
	EXPECT_EQ(face.record.advanceCalls, 1u);
	EXPECT_EQ(face.record.advanceWrongContext, 0u);

	advance(&source, 0.016f, 0x1234);
	EXPECT_EQ(face.record.advanceCalls, 2u);
	EXPECT_EQ(face.record.advanceWrongContext, 1u);
}

TEST(HostVirtualSlots, IsActiveThroughSlot11SeesAnyNonZeroWeight)
{
	sim::HostFace face(0);
	sim::WeightSet& set = face.record.modifierOverride;
	const auto isActive = Slot<bool (*)(sim::WeightSet*)>(&set, 11);

	EXPECT_FALSE(isActive(&set));
	face.modifierOverride[16] = 0.5f; // the last element counts too
	EXPECT_TRUE(isActive(&set));
}

TEST(HostVirtualSlots, Slot99GivesEachActorsFaceOrNull)
{
	bool sawFace = false;
	bool sawNoFace = false;
	for (sim::Actor* actor : sim::Actors())
	{
		const auto getFace = Slot<sim::FaceAnimationState* (*)(sim::Actor*)>(actor, 99);
		sim::FaceAnimationState* expected = actor->face() != nullptr ? &actor->face()->record : nullptr;
		EXPECT_EQ(getFace(actor), expected) << actor->name();
		(expected != nullptr ? sawFace : sawNoFace) = true;
	}
	EXPECT_TRUE(sawFace);
	EXPECT_TRUE(sawNoFace) << "one actor must have no face, for the plug-in's null path";
}
