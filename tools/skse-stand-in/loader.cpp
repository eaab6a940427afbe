// Stands in for the script extender's skse64_loader.exe in our game folder, so that the game is
// started the way players start it. In our world SkyrimSE.exe, the simulator, plays the script
// extender itself, so this loader only starts the SkyrimSE.exe of its own folder with its own
// arguments, exactly as they were given, and answers with its exit code.

#include <windows.h>

#include <cstdio>
#include <string>

namespace
{
	// The command line after the program's own name, as the system gave it.
	const wchar_t* ArgumentsOf(const wchar_t* commandLine)
	{
		const wchar_t* at = commandLine;
		if (*at == L'"')
		{
			++at;
			while (*at != L'\0' && *at != L'"')
			{
				++at;
			}
			if (*at == L'"')
			{
				++at;
			}
		}
		else
		{
			while (*at != L'\0' && *at != L' ' && *at != L'\t')
			{
				++at;
			}
		}
		while (*at == L' ' || *at == L'\t')
		{
			++at;
		}
		return at;
	}

	// The full path of SkyrimSE.exe beside this program.
	std::wstring GameBesideMe()
	{
		std::wstring path(32768, L'\0');
		const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
		if (length == 0 || length == path.size())
		{
			return {};
		}
		path.resize(length);
		return path.substr(0, path.find_last_of(L"\\/") + 1) + L"SkyrimSE.exe";
	}
} // namespace

int main()
{
	const std::wstring game = GameBesideMe();
	if (game.empty())
	{
		std::fprintf(stderr, "skse64_loader: cannot find its own folder (Windows error %lu)\n",
		             GetLastError());
		return 1;
	}
	std::wstring commandLine = L"\"" + game + L"\"";
	if (const wchar_t* arguments = ArgumentsOf(GetCommandLineW()); *arguments != L'\0')
	{
		commandLine += L" ";
		commandLine += arguments;
	}
	STARTUPINFOW startup{};
	startup.cb = sizeof startup;
	PROCESS_INFORMATION process{};
	if (!CreateProcessW(game.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
	                    &startup, &process))
	{
		std::fprintf(stderr, "skse64_loader: cannot start %ls (Windows error %lu)\n", game.c_str(),
		             GetLastError());
		return 1;
	}
	CloseHandle(process.hThread);
	WaitForSingleObject(process.hProcess, INFINITE);
	DWORD exitCode = 1;
	GetExitCodeProcess(process.hProcess, &exitCode);
	CloseHandle(process.hProcess);
	return static_cast<int>(exitCode);
}
