// Writes the crafted databases that the visora-check --ids tests read, into the current folder:
//   plugin-ids-one-missing.bin  every plug-in ID at offset 0x400000 + ID, except "host heap free"
//   broken.bin                  the same file cut inside its last entry

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "IdDatabaseWriter.h"
#include "host/HostIds.h"

int main()
{
	try
	{
		std::vector<sim::iddb::Entry> entries;
		for (const auto& named : Visora::HostIds::kAll)
		{
			if (named.id != Visora::HostIds::HostHeapFree)
			{
				entries.push_back({named.id, 0x400000 + named.id});
			}
		}
		std::ranges::sort(entries, {}, &sim::iddb::Entry::id);
		sim::iddb::WriteFile("plugin-ids-one-missing.bin", {}, entries);

		auto bytes = sim::iddb::Encode({}, entries);
		bytes.resize(bytes.size() - 1);
		std::FILE* file = std::fopen("broken.bin", "wb");
		if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
		    std::fclose(file) != 0)
		{
			std::fprintf(stderr, "cannot write broken.bin\n");
			return 1;
		}
	}
	catch (const std::exception& error)
	{
		std::fprintf(stderr, "%s\n", error.what());
		return 1;
	}
	return 0;
}
