#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "REL/FatalError.h"
#include "REL/IDDatabase.h"

// Where the host's code and data lie: the host module and the ID database that maps host IDs to
// offsets from the module's base.
namespace REL
{
	struct Segment
	{
		std::uintptr_t address = 0;
		std::size_t size = 0;
	};

	// What the plug-in knows of the host executable.
	struct ModuleInfo
	{
		std::string name; // "SkyrimSE.exe"
		std::uintptr_t base = 0;
		Segment text;                                       // the ".text" section
		std::optional<std::array<std::int32_t, 4>> version; // the product version, when readable
	};

	inline constexpr const char* kHostModuleName = "SkyrimSE.exe";

	class Module
	{
	public:
		// The host module, found once. Throws FatalError("Failed to get handle to module!").
		static const ModuleInfo& get();
	};

	// The product version of the program file at `path` as the plug-in reads its host's: the text
	// \StringFileInfo\040904B0\ProductVersion of its version resource, four numbers "1.5.97.0". None
	// when the file cannot be read, has no such text, or the text is not four numbers.
	std::optional<std::array<std::int32_t, 4>> ReadProductVersion(const std::string& path);

	// "1.5.97.0" as four numbers; none when the text is anything else (text after the fourth number
	// included).
	std::optional<std::array<std::int32_t, 4>> ParseProductVersion(const char* text);

	// The file name of the database for a host version: "Data/SKSE/Plugins/version-1-5-97-0.bin".
	std::string DatabasePath(const std::array<std::int32_t, 4>& version);

	// The host's ID database, loaded at the first call and kept for the process. Throws
	// FatalError("Failed to load ID database!") naming the cause: the module's version cannot be
	// read, the file is missing or broken, or it was made for another version or module.
	const IDDatabase& HostDatabase();

	// Checks a database against the running module; throws FatalError naming the mismatch.
	void CheckDatabaseMatchesModule(const IDDatabase& database, const ModuleInfo& module,
	                                const std::string& path);

	class ID
	{
	public:
		constexpr explicit ID(std::uint64_t id) noexcept : _id(id) {}

		std::uint64_t id() const noexcept { return _id; }
		std::uint64_t offset() const { return HostDatabase().offsetOrThrow(_id); }
		std::uintptr_t address() const { return Module::get().base + static_cast<std::uintptr_t>(offset()); }

	private:
		std::uint64_t _id;
	};

	namespace detail
	{
		// Platform part: finds the host module. Throws FatalError when it is not loaded.
		ModuleInfo FindHostModule();

		// The ProductVersion text of the version resource of a PE file's bytes, read without the
		// system's version functions; none when the file holds no such text.
		std::optional<std::string> ProductVersionText(std::span<const std::byte> file);

		// Any text of \StringFileInfo\040904B0 in the version resource of a PE file's bytes
		// ("ProductName", "OriginalFilename", ...), read as ProductVersionText reads its own.
		std::optional<std::string> VersionText(std::span<const std::byte> file, std::string_view key);

#ifdef _WIN32
		// A loaded module by file name: its base, ".text" section and product version.
		ModuleInfo DescribeModule(const char* name);
#endif
	} // namespace detail

	// Tests run outside the host: they describe the module and may give its database. Without a
	// database the next resolution reads the file as the plug-in would.
	namespace testing
	{
		void InstallHost(std::optional<ModuleInfo> module, std::optional<IDDatabase> database);
	}
} // namespace REL
