// visora-pexc: compiles a Papyrus source into the .pex file that the game loads. The build runs it
// on the shipped scripts; a mod author runs it on their own scripts, with -i naming the folders
// that hold the sources of the scripts they call or extend.

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "OutputFile.h"
#include "Pex.h"

namespace
{
	constexpr int kCompiled = 0;
	constexpr int kCompileError = 1;
	constexpr int kUnusable = 2; // a file cannot be read or written, or the command line is wrong

	constexpr const char* kUsage =
	    "Usage: visora-pexc [-i FOLDER]... SOURCE.psc OUTPUT.pex\n"
	    "       visora-pexc --help\n"
	    "\n"
	    "Compiles a Papyrus script of the subset docs/pex.md describes into OUTPUT.pex, the same bytes\n"
	    "for the same source. -i FOLDER (repeatable, searched in order) holds the .psc sources of the\n"
	    "scripts the source calls or extends. OUTPUT is written only when the source compiles; a\n"
	    "compile error is printed as SOURCE(LINE,COLUMN): MESSAGE.\n"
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

	// The .pex records the source's file name, never the folder it was compiled in.
	std::string FileName(const std::string& path)
	{
		const auto slash = path.find_last_of("/\\");
		return slash == std::string::npos ? path : path.substr(slash + 1);
	}
	// NAME.psc in the first folder that holds it, the file's letter case aside (the game's names
	// ignore it, a Linux file system does not).
	std::optional<std::string> FindSource(const std::vector<std::filesystem::path>& folders,
	                                      std::string_view name)
	{
		std::string wanted(name);
		wanted += ".psc";
		const auto lower = [](std::string text)
		{
			for (char& c : text)
			{
				c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
			return text;
		};
		for (const auto& folder : folders)
		{
			std::error_code error;
			for (const auto& entry : std::filesystem::directory_iterator(folder, error))
			{
				if (entry.is_regular_file() && lower(entry.path().filename().string()) == lower(wanted))
				{
					std::string text;
					std::string problem;
					if (ReadFile(entry.path().string(), text, problem))
					{
						return text;
					}
				}
			}
		}
		return std::nullopt;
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
	std::vector<std::string> files;
	std::vector<std::filesystem::path> importPath;
	for (std::size_t i = 0; i < args.size(); ++i)
	{
		if (args[i] == "-i")
		{
			if (i + 1 == args.size())
			{
				return Usage("-i needs a folder");
			}
			importPath.emplace_back(args[++i]);
			continue;
		}
		files.push_back(args[i]);
	}
	if (files.size() != 2)
	{
		return Usage(files.size() < 2 ? "a source and an output file are needed" : "too many arguments");
	}
	const auto& sourcePath = files[0];
	const auto& outputPath = files[1];

	std::string source;
	std::string problem;
	if (!ReadFile(sourcePath, source, problem))
	{
		return Unusable("cannot read " + sourcePath + ": " + problem);
	}

	pex::SourceFinder finder;
	if (!importPath.empty())
	{
		finder = [&importPath](std::string_view name) { return FindSource(importPath, name); };
	}
	auto compiled = pex::Compile(source, FileName(sourcePath), finder);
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
	if (!Visora::Tools::WriteWholeFile(outputPath, bytes, problem))
	{
		return Unusable("cannot write " + outputPath + ": " + problem);
	}
	return kCompiled;
}
