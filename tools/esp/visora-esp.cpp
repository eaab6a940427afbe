// visora-esp: writes Visora.esp, the plug-in file that carries the settings menu. The build runs it
// for the package and the game folder; the file is the same bytes every time.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Esp.h"
#include "MenuPlugin.h"
#include "OutputFile.h"

namespace
{
	constexpr int kWritten = 0;
	constexpr int kUnusable = 2; // the file cannot be written, or the command line is wrong

	constexpr const char* kUsage =
	    "Usage: visora-esp OUTPUT.esp\n"
	    "       visora-esp --help\n"
	    "\n"
	    "Writes Visora's plug-in file, which carries its settings menu (docs/esp.md), into OUTPUT.esp.\n"
	    "\n"
	    "Exit status: 0 written, 2 the file cannot be written or the command line is wrong.\n";
} // namespace

int main(int argc, char** argv)
{
	const std::vector<std::string> args(argv + 1, argv + argc);
	if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
	{
		std::fputs(kUsage, stdout);
		return kWritten;
	}
	if (args.size() != 1 || args[0].starts_with("-"))
	{
		std::fprintf(stderr, "visora-esp: %s\n\n%s",
		             args.empty() ? "an output file is needed" : "give one output file", kUsage);
		return kUnusable;
	}
	std::string problem;
	if (!Visora::Tools::WriteWholeFile(args[0], esp::Write(esp::menu::MenuPlugin()), problem))
	{
		std::fprintf(stderr, "visora-esp: cannot write %s: %s\n", args[0].c_str(), problem.c_str());
		return kUnusable;
	}
	return kWritten;
}
