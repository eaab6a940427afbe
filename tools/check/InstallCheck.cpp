/*
 * Judges an install by opening its files and looking inside them: the plug-in's DLL, the script
 * extender's two files and the plug-in's compiled scripts. Paths are built relative to the current
 * folder, so the caller must have entered the game folder first. ReadInstalled returns a file's
 * bytes or notes in the check's Findings why there are none, and the later steps work on those
 * bytes without opening the file again. A misfit goes to `problems` with what to do about it,
 * while a file that is there but cannot be read goes to `unreadable`.
 */
#include "InstallCheck.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "Files.h"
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
		// Compared without regard to case, unlike the product name and the version, which must
		// match exactly.
		constexpr std::string_view kOriginalFilename = "visora.dll";
		constexpr std::string_view kVersion = VISORA_VERSION;

		// VISORA_VERSION has to be a string literal, since it is joined with its neighbours at
		// compile time.
		constexpr std::string_view kReinstall = "install Visora " VISORA_VERSION " again";
		constexpr std::string_view kInstallScriptExtender =
		    "install the script extender SKSE64 for 1.5.97 (skse64_loader.exe and skse64_1_5_97.dll "
		    "belong beside SkyrimSE.exe)";

		// A file below the game folder: as the player finds it, and as this program opens it.
		struct InstalledFile
		{
			std::string shown; // "Data\SKSE\Plugins\visora.dll"
			std::filesystem::path path;
		};

		// Builds both forms from the same parts, so a message names the file that was opened.
		// "Data", "Scripts", "Ellowyn.pex" is shown as Data\Scripts\Ellowyn.pex, while `path` is
		// joined by the filesystem library and so does not depend on the backslash being a
		// separator.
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
			// Both tests below use this one status. It follows symbolic links, so a link to a
			// regular file counts as a file.
			std::error_code error;
			const auto status = std::filesystem::status(file.path, error);
			if (!std::filesystem::exists(status))
			{
				findings.problems.push_back(file.shown + " is missing, " + consequence + "; " +
				                            std::string(whatToDo));
				return std::nullopt;
			}
			// Comes before the read, so that a folder of this name gets a remedy of its own: it
			// has to be removed before installing again can help.
			if (!std::filesystem::is_regular_file(status))
			{
				findings.problems.push_back(file.shown + " is not a file (a folder of that name?), " +
				                            consequence + "; remove it, then " + std::string(whatToDo));
				return std::nullopt;
			}
			auto bytes = ReadWholeFile(file.path);
			if (!bytes)
			{
				// The empty result is returned here as for a missing file, so callers need one
				// test and add no finding of their own.
				findings.unreadable = file.shown + " cannot be read, so it could not be checked";
			}
			return bytes;
		}

		std::span<const std::byte> AsBytes(const std::string& bytes)
		{
			// The span points into `bytes` and owns nothing, so the string must outlive it.
			return std::as_bytes(std::span(bytes));
		}

		// Why a file is not the 64-bit Windows file it should be (a DLL or a program); none when it is.
		std::optional<std::string> WhyNotWindowsFile(const std::string& bytes, bool dll)
		{
			// The texts begin with "is" because the callers put the file's name before them and
			// the consequence after them.
			const auto kind = ReadPeKind(AsBytes(bytes));
			const std::string wanted = dll ? "a 64-bit Windows DLL" : "a 64-bit Windows program";
			if (!kind)
			{
				return "is no Windows program file at all, not " + wanted;
			}
			// Both must hold: the x86-64 machine number and the 64-bit form of the optional
			// header.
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

		std::string VersionTextOr(const std::string& bytes, std::string_view key, std::string_view none)
		{
			// `none` stays without quotes, which tells "(none)" apart from a text that stands in
			// the file.
			const auto text = REL::detail::VersionText(AsBytes(bytes), key);
			return text ? Quoted(*text) : std::string(none);
		}

		bool SameLetters(std::string_view a, std::string_view b)
		{
			// Folds A to Z alone, whatever the locale: 'V' is 86, and 86 - 65 + 97 gives 118, 'v'.
			// So "Visora.DLL" equals "visora.dll".
			const auto lower = [](char c)
			{ return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
			return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
		}
	} // namespace

	// Goes from the general to the particular and stops at the first misfit, so it reports one
	// problem at most, and each step can rely on those before it.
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
		if (const auto why = WhyNotWindowsFile(*bytes, true))
		{
			findings.problems.push_back(dll.shown + " " + *why + ", so the plug-in cannot load; " +
			                            std::string(kReinstall));
			return findings;
		}
		const auto file = AsBytes(*bytes);
		const auto product = REL::detail::VersionText(file, "ProductName");
		const auto original = REL::detail::VersionText(file, "OriginalFilename");
		// A missing ProductName is an empty optional, which is unequal to any text and needs no
		// test. The original file name is dereferenced, so it is tested first.
		if (product != kProductName || !original || !SameLetters(*original, kOriginalFilename))
		{
			findings.problems.push_back(
			    dll.shown + " is not Visora's plug-in: its version information names the product " +
			    VersionTextOr(*bytes, "ProductName", "(none)") + " and the file " +
			    VersionTextOr(*bytes, "OriginalFilename", "(none)") + ", where Visora's names " +
			    Quoted(kProductName) + " and " + Quoted(kOriginalFilename) + "; " + std::string(kReinstall));
			return findings;
		}
		const auto version = REL::detail::VersionText(file, "ProductVersion");
		// The texts must be identical: "1.2" would not do for "1.2.0". A missing version is
		// unequal too and gives "is Visora of no version".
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
		// `dll` is the kind the file must have, and `whenMissing` continues the sentence "... is
		// missing, ".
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
				// Goes on with the next file, so that one run can report both.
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
		for (const char* name : {"Ellowyn", "Visora_Settings"})
		{
			// The joined name is a temporary that the list merely views. It lives until the end of
			// this statement, and Below has copied it by then.
			const InstalledFile file = Below({"Data", "Scripts", std::string(name) + ".pex"});
			const auto bytes = ReadInstalled(
			    file, "so mods' scripts that call Visora's " + std::string(name) + " functions fail",
			    kReinstall, findings);
			if (!bytes)
			{
				continue;
			}
			const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
			// pex::Read throws on bytes it cannot take as a script. Catching inside the loop turns
			// that into a problem of this file and still lets the next script be checked.
			try
			{
				const pex::Script script = pex::Read(std::span(data, bytes->size()));
				// The game finds a script by its file name, and takes the object inside for it.
				if (!SameLetters(script.name, name))
				{
					findings.problems.push_back(file.shown + " is the compiled script " +
					                            Quoted(script.name) + ", not " + Quoted(name) +
					                            ", so mods' scripts that call Visora's " + name +
					                            " functions fail; " + std::string(kReinstall));
				}
			}
			catch (const pex::ReadError& error)
			{
				findings.problems.push_back(file.shown + " is no compiled script the game can read (" +
				                            error.what() + "), so mods' scripts that call Visora's " + name +
				                            " functions fail; " + std::string(kReinstall));
			}
		}
		return findings;
	}
} // namespace Visora::Check
