/*
 * Judges the installed files by what their bytes hold, not just by their names being there. Each
 * public check starts an empty Findings, has ReadInstalled turn a path into bytes or into the
 * finding of why there are none, and hands the bytes to a parser for Windows files, compiled
 * scripts or plug-in files. The first thing wrong with a file ends that file's check, so a file
 * yields one problem at most, made of what is wrong, what fails because of it and what to do. The
 * paths are relative: the caller must have made the game folder the current one first, as
 * CheckGameFolder does.
 */
#include "InstallCheck.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "Esp.h"
#include "Files.h"
#include "MenuPlugin.h"
#include "PeFile.h"
#include "Pex.h"
#include "REL/Relocation.h"

namespace Visora::Check
{
	namespace
	{
		// How the plug-in names itself in its version information (src/main/visora.rc.in); the
		// version is the project's, which the build gives both.
		constexpr std::string_view kProductName = "Visora";
		constexpr std::string_view kOriginalFilename = "visora.dll";
		constexpr std::string_view kVersion = VISORA_VERSION;

		// Joined by the compiler from adjacent literals, so VISORA_VERSION must be a string
		// literal and not a number.
		constexpr std::string_view kReinstall = "install Visora " VISORA_VERSION " again";
		// SkyUI's plug-in file in the data folder, and the release that runs on 1.5.97.
		constexpr std::string_view kSkyUiFile = "SkyUI_SE.esp";
		constexpr std::string_view kSkyUi = "SkyUI 5.2 SE";
		constexpr std::string_view kInstallScriptExtender =
		    "install the script extender SKSE64 for 1.5.97 (skse64_loader.exe and skse64_1_5_97.dll "
		    "belong beside SkyrimSE.exe)";

		// A file below the game folder: as the player finds it, and as this program opens it.
		struct InstalledFile
		{
			std::string shown; // "Data\SKSE\Plugins\visora.dll"
			std::filesystem::path path;
		};

		// The first part gets no separator because `shown` is still empty then: "Data", "Scripts"
		// give "Data\Scripts". `shown` has backslashes on every platform, while `path` leaves the
		// separator to the library. Both members copy the parts, so views of temporaries may be
		// passed.
		InstalledFile Below(std::initializer_list<std::string_view> parts)
		{
			InstalledFile file;
			for (const std::string_view part : parts)
			{
				file.shown += (file.shown.empty() ? "" : "\\") + std::string(part);
				file.path /= std::string(part);
			}
			return file;
		}

		std::string Quoted(std::string_view text)
		{
			return "\"" + std::string(text) + "\"";
		}

		// The file's bytes, or the finding of why there are none: missing or not a file (each with
		// what that means and what to do), or unreadable.
		std::optional<std::string> ReadInstalled(const InstalledFile& file, const std::string& consequence,
		                                         std::string_view whatToDo, Findings& findings)
		{
			// The overload with an error code does not throw, so a failed look-up becomes a
			// finding instead of ending the program.
			std::error_code error;
			const auto status = std::filesystem::status(file.path, error);
			if (!std::filesystem::exists(status))
			{
				findings.problems.push_back(file.shown + " is missing, " + consequence + "; " +
				                            std::string(whatToDo));
				return std::nullopt;
			}
			if (!std::filesystem::is_regular_file(status))
			{
				findings.problems.push_back(file.shown + " is not a file (a folder of that name?), " +
				                            consequence + "; remove it, then " + std::string(whatToDo));
				return std::nullopt;
			}
			// The file is there from here on, so a failed read says nothing about the install: it
			// goes to `unreadable`, not to the problems, and the summary then says that not
			// everything could be checked.
			auto bytes = ReadWholeFile(file.path);
			if (!bytes)
			{
				findings.unreadable = file.shown + " cannot be read, so it could not be checked";
			}
			return bytes;
		}

		// A view into the string, not a copy: the string must outlive the span and stay unchanged
		// while it is used.
		std::span<const std::byte> AsBytes(const std::string& bytes)
		{
			return std::as_bytes(std::span(bytes));
		}

		// Why a file is not the 64-bit Windows file it should be (a DLL or a program); none when it is.
		std::optional<std::string> WhyNotWindowsFile(const std::string& bytes, bool dll)
		{
			// The text returned continues a sentence that begins with the file's name. The order
			// of the tests matters: a 32-bit DLL in the loader's place is reported for its
			// processor, not for being a DLL.
			const auto kind = ReadPeKind(AsBytes(bytes));
			const std::string wanted = dll ? "a 64-bit Windows DLL" : "a 64-bit Windows program";
			if (!kind)
			{
				return "is no Windows program file at all, not " + wanted;
			}
			if (kind->machine != kMachineX64 || !kind->pe32Plus)
			{
				return "is a Windows file for another processor or a 32-bit one, not " + wanted;
			}
			if (kind->dll != dll)
			{
				return std::string(kind->dll ? "is a DLL" : "is a program") + ", not " + wanted;
			}
			return std::nullopt;
		}

		// A text found is quoted and `none` is not, so a missing entry shown as (none) can't be
		// taken for one that holds those words.
		std::string VersionTextOr(const std::string& bytes, std::string_view key, std::string_view none)
		{
			const auto text = REL::detail::VersionText(AsBytes(bytes), key);
			return text ? Quoted(*text) : std::string(none);
		}

		// Folds A to Z only, whatever the locale: "Visora.DLL" equals "visora.dll", since 'V' (86)
		// becomes 86 - 65 + 97 = 118, 'v'. Texts of different lengths are never equal.
		bool SameLetters(std::string_view a, std::string_view b)
		{
			const auto lower = [](char c)
			{ return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
			return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
		}

		// Data\Scripts\NAME.pex: there, and a compiled script of that name; `consequence` says what
		// fails without it.
		void CheckCompiledScript(const std::string& name, const std::string& consequence, Findings& findings)
		{
			// The temporary `name + ".pex"` lives until the end of this statement, by which time
			// Below has copied it.
			const InstalledFile file = Below({"Data", "Scripts", name + ".pex"});
			const auto bytes = ReadInstalled(file, consequence, kReinstall, findings);
			if (!bytes)
			{
				return;
			}
			const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
			try
			{
				const pex::Script script = pex::Read(std::span(data, bytes->size()));
				// The game finds a script by its file name, and takes the object inside for it.
				if (!SameLetters(script.name, name))
				{
					findings.problems.push_back(file.shown + " is the compiled script " +
					                            Quoted(script.name) + ", not " + Quoted(name) + ", " +
					                            consequence + "; " + std::string(kReinstall));
				}
			}
			catch (const pex::ReadError& error)
			{
				findings.problems.push_back(file.shown + " is no compiled script the game can read (" +
				                            error.what() + "), " + consequence + "; " +
				                            std::string(kReinstall));
			}
		}

		// What keeps a plug-in file from carrying the menu as this Visora's does; none when it is that file.
		std::optional<std::string> WhyNotMenuPlugin(const esp::Plugin& plugin)
		{
			// Equality covers every field down to the script properties, so only an exact match
			// passes. The tests after it just look for the most telling reason, from the quest
			// inward, and each relies on the one before.
			const esp::Plugin expected = esp::menu::MenuPlugin();
			if (plugin == expected)
			{
				return std::nullopt;
			}
			const auto quest = std::ranges::find(plugin.quests, esp::menu::kQuestFormId, &esp::Quest::formId);
			if (quest == plugin.quests.end())
			{
				// The number is spelled out here, so it must follow esp::menu::kQuestFormId.
				return "it holds no quest 0x01000800";
			}
			// Tests the one bit: the expected flags 0x0111 give 1, while 0x0110 would give 0 and
			// be reported.
			if ((quest->flags & esp::kStartGameEnabled) == 0)
			{
				return "its quest does not start with the game";
			}
			// Compares names only; a script with other properties passes here and ends at the last
			// reason.
			const auto carries = [](const std::vector<esp::Script>& scripts, std::string_view name)
			{ return std::ranges::find(scripts, name, &esp::Script::name) != scripts.end(); };
			if (!carries(quest->scripts, esp::menu::kMenuScript))
			{
				return "its quest does not carry the menu script " + std::string(esp::menu::kMenuScript);
			}
			const auto player =
			    std::ranges::find(quest->aliases, esp::menu::kPlayerReference, &esp::Alias::forcedReference);
			// The end test must come first, as `player` may be dereferenced only when an alias was
			// found.
			if (player == quest->aliases.end() || !carries(player->scripts, esp::menu::kGameLoadScript))
			{
				return "its quest has no player alias carrying " + std::string(esp::menu::kGameLoadScript);
			}
			// Left for what the tests above don't name, such as another author, master or ModName.
			return "it differs from the one this Visora ships";
		}
	} // namespace

	Findings CheckPluginDll()
	{
		Findings findings;
		const InstalledFile dll = Below({"Data", "SKSE", "Plugins", "visora.dll"});
		const auto bytes = ReadInstalled(dll,
		                                 "so the script extender has no Visora to load and faces move as "
		                                 "the game's own (a mod manager may have deployed visora.ini "
		                                 "without it)",
		                                 kReinstall, findings);
		if (!bytes)
		{
			return findings;
		}
		// Tested before the version information, so that a file of the wrong kind is reported as
		// that and not as another product.
		if (const auto why = WhyNotWindowsFile(*bytes, true))
		{
			findings.problems.push_back(dll.shown + " " + *why + ", so the plug-in cannot load; " +
			                            std::string(kReinstall));
			return findings;
		}
		const auto file = AsBytes(*bytes);
		const auto product = REL::detail::VersionText(file, "ProductName");
		const auto original = REL::detail::VersionText(file, "OriginalFilename");
		// A missing product name is an empty optional, which never equals the constant; the file
		// name needs its own test before it is dereferenced.
		if (product != kProductName || !original || !SameLetters(*original, kOriginalFilename))
		{
			findings.problems.push_back(
			    dll.shown + " is not Visora's plug-in: its version information names the product " +
			    VersionTextOr(*bytes, "ProductName", "(none)") + " and the file " +
			    VersionTextOr(*bytes, "OriginalFilename", "(none)") + ", where Visora's names " +
			    Quoted(kProductName) + " and " + Quoted(kOriginalFilename) + "; " + std::string(kReinstall));
			return findings;
		}
		// Compared as exact text, and only once the file is known to be Visora's, so the advice to
		// use another visora-check makes sense.
		const auto version = REL::detail::VersionText(file, "ProductVersion");
		if (version != kVersion)
		{
			findings.problems.push_back(
			    dll.shown + " is Visora " + (version ? *version : "of no version") +
			    ", but this visora-check checks an install of Visora " + std::string(kVersion) +
			    "; use the visora-check that came with that Visora, or " + std::string(kReinstall));
		}
		return findings;
	}

	Findings CheckScriptExtender()
	{
		Findings findings;
		// `whenMissing` is the consequence given to ReadInstalled, so it is also used when a
		// folder bears the file's name.
		struct Part
		{
			const char* name;
			bool dll;
			const char* whenMissing;
		};
		const Part parts[] = {
		    {"skse64_loader.exe", false,
		     "so the game cannot be started through the script extender, which is what loads the plug-in"},
		    {"skse64_1_5_97.dll", true,
		     "so the script extender for 1.5.97 is not installed (or one for another game version is), "
		     "and nothing loads the plug-in"},
		};
		for (const Part& part : parts)
		{
			const InstalledFile file = Below({part.name});
			const auto bytes = ReadInstalled(file, part.whenMissing, kInstallScriptExtender, findings);
			if (!bytes)
			{
				// Goes on to the next file, so one run reports both.
				continue;
			}
			if (const auto why = WhyNotWindowsFile(*bytes, part.dll))
			{
				findings.problems.push_back(file.shown + " " + *why +
				                            ", so it cannot be the script extender's; " +
				                            std::string(kInstallScriptExtender));
			}
		}
		return findings;
	}

	Findings CheckScripts()
	{
		Findings findings;
		// Each name serves twice: with .pex added as the file to open, and as the script name
		// expected inside it.
		for (const char* name : {"Ellowyn", "Visora_Settings"})
		{
			CheckCompiledScript(
			    name, "so mods' scripts that call Visora's " + std::string(name) + " functions fail",
			    findings);
		}
		return findings;
	}

	Findings CheckMenu(bool withMenuScript)
	{
		Findings findings;
		const std::string noMenu = "so Visora's settings menu does not appear in the Mod Configuration Menu";
		const InstalledFile file = Below({"Data", std::string(esp::menu::kFileName)});
		// No early return when the file is missing: the menu script and SkyUI are still looked at.
		if (const auto bytes = ReadInstalled(file, noMenu, kReinstall, findings))
		{
			try
			{
				const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
				if (const auto why = WhyNotMenuPlugin(esp::Read(std::span(data, bytes->size()))))
				{
					findings.problems.push_back(file.shown + " is not the plug-in file of this Visora: " +
					                            *why + ", " + noMenu + "; " + std::string(kReinstall));
				}
			}
			catch (const esp::ReadError& error)
			{
				findings.problems.push_back(file.shown + " is no plug-in file the game can read (" +
				                            error.what() + "), " + noMenu + "; " + std::string(kReinstall));
			}
		}
		if (withMenuScript)
		{
			CheckCompiledScript(std::string(esp::menu::kMenuScript), noMenu, findings);
		}

		std::error_code error;
		if (!std::filesystem::exists(std::filesystem::path("Data") / kSkyUiFile, error))
		{
			// A note rather than a problem: the summary and the exit status count problems only,
			// so an install without SkyUI can still pass.
			findings.notes.push_back("note: Data\\" + std::string(kSkyUiFile) +
			                         " is missing, so SkyUI is not installed and Visora has no settings menu "
			                         "in the game; the plug-in works without it. For the menu, install " +
			                         std::string(kSkyUi));
		}
		return findings;
	}
} // namespace Visora::Check
