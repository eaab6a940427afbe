#pragma once

// The host's actors: reference objects with the face record at virtual slot 99.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "HostRecords.h"

namespace sim
{
	// A face record together with the weights its sets point at, all owned by the host.
	struct HostFace
	{
		explicit HostFace(std::uint64_t advanceContext);
		HostFace(const HostFace&) = delete;
		HostFace& operator=(const HostFace&) = delete;

		FaceAnimationState record;
		std::array<float, kExpressionCount> expressionSource{};
		std::array<float, kExpressionCount> expressionOverride{};
		std::array<float, kExpressionCount> expressionOutput{};
		std::array<float, kModifierCount> modifierOverride{};
		std::array<float, kModifierCount> modifierSource{};
		std::array<float, kModifierCount> modifierOutput{};
		std::array<float, kPhonemeCount> phonemeOverride{};
		std::array<float, kPhonemeCount> phonemeSource{};
		std::array<float, kPhonemeCount> phonemeOutput{};
		std::array<float, kPassThroughCount> passThroughInput{};
		std::array<float, kPassThroughCount> passThroughOutput{};
	};

	// A host reference. Its virtual slot 99 gives the face record, or null for an actor without a
	// face; the destructor fills slots 0 and 1 and reserved virtuals the slots in between.
	class Actor
	{
	public:
		Actor(std::string name, std::uint32_t formId, bool hasFace);
		Actor(const Actor&) = delete;
		Actor& operator=(const Actor&) = delete;
		virtual ~Actor();

		SIM_RESERVED_VIRTUAL(Actor, 2)
		SIM_RESERVED_VIRTUAL(Actor, 3)
		SIM_RESERVED_VIRTUAL(Actor, 4)
		SIM_RESERVED_VIRTUAL(Actor, 5)
		SIM_RESERVED_VIRTUAL(Actor, 6)
		SIM_RESERVED_VIRTUAL(Actor, 7)
		SIM_RESERVED_VIRTUAL(Actor, 8)
		SIM_RESERVED_VIRTUAL(Actor, 9)
		SIM_RESERVED_VIRTUALS_10(Actor, 1)
		SIM_RESERVED_VIRTUALS_10(Actor, 2)
		SIM_RESERVED_VIRTUALS_10(Actor, 3)
		SIM_RESERVED_VIRTUALS_10(Actor, 4)
		SIM_RESERVED_VIRTUALS_10(Actor, 5)
		SIM_RESERVED_VIRTUALS_10(Actor, 6)
		SIM_RESERVED_VIRTUALS_10(Actor, 7)
		SIM_RESERVED_VIRTUALS_10(Actor, 8)
		SIM_RESERVED_VIRTUAL(Actor, 90)
		SIM_RESERVED_VIRTUAL(Actor, 91)
		SIM_RESERVED_VIRTUAL(Actor, 92)
		SIM_RESERVED_VIRTUAL(Actor, 93)
		SIM_RESERVED_VIRTUAL(Actor, 94)
		SIM_RESERVED_VIRTUAL(Actor, 95)
		SIM_RESERVED_VIRTUAL(Actor, 96)
		SIM_RESERVED_VIRTUAL(Actor, 97)
		SIM_RESERVED_VIRTUAL(Actor, 98)
		// Slot 99.
		virtual FaceAnimationState* GetFaceAnimationState();

		const std::string& name() const { return _name; }
		std::uint32_t formId() const { return _formId; }
		// The face with its weights, or null for an actor without one.
		HostFace* face() { return _face.get(); }
		// Whether the actor's object is loaded, so that a script's handle of it resolves (ScriptVM.h).
		bool available() const { return _available; }
		void SetAvailable(bool available) { _available = available; }

	private:
		std::string _name;
		std::uint32_t _formId;
		std::unique_ptr<HostFace> _face;
		bool _available = true;
	};

	// The actors of the simulated world, made once: the player first, one of them without a face.
	std::span<Actor* const> Actors();

	// The actor named `name` (any letter case), or null.
	Actor* FindActor(std::string_view name);

	// The actor with form ID `formId`, or null.
	Actor* FindActorByFormId(std::uint32_t formId);

	// The name of the actor whose face `record` is, for reports; "an unknown record" otherwise.
	const char* FaceOwnerName(const FaceAnimationState* record);
} // namespace sim
