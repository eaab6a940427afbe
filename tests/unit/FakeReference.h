#pragma once

#include "RE/Actor.h"
#include "face/FaceAnimationState.h"

// A host reference (an actor) for tests that run outside the host: its virtual slot 99 gives
// `face`, or null for one without a face record. No other slot is filled.
namespace Visora::testing
{
	struct FakeReference
	{
		void* const* vtable = Table();
		FaceAnimationState* face = nullptr;

		HostReference* AsHost() { return reinterpret_cast<HostReference*>(this); }
		RE::Actor* AsActor() { return reinterpret_cast<RE::Actor*>(this); }

		// Slot 99, with the exact type the plug-in calls it with.
		static FaceAnimationState* FaceOf(HostReference* self)
		{
			return reinterpret_cast<FakeReference*>(self)->face;
		}

		static void* const* Table()
		{
			static void* table[100]{};
			table[kReferenceFaceSlot] = reinterpret_cast<void*>(&FaceOf);
			return table;
		}
	};
} // namespace Visora::testing
