/*
 * Carries plug-in calls into the host: an object's virtual functions are read from its own table
 * by slot number, the face reset is found by ID. Each call passes the object explicitly as first
 * argument, in the place of `this`.
 */
#include "face/FaceAnimationState.h"

#include "host/HostFunctions.h"
#include "host/HostIds.h"

namespace Visora
{
	namespace
	{
		// The cast checks nothing, so `Function` must match the host's signature exactly. Slots
		// count from 0 in whole pointers: slot 10 lies 80 bytes into a 64-bit table.
		template <class Function> Function VirtualSlot(const WeightSet& set, std::size_t slot)
		{
			return reinterpret_cast<Function>(static_cast<void* const*>(set.vtable)[slot]);
		}
	} // namespace

	void WeightSet::Advance(float dt, std::uint64_t context)
	{
		using AdvanceFunction = void (*)(WeightSet*, float, std::uint64_t);
		VirtualSlot<AdvanceFunction>(*this, kWeightSetAdvanceSlot)(this, dt, context);
	}

	bool WeightSet::IsActive()
	{
		using IsActiveFunction = bool (*)(WeightSet*);
		return VirtualSlot<IsActiveFunction>(*this, kWeightSetIsActiveSlot)(this);
	}

	FaceAnimationState* HostReference::GetFaceAnimationState()
	{
		using FaceFunction = FaceAnimationState* (*)(HostReference*);
		return reinterpret_cast<FaceFunction>(static_cast<void* const*>(vtable)[kReferenceFaceSlot])(this);
	}

	void ResetFace(FaceAnimationState& state)
	{
		using ResetFunction = void (*)(FaceAnimationState*, float, bool, bool, bool, bool);
		// Looks the ID up on every call, whereas UpdateFaceAnimation goes through the address
		// stored beforehand.
		Host::Function<ResetFunction>(HostIds::FaceReset)(&state, 0.0f, true, true, true, false);
	}
} // namespace Visora
