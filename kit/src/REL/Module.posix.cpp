#include <fstream>
#include <iterator>
#include <vector>

#include "REL/Relocation.h"

namespace REL
{
	// No system version functions here: the version resource is read from the file's bytes.
	std::optional<std::array<std::int32_t, 4>> ReadProductVersion(const std::string& path)
	{
		std::ifstream file(path, std::ios::binary);
		if (!file)
		{
			return std::nullopt;
		}
		std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
		if (file.bad())
		{
			return std::nullopt;
		}
		const auto text = detail::ProductVersionText(std::as_bytes(std::span(bytes)));
		return text ? ParseProductVersion(text->c_str()) : std::nullopt;
	}
} // namespace REL

namespace REL::detail
{
	// Natively there is no host executable unless a test has installed one.
	ModuleInfo FindHostModule()
	{
		throw FatalError(kModuleHeadline, std::string(kHostModuleName) + " is not loaded in a native build");
	}
} // namespace REL::detail
