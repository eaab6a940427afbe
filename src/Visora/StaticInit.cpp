#include "Visora/StaticInit.h"

#include <string>

#include "REL/Relocation.h"
#include "SKSE/Logger.h"
#include "Settings/HostSettings.h"
#include "Settings/Settings.h"
#include "Visora/Plugin.h"
#include "console/FaceCommand.h"
#include "host/HostIds.h"

namespace Visora
{
	namespace
	{
		// The log is not open yet when static initialisation fails; the player still looks in it. The
		// detail quotes files: their paths, and the module name an ID database holds.
		void ReportFatal(const REL::FatalError& error)
		{
			OpenLog();
			SKSE_LOG(FatalError, "%s", error.headline().c_str());
			SKSE_LOG(FatalError, "%s", Settings::ForLog(error.detail(), Settings::kWholeText).c_str());
			SKSE::log::Close();
		}

		void CheckEveryHostId()
		{
			const auto& database = REL::HostDatabase();
			for (const auto& named : HostIds::kAll)
			{
				if (!database.offset(named.id))
				{
					const auto& version = REL::Module::get().version;
					const auto path = version ? REL::DatabasePath(*version) : std::string("the ID database");
					throw REL::FatalError(REL::kDatabaseHeadline,
					                      "\"" + path + "\" does not hold ID " + std::to_string(named.id) +
					                          " (" + named.name + "), which the plug-in needs");
				}
			}
		}
	} // namespace

	bool InitializeStatics()
	{
		try
		{
			// The first resolution loads the host module information and the ID database.
			g_hostFaceCommandHandler =
			    reinterpret_cast<FaceCommandHandler>(REL::ID(HostIds::FaceCommandHandler).address());
			CheckEveryHostId();
			// The face code reads the host's settings through these pointers from the first update on.
			Settings::ResolveHostSettings();
			// Built now, while the loader's thread is the only one, so every later lookup is read-only.
			Settings::Registry();
			return true;
		}
		catch (const REL::FatalError& error)
		{
			ReportFatal(error);
			return false;
		}
	}
} // namespace Visora
