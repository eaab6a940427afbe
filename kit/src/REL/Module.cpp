/*
 * Finds the host module and its ID database on first use and keeps both for later callers.
 * HostDatabase depends on Module::get for the version that names the database file, then loads the
 * file and checks it against the module before storing it. Both share one HostState: a mutex
 * guards the slow path, and atomic pointers let later calls skip it.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>

#include "REL/Relocation.h"

namespace REL
{
	namespace
	{
		// Found once and kept for the process; a failed attempt is tried again by the next caller.
		// Once found they never change, so every later resolution reads them without the lock.
		struct HostState
		{
			std::mutex lock;
			std::optional<ModuleInfo> module;
			std::optional<IDDatabase> database;
			std::atomic<const ModuleInfo*> foundModule{nullptr};
			std::atomic<const IDDatabase*> loadedDatabase{nullptr};
		};

		HostState& State()
		{
			static HostState state;
			return state;
		}

		bool SameName(const std::string& a, const std::string& b)
		{
			// The parameter is unsigned char because std::tolower is undefined for negative values
			// other than EOF, which a plain char above 0x7F could give.
			const auto lower = [](unsigned char c) { return std::tolower(c); };
			return std::ranges::equal(a, b, {}, lower, lower);
		}
	} // namespace

	const ModuleInfo& Module::get()
	{
		auto& state = State();
		if (const auto* found = state.foundModule.load(std::memory_order_acquire))
		{
			return *found;
		}
		const std::lock_guard guard(state.lock);
		if (!state.module)
		{
			state.module = detail::FindHostModule();
		}
		// The release store pairs with the acquire load above, so a thread that sees the pointer
		// also sees the finished ModuleInfo.
		state.foundModule.store(&*state.module, std::memory_order_release);
		return *state.module;
	}

	std::string DatabasePath(const std::array<std::int32_t, 4>& version)
	{
		return "Data/SKSE/Plugins/version-" + IDDatabase::VersionString(version, '-') + ".bin";
	}

	void CheckDatabaseMatchesModule(const IDDatabase& database, const ModuleInfo& module,
	                                const std::string& path)
	{
		const auto& header = database.header();
		// A module without a version skips this test; HostDatabase has already refused that case
		// before it calls here.
		if (module.version && header.version != *module.version)
		{
			throw FatalError(kDatabaseHeadline, "\"" + path + "\" was made for version " +
			                                        IDDatabase::VersionString(header.version, '.') + " but " +
			                                        module.name + " is version " +
			                                        IDDatabase::VersionString(*module.version, '.'));
		}
		if (!SameName(header.moduleName, module.name))
		{
			throw FatalError(kDatabaseHeadline, "\"" + path + "\" was made for " + header.moduleName +
			                                        ", not for " + module.name);
		}
	}

	const IDDatabase& HostDatabase()
	{
		auto& state = State();
		if (const auto* loaded = state.loadedDatabase.load(std::memory_order_acquire))
		{
			return *loaded;
		}
		// This must come before the lock is taken: Module::get locks the same non-recursive mutex.
		const auto& module = Module::get();
		const std::lock_guard guard(state.lock);
		if (!state.database)
		{
			if (!module.version)
			{
				throw FatalError(kDatabaseHeadline, "cannot read the product version of " + module.name +
				                                        " (\\StringFileInfo\\040904B0\\ProductVersion), so "
				                                        "the database's name is unknown");
			}
			const auto path = DatabasePath(*module.version);
			// The database stays in a local until it passes the check, so a throw leaves
			// state.database empty and the next call loads again.
			auto database = IDDatabase::LoadFile(path);
			CheckDatabaseMatchesModule(database, module, path);
			state.database = std::move(database);
		}
		state.loadedDatabase.store(&*state.database, std::memory_order_release);
		return *state.database;
	}

	// Replaces both objects under the lock. An empty optional leaves its pointer null, so the next
	// getter goes back to searching or loading.
	void testing::InstallHost(std::optional<ModuleInfo> module, std::optional<IDDatabase> database)
	{
		auto& state = State();
		const std::lock_guard guard(state.lock);
		state.foundModule.store(nullptr, std::memory_order_release);
		state.loadedDatabase.store(nullptr, std::memory_order_release);
		state.module = std::move(module);
		state.database = std::move(database);
		if (state.module)
		{
			state.foundModule.store(&*state.module, std::memory_order_release);
		}
		if (state.database)
		{
			state.loadedDatabase.store(&*state.database, std::memory_order_release);
		}
	}
} // namespace REL
