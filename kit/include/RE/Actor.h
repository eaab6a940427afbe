#pragma once

#include <cstdint>

// Host objects that script natives receive.
namespace RE
{
	// The host's actor; the kit passes it on as the host gave it.
	class Actor;
	inline constexpr std::uint32_t kActorFormType = 62;

	// The first parameter of a global native: it marks the function as one without a self object.
	struct StaticFunctionTag;
} // namespace RE
