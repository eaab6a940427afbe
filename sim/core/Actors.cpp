/*
 * Makes the simulated actors with their face records and finds them by name, form ID or record
 * address. They live in one static roster that is built on first use and does not change
 * afterwards, so pointers to actors and faces can be kept while the program runs. The lookups scan
 * the roster in order and give the first match.
 */
#include "Actors.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace sim
{
	HostFace::HostFace(std::uint64_t advanceContext)
	{
		FaceAnimationState& r = record;
		r.advanceContext = advanceContext;
		// The sets refer to arrays inside this same object, which is why HostFace cannot be copied
		// and Actor keeps it on the heap at a fixed address.
		r.expressionSource.Attach(&r, expressionSource.data(), kExpressionCount);
		r.expressionOverride.Attach(&r, expressionOverride.data(), kExpressionCount);
		r.modifierOverride.Attach(&r, modifierOverride.data(), kModifierCount);
		r.phonemeOverride.Attach(&r, phonemeOverride.data(), kPhonemeCount);
		r.passThroughInput.Attach(&r, passThroughInput.data(), kPassThroughCount);
		r.expressionOutput.Attach(&r, expressionOutput.data(), kExpressionCount);
		r.modifierSource.Attach(&r, modifierSource.data(), kModifierCount);
		r.modifierOutput.Attach(&r, modifierOutput.data(), kModifierCount);
		r.phonemeSource.Attach(&r, phonemeSource.data(), kPhonemeCount);
		r.phonemeOutput.Attach(&r, phonemeOutput.data(), kPhonemeCount);
		r.unusedSet.Attach(&r, nullptr, 0);
		r.passThroughOutput.Attach(&r, passThroughOutput.data(), kPassThroughCount);
	}

	Actor::Actor(std::string name, std::uint32_t formId, bool hasFace)
	    : _name(std::move(name)), _formId(formId)
	{
		if (hasFace)
		{
			// A value the plug-in cannot guess, so Advance can tell whether it was passed through.
			_face = std::make_unique<HostFace>(0xADC0'0000'0000'0000ull | formId);
		}
	}

	Actor::~Actor() = default;

	FaceAnimationState* Actor::GetFaceAnimationState()
	{
		return _face ? &_face->record : nullptr;
	}

	namespace
	{
		struct Roster
		{
			// Growing this vector moves the unique_ptrs, not the actors, so the plain pointers
			// kept beside it stay right. Those exist so that Actors can hand out a span without
			// exposing ownership.
			std::vector<std::unique_ptr<Actor>> owned;
			std::vector<Actor*> actors;

			Roster()
			{
				Add("Player", 0x00000014, true);
				Add("Lydia", 0x000A2C94, true);
				Add("Faendal", 0x0001348B, true);
				Add("Ysolda", 0x0001A694, true);
				Add("Mudcrab", 0x000E4010, false);
			}

			void Add(const char* name, std::uint32_t formId, bool hasFace)
			{
				owned.push_back(std::make_unique<Actor>(name, formId, hasFace));
				actors.push_back(owned.back().get());
			}
		};

		Roster& TheRoster()
		{
			// A local static is constructed at the first call, which also avoids depending on the
			// order in which other globals are initialised.
			static Roster roster;
			return roster;
		}

		bool EqualIgnoringCase(std::string_view a, std::string_view b)
		{
			return std::ranges::equal(a, b,
			                          [](char x, char y) {
				                          return std::tolower(static_cast<unsigned char>(x)) ==
				                                 std::tolower(static_cast<unsigned char>(y));
			                          });
		}
	} // namespace

	std::span<Actor* const> Actors()
	{
		return TheRoster().actors;
	}

	Actor* FindActor(std::string_view name)
	{
		for (Actor* actor : Actors())
		{
			if (EqualIgnoringCase(actor->name(), name))
			{
				return actor;
			}
		}
		return nullptr;
	}

	Actor* FindActorByFormId(std::uint32_t formId)
	{
		const auto it = std::ranges::find(Actors(), formId, &Actor::formId);
		// The two calls give separate spans over the same unchanging vector, so their iterators
		// can be compared.
		return it == Actors().end() ? nullptr : *it;
	}

	const char* FaceOwnerName(const FaceAnimationState* record)
	{
		for (Actor* actor : Actors())
		{
			// The null test is needed because an actor without a face also gives null; a null
			// record would otherwise be reported as Mudcrab's.
			if (record != nullptr && actor->GetFaceAnimationState() == record)
			{
				return actor->name().c_str();
			}
		}
		return "an unknown record";
	}
} // namespace sim
