#pragma once

#include "Findings.h"

// The checks of the installed files besides the ID database and the INI file: the plug-in's DLL,
// the script extender beside the game, and the plug-in's compiled scripts. Each looks at the current
// folder, which is the game folder.
namespace Visora::Check
{
	// Data\SKSE\Plugins\visora.dll: there, a 64-bit DLL, and this plug-in's of this version by its
	// version information.
	Findings CheckPluginDll();

	// The script extender's loader and its DLL for the game version the plug-in supports, beside
	// SkyrimSE.exe: there, and 64-bit Windows files of the right kind.
	Findings CheckScriptExtender();

	// The plug-in's compiled scripts in Data\Scripts: there, and compiled scripts of their names.
	Findings CheckScripts();

	// The settings menu's files: Data\Visora.esp, there and the plug-in file that carries the menu;
	// with `withMenuScript` (the install ships it) the menu script in Data\Scripts, there and a
	// compiled script of its name. That the menu framework SkyUI is missing is a note.
	Findings CheckMenu(bool withMenuScript);
} // namespace Visora::Check
