// visora-pexc: compiles a declaration-only Papyrus source into the .pex file that the game loads.
// The build runs it on the shipped scripts; a mod author can run it on their own declarations.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Pex.h"

namespace
{
	constexpr int kCompiled = 0;
	constexpr int kCompileError = 1;
	constexpr int kUnusable = 2; // a file cannot be read or written, or the command line is wrong

	constexpr const char* kUsage =
	    "Usage: visora-pexc SOURCE.psc OUTPUT.pex\n"
	    "       visora-pexc --help\n"
	    "\n"
	    "Compiles a declaration-only Papyrus script (Scriptname and native functions, docs/pex.md)\n"
	    "into OUTPUT.pex, the same bytes for the same source. OUTPUT is written only when the source\n"
	    "compiles; a compile error is printed as SOURCE(LINE,COLUMN): MESSAGE.\n"
	    "\n"
	    "Exit status: 0 compiled, 1 the source has an error, 2 a file cannot be read or written, or\n"
	    "the command line is wrong.\n";

	int Usage(const std::string& problem)
	{
		std::fprintf(stderr, "visora-pexc: %s\n\n%s", problem.c_str(), kUsage);
		return kUnusable;
	}

	int Unusable(const std::string& problem)
	{
		std::fprintf(stderr, "visora-pexc: %s\n", problem.c_str());
		return kUnusable;
	}

	bool ReadFile(const std::string& path, std::string& text, std::string& problem)
	{
		std::FILE* file = std::fopen(path.c_str(), "rb");
		if (file == nullptr)
		{
			problem = std::strerror(errno);
			return false;
		}
		char chunk[4096];
		while (const auto got = std::fread(chunk, 1, sizeof chunk, file))
		{
			text.append(chunk, got);
		}
		const bool failed = std::ferror(file) != 0;
		std::fclose(file);
		if (failed)
		{
			problem = "read error";
		}
		return !failed;
	}

	// Leaves no partial file behind: a build must not take half a .pex for a finished one.
	bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& problem)
	{
		std::FILE* file = std::fopen(path.c_str(), "wb");
		if (file == nullptr)
		{
			problem = std::strerror(errno);
			return false;
		}
		const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
		const int writeErrno = errno;
		const bool closed = std::fclose(file) == 0;
		if (written && closed)
		{
			return true;
		}
		problem = std::strerror(written ? errno : writeErrno);
		std::remove(path.c_str());
		return false;
	}

	// The .pex records the source's file name, never the folder it was compiled in.
	std::string FileName(const std::string& path)
	{
		const auto slash = path.find_last_of("/\\");
		return slash == std::string::npos ? path : path.substr(slash + 1);
	}
} // namespace

int main(int argc, char** argv)
{
	const std::vector<std::string> args(argv + 1, argv + argc);
	for (const auto& arg : args)
	{
		if (arg == "--help" || arg == "-h")
		{
			std::fputs(kUsage, stdout);
			return kCompiled;
		}
	}
	if (args.size() != 2)
	{
		return Usage(args.size() < 2 ? "a source and an output file are needed" : "too many arguments");
	}
	const auto& sourcePath = args[0];
	const auto& outputPath = args[1];

	std::string source;
	std::string problem;
	if (!ReadFile(sourcePath, source, problem))
	{
		return Unusable("cannot read " + sourcePath + ": " + problem);
	}

	auto compiled = pex::Compile(source, FileName(sourcePath));
	if (auto* error = std::get_if<pex::CompileError>(&compiled))
	{
		// The path as given, so that an editor or a build log can jump to the line.
		error->file = sourcePath;
		std::fprintf(stderr, "%s\n", error->ToString().c_str());
		return kCompileError;
	}

	std::vector<std::uint8_t> bytes;
	try
	{
		bytes = pex::Write(std::get<pex::Script>(compiled));
	}
	catch (const std::length_error& tooLarge)
	{
		std::fprintf(stderr, "%s: %s\n", sourcePath.c_str(), tooLarge.what());
		return kCompileError;
	}
	if (!WriteFile(outputPath, bytes, problem))
	{
		return Unusable("cannot write " + outputPath + ": " + problem);
	}
	return kCompiled;
}
