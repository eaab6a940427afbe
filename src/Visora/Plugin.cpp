/*
 * Opens the plug-in's log and sets it to write and flush messages from Debug level up.
 */
#include "Visora/Plugin.h"

#include "SKSE/Logger.h"

namespace Visora
{
	void OpenLog()
	{
		SKSE::log::OpenRelative(SKSE::log::KnownFolder::Documents, kLogRelativePath);
		SKSE::log::SetPrintThreshold(SKSE::log::Level::Debug);
		SKSE::log::SetFlushThreshold(SKSE::log::Level::Debug);
		SKSE::log::SetLevelTags(true);
	}
} // namespace Visora
