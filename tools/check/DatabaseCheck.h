#pragma once

#include <filesystem>

#include "Findings.h"

namespace Visora::Check
{
	// Checks the ID database that the plug-in would open beside the game folder's SkyrimSE.exe, by the
	// plug-in's own rules: the file named after the executable's product version, its format, its
	// version and module name, and every host ID the plug-in uses. Relative names are taken from the
	// current folder, as the game has its own folder as the current one.
	Findings CheckDatabase();
} // namespace Visora::Check
