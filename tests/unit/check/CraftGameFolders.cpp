// Writes the game folders that the visora-check tests check, into the current folder. Each holds
// what a good install holds: a SkyrimSE.exe whose version resource says 1.5.97.0, the script
// extender's loader and DLL beside it, visora.dll with Visora's version information, the ID database
// of the plug-in's IDs, its compiled scripts, Visora.esp with the menu script, SkyUI's plug-in file
// and the shipped visora.ini (the first argument), except for the one thing its name says:
//   fits/              nothing wrong
//   wrong-version/     the database's header says 1.6.640.0
//   wrong-module/      the database was made for SkyrimVR.exe
//   missing-id/        the database lacks the host heap's free function
//   broken-database/   the database is cut inside its last entry
//   no-database/       no database file
//   no-version/        SkyrimSE.exe has no version resource
//   no-executable/     no SkyrimSE.exe
//   no-ini/            no visora.ini
//   broken-ini/        the shipped visora.ini with a few lines edited wrongly, one removed
//   utf16-ini/         visora.ini as UTF-16 text with a byte-order mark
//   unsaved-ini/       a copy of an unfinished save's old content beside visora.ini
//   no-dll/            visora.ini without visora.dll, as a mod manager may leave it
//   foreign-dll/       a visora.dll of another product
//   other-version-dll/ Visora's visora.dll of version 0.9.0
//   program-as-dll/    a visora.dll that is a program, not a DLL
//   no-script-extender/ neither the loader nor its DLL
//   script-extender-32-bit/ the loader and DLL built for 32-bit Windows
//   broken-scripts/    Ellowyn.pex missing, Visora_Settings.pex no compiled script
//   misnamed-script/   Ellowyn.pex holds the script Visora_Settings
//   no-skyui/          no SkyUI_SE.esp
//   no-menu-plugin/    no Visora.esp
//   foreign-menu-plugin/ a Visora.esp whose quest carries another mod's menu script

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
#include "Esp.h"
#include "IdDatabaseWriter.h"
#include "MenuPlugin.h"
#include "Pex.h"
#include "host/HostIds.h"

namespace
{
	namespace fs = std::filesystem;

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

	void Write(const fs::path& path, const std::vector<std::byte>& bytes)
	{
		Write(path, bytes.data(), bytes.size());
	}

	void Write(const fs::path& path, const std::string& text)
	{
		Write(path, text.data(), text.size());
	}

	Visora::Testing::CraftedPe PluginDll(const std::string& productName, const std::string& version)
	{
		// As src/main/visora.rc.in writes them.
		Visora::Testing::CraftedPe dll;
		dll.dll = true;
		dll.versionTexts = {{"CompanyName", "Visora"},
		                    {"FileDescription", "Visora: facial animation for Skyrim Special Edition"},
		                    {"FileVersion", version},
		                    {"InternalName", "visora"},
		                    {"OriginalFilename", "visora.dll"},
		                    {"ProductName", productName},
		                    {"ProductVersion", version}};
		return dll;
	}

	std::vector<std::byte> CompiledScript(const std::string& name)
	{
		pex::Script script;
		script.sourceFileName = name + ".psc";
		script.name = name;
		script.userFlags = pex::kHiddenFlag;
		const auto bytes = pex::Write(script);
		return {reinterpret_cast<const std::byte*>(bytes.data()),
		        reinterpret_cast<const std::byte*>(bytes.data() + bytes.size())};
	}

	std::vector<std::byte> Database(const std::string& folder)
	{
		sim::iddb::Header header;
		auto entries = PluginEntries();
		if (folder == "wrong-version")
		{
			header.version = {1, 6, 640, 0};
		}
		else if (folder == "wrong-module")
		{
			header.moduleName = "SkyrimVR.exe";
		}
		else if (folder == "missing-id")
		{
			std::erase_if(entries,
			              [](const auto& entry) { return entry.id == Visora::HostIds::HostHeapFree; });
		}
		auto bytes = sim::iddb::Encode(header, entries);
		if (folder == "broken-database")
		{
			bytes.pop_back();
		}
		return bytes;
	}

	// UTF-16, little-endian with its byte-order mark, as Notepad saves "Unicode".
	std::string Utf16(const std::string& text)
	{
		std::string wide = "\xFF\xFE";
		for (const char c : text)
		{
			wide += c;
			wide += '\0';
		}
		return wide;
	}

	// A good install, then the one thing the folder's name says taken away or changed.
	void CraftFolder(const std::string& name, const std::string& shippedIni)
	{
		using Visora::Testing::CraftPe;
		const fs::path root = name;
		fs::remove_all(root);
		const fs::path plugins = root / "Data" / "SKSE" / "Plugins";
		const fs::path scripts = root / "Data" / "Scripts";
		fs::create_directories(plugins);
		fs::create_directories(scripts);

		Write(root / "SkyrimSE.exe",
		      CraftPe(name == "no-version" ? std::nullopt : std::optional<std::string>("1.5.97.0")));
		Visora::Testing::CraftedPe loader;
		Visora::Testing::CraftedPe extenderDll;
		extenderDll.dll = true;
		loader.x64 = extenderDll.x64 = name != "script-extender-32-bit";
		Write(root / "skse64_loader.exe", CraftPe(loader));
		Write(root / "skse64_1_5_97.dll", CraftPe(extenderDll));
		auto dll = PluginDll(name == "foreign-dll" ? "Other Faces" : "Visora",
		                     name == "other-version-dll" ? "0.9.0" : VISORA_VERSION);
		dll.dll = name != "program-as-dll";
		Write(plugins / "visora.dll", CraftPe(dll));
		Write(plugins / "version-1-5-97-0.bin", Database(name));
		Write(scripts / "Ellowyn.pex",
		      CompiledScript(name == "misnamed-script" ? "Visora_Settings" : "Ellowyn"));
		Write(scripts / "Visora_Settings.pex", CompiledScript("Visora_Settings"));
		Write(scripts / "Visora_MCM.pex", CompiledScript("Visora_MCM"));
		auto menuPlugin = esp::menu::MenuPlugin();
		if (name == "foreign-menu-plugin")
		{
			menuPlugin.quests[0].scripts[0].name = "Other_MCM";
		}
		const auto menuBytes = esp::Write(menuPlugin);
		Write(root / "Data" / "Visora.esp", menuBytes.data(), menuBytes.size());
		// The file's content is SkyUI's business; the checker only looks for it.
		Write(root / "Data" / "SkyUI_SE.esp", std::string("stand-in"));

		std::string ini = ReadText(shippedIni);
		if (name == "broken-ini")
		{
			ini = EditedIni(ini);
		}
		else if (name == "utf16-ini")
		{
			ini = Utf16(ini);
		}
		else if (name == "unsaved-ini")
		{
			Write(plugins / "visora.ini.visora-backup", ini);
		}
		Write(plugins / "visora.ini", ini);

		const std::vector<std::pair<std::string, fs::path>> removed = {
		    {"no-executable", root / "SkyrimSE.exe"},
		    {"no-database", plugins / "version-1-5-97-0.bin"},
		    {"no-ini", plugins / "visora.ini"},
		    {"no-dll", plugins / "visora.dll"},
		    {"no-script-extender", root / "skse64_loader.exe"},
		    {"no-script-extender", root / "skse64_1_5_97.dll"},
		    {"broken-scripts", scripts / "Ellowyn.pex"},
		    {"no-skyui", root / "Data" / "SkyUI_SE.esp"},
		    {"no-menu-plugin", root / "Data" / "Visora.esp"},
		};
		for (const auto& [folder, path] : removed)
		{
			if (folder == name)
			{
				fs::remove(path);
			}
		}
		if (name == "broken-scripts")
		{
			Write(scripts / "Visora_Settings.pex", std::string("Scriptname Visora_Settings Hidden\n"));
		}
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
		for (const char* name : {"fits",           "wrong-version",      "wrong-module",
		                         "missing-id",     "broken-database",    "no-database",
		                         "no-version",     "no-executable",      "no-ini",
		                         "broken-ini",     "utf16-ini",          "unsaved-ini",
		                         "no-dll",         "foreign-dll",        "other-version-dll",
		                         "program-as-dll", "no-script-extender", "script-extender-32-bit",
		                         "broken-scripts", "misnamed-script",    "no-skyui",
		                         "no-menu-plugin", "foreign-menu-plugin"})
		{
			CraftFolder(name, argv[1]);
		}
	}
	catch (const std::exception& error)
	{
		std::fprintf(stderr, "%s\n", error.what());
		return 1;
	}
	return 0;
}
