// Writes the game folders that the visora-check tests check, into the current folder. Each holds a
// SkyrimSE.exe whose version resource says 1.5.97.0, the ID database of the plug-in's IDs and the
// shipped visora.ini (the first argument), except for the one thing its name says:
//   fits/            nothing wrong
//   wrong-version/   the database's header says 1.6.640.0
//   wrong-module/    the database was made for SkyrimVR.exe
//   missing-id/      the database lacks the host heap's free function
//   broken-database/ the database is cut inside its last entry
//   no-database/     no database file
//   no-version/      SkyrimSE.exe has no version resource
//   no-executable/   no SkyrimSE.exe
//   no-ini/          no visora.ini
//   broken-ini/      the shipped visora.ini with a few lines edited wrongly, one removed

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CraftPe.h"
#include "IdDatabaseWriter.h"
#include "host/HostIds.h"

namespace
{
	namespace fs = std::filesystem;

	struct Folder
	{
		const char* name;
		bool executable = true;
		bool version = true;
		bool database = true;
		bool ini = true;
	};

	void Write(const fs::path& path, const void* data, std::size_t size)
	{
		std::ofstream file(path, std::ios::binary | std::ios::trunc);
		file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
		if (!file)
		{
			throw std::runtime_error("cannot write " + path.string());
		}
	}

	std::string ReadText(const fs::path& path)
	{
		std::ifstream file(path, std::ios::binary);
		std::ostringstream text;
		text << file.rdbuf();
		if (!file.is_open() || !text)
		{
			throw std::runtime_error("cannot read " + path.string());
		}
		return text.str();
	}

	std::vector<sim::iddb::Entry> PluginEntries()
	{
		std::vector<sim::iddb::Entry> entries;
		for (const auto& named : Visora::HostIds::kAll)
		{
			entries.push_back({named.id, 0x400000 + named.id});
		}
		std::ranges::sort(entries, {}, &sim::iddb::Entry::id);
		return entries;
	}

	// The shipped file as a player might have edited it: each key named here has its line replaced,
	// or removed where the replacement is empty.
	std::string EditedIni(const std::string& shipped)
	{
		const std::vector<std::pair<std::string, std::string>> edits = {
		    {"fBlinkDownTime", "fBlinkDownTime = 0.04f"},
		    {"fBlinkUpTime", "fBlinkUpTime = 0,14"},
		    {"fBlinkDelayMax", ""},
		    {"fTrackEyeXY", "fTrackEyeXY = 120"},
		};
		std::string edited;
		std::size_t at = 0;
		while (at < shipped.size())
		{
			const std::size_t end = std::min(shipped.find('\n', at), shipped.size());
			std::string line = shipped.substr(at, end - at + 1);
			at = end + 1;
			for (const auto& [key, replacement] : edits)
			{
				if (line.starts_with(key + " ") || line.starts_with(key + "="))
				{
					line = replacement.empty() ? "" : replacement + (line.ends_with("\r\n") ? "\r\n" : "\n");
				}
			}
			edited += line;
		}
		return edited;
	}
} // namespace

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: CraftGameFolders SHIPPED_INI\n");
		return 1;
	}
	try
	{
		const fs::path shippedIni = argv[1];
		const std::vector<Folder> folders = {
		    {"fits"},
		    {"wrong-version"},
		    {"wrong-module"},
		    {"missing-id"},
		    {"broken-database"},
		    {"no-database", true, true, false, true},
		    {"no-version", true, false, true, true},
		    {"no-executable", false, true, true, true},
		    {"no-ini", true, true, true, false},
		    {"broken-ini"},
		};
		for (const auto& folder : folders)
		{
			const fs::path root = folder.name;
			fs::remove_all(root);
			const fs::path plugins = root / "Data" / "SKSE" / "Plugins";
			fs::create_directories(plugins);
			if (folder.executable)
			{
				const auto exe = Visora::Testing::CraftPe(
				    folder.version ? std::optional<std::string>("1.5.97.0") : std::nullopt);
				Write(root / "SkyrimSE.exe", exe.data(), exe.size());
			}
			if (folder.database)
			{
				sim::iddb::Header header;
				auto entries = PluginEntries();
				const std::string name(folder.name);
				if (name == "wrong-version")
				{
					header.version = {1, 6, 640, 0};
				}
				else if (name == "wrong-module")
				{
					header.moduleName = "SkyrimVR.exe";
				}
				else if (name == "missing-id")
				{
					std::erase_if(entries, [](const auto& entry)
					              { return entry.id == Visora::HostIds::HostHeapFree; });
				}
				auto bytes = sim::iddb::Encode(header, entries);
				if (name == "broken-database")
				{
					bytes.pop_back();
				}
				Write(plugins / "version-1-5-97-0.bin", bytes.data(), bytes.size());
			}
			if (folder.ini)
			{
				std::string text = ReadText(shippedIni);
				if (std::string(folder.name) == "broken-ini")
				{
					text = EditedIni(text);
				}
				Write(plugins / "visora.ini", text.data(), text.size());
			}
		}
	}
	catch (const std::exception& error)
	{
		std::fprintf(stderr, "%s\n", error.what());
		return 1;
	}
	return 0;
}
