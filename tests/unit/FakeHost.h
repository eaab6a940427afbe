#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "IdDatabaseWriter.h"
#include "REL/Relocation.h"
#include "host/HostIds.h"
#include "papyrus/FakeGame.h"

// A host for tests that run outside the game: a module whose base is 0 and an ID database that
// maps host IDs to the addresses of the test's own stand-ins, the kit's to the fake game's.
namespace Visora::testing
{
	inline REL::ModuleInfo FakeModule()
	{
		REL::ModuleInfo module;
		module.name = REL::kHostModuleName;
		module.base = 0;
		module.version = std::array<std::int32_t, 4>{1, 5, 97, 0};
		return module;
	}

	// Every host ID of the plug-in, at `addresses` where given and at a harmless dummy otherwise,
	// minus `without`.
	inline REL::IDDatabase FakeDatabase(const std::map<std::uint64_t, std::uintptr_t>& addresses,
	                                    std::uint64_t without = 0)
	{
		static const int dummy = 0;
		std::map<std::uint64_t, std::uint64_t> offsets;
		for (const auto& named : HostIds::kAll)
		{
			offsets[named.id] = reinterpret_cast<std::uintptr_t>(&dummy);
		}
		for (const auto& [id, address] : addresses)
		{
			offsets[id] = address;
		}
		offsets.erase(without);

		std::vector<sim::iddb::Entry> entries;
		for (const auto& [id, offset] : offsets)
		{
			entries.push_back({id, offset, std::nullopt, std::nullopt});
		}
		const auto bytes = sim::iddb::Encode(sim::iddb::Header{}, entries);
		return REL::IDDatabase::Parse(bytes, "fake host database");
	}

	inline void InstallFakeHost(const std::map<std::uint64_t, std::uintptr_t>& addresses = {})
	{
		auto withGame = game::Addresses();
		for (const auto& [id, address] : addresses)
		{
			withGame[id] = address;
		}
		REL::testing::InstallHost(FakeModule(), FakeDatabase(withGame));
	}

	template <class T> std::uintptr_t AddressOf(T* item)
	{
		return reinterpret_cast<std::uintptr_t>(item);
	}
} // namespace Visora::testing
