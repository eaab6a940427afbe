#pragma once

#include "SKSE/Interfaces.h"

namespace SKSE
{
	// Takes the plug-in handle and the loader's interfaces 1 to 6 from the load interface. Runs once
	// per process: later calls return true without asking the loader again. A missing interface is
	// logged (level 4) by name and makes it fail.
	bool Init(const LoadInterface* loadInterface);

	PluginHandle GetPluginHandle();
	const MessagingInterface* GetMessagingInterface();
	const PapyrusInterface* GetPapyrusInterface();
} // namespace SKSE
