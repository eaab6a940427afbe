// Stands in for the script extender's skse64_1_5_97.dll in our game folder: a real 64-bit DLL,
// where players have the script extender's own. In our world SkyrimSE.exe, the simulator, plays the
// script extender itself, so nothing loads this DLL and it exports nothing.

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
	return TRUE;
}
