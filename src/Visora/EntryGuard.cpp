#include "Visora/EntryGuard.h"

#include "SKSE/Logger.h"
#include "Visora/Plugin.h"

namespace Visora
{
	namespace
	{
		// The log is not open yet during static initialisation; the player still looks in it.
		void ReportStaticInitialisationFailure(const char* what) noexcept
		{
			try
			{
				OpenLog();
				SKSE_LOG(FatalError, "Static initialisation failed: %s", what);
				SKSE::log::Close();
			}
			catch (...)
			{
			}
		}
	} // namespace

	void ReportEntryPointFailure(const char* entryPoint, const char* what) noexcept
	{
		try
		{
			SKSE_LOG(FatalError, "%s failed: %s", entryPoint, what);
		}
		catch (...)
		{
		}
	}

	bool GuardStaticInitialisation(bool (*initialize)()) noexcept
	{
		try
		{
			return initialize();
		}
		catch (const std::exception& error)
		{
			ReportStaticInitialisationFailure(error.what());
		}
		catch (...)
		{
			ReportStaticInitialisationFailure(kUnknownException);
		}
		return false;
	}
} // namespace Visora
