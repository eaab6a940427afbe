#pragma once

#include <cstdint>

#include "REL/Relocation.h"

namespace Visora::Host
{
	// The address of a host function or datum by its ID.
	inline std::uintptr_t Address(std::uint64_t id)
	{
		return REL::ID(id).address();
	}

	// A host function by its ID, called through its address in the running host.
	template <class Signature> Signature Function(std::uint64_t id)
	{
		return reinterpret_cast<Signature>(REL::ID(id).address());
	}

	// A host datum by its ID.
	template <class T> T* Data(std::uint64_t id)
	{
		return reinterpret_cast<T*>(REL::ID(id).address());
	}
} // namespace Visora::Host
