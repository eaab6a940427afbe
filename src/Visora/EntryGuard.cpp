#include "Visora/EntryGuard.h"

#include <string>

#include "SKSE/Logger.h"
#include "Settings/Settings.h"
#include "Visora/Plugin.h"

namespace Visora
{
	namespace
	{
		// An exception's text may quote a path or a file's content.
		std::string WhatForLog(const char* what)
		{
			return Settings::ForLog(what, Settings::kWholeText);
		}

		// The log is not open yet during static initialisation; the player still looks in it.
		void ReportStaticInitialisationFailure(const char* what) noexcept
		{
			try
			{
				OpenLog();
				SKSE_LOG(FatalError, "Static initialisation failed: %s", WhatForLog(what).c_str());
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
			SKSE_LOG(FatalError, "%s failed: %s", entryPoint, WhatForLog(what).c_str());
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
