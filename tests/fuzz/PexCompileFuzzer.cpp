// libFuzzer harness: visora-pexc's compiler over arbitrary sources, with one script on the import
// path. Besides no crash and no sanitizer report: every refusal names a line and a column inside
// the source, and every script that compiles can be written and read back as it was.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include "Pex.h"

namespace
{
	// The source as the fuzzer gives it: a file named after its own Scriptname guess, F.psc.
	constexpr const char* kImport = "Scriptname Lib\nInt Function Get(Int a = 1) Global Native\n"
	                                "Int Property P Auto\nFunction M()\nEndFunction\n";

	int LineCount(const std::string& text)
	{
		int lines = 1;
		for (const char c : text)
		{
			lines += c == '\n' ? 1 : 0;
		}
		return lines;
	}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string source(reinterpret_cast<const char*>(data), size);
	const pex::SourceFinder finder = [](std::string_view name) -> std::optional<std::string>
	{
		if (name.size() == 3 && (name[0] == 'l' || name[0] == 'L'))
		{
			return kImport;
		}
		return std::nullopt;
	};
	const auto result = pex::Compile(source, "F.psc", finder);
	if (const auto* error = std::get_if<pex::CompileError>(&result))
	{
		if (error->line < 1 || error->line > LineCount(source) || error->column < 1 || error->message.empty())
		{
			std::abort();
		}
		return 0;
	}
	const auto& script = std::get<pex::Script>(result);
	if (!(pex::Read(pex::Write(script)) == script))
	{
		std::abort();
	}
	return 0;
}
