#pragma once

#include <stdexcept>
#include <string>

namespace REL
{
	// Raised when the plug-in cannot know where the host's code and data lie: the host module or
	// its ID database is missing or unusable. `headline` is the line players know from other
	// plug-ins ("Failed to load ID database!"); `detail` says what exactly is wrong.
	class FatalError : public std::runtime_error
	{
	public:
		FatalError(std::string headline, std::string detail)
		    : std::runtime_error(headline + " " + detail), _headline(std::move(headline)),
		      _detail(std::move(detail))
		{
		}

		const std::string& headline() const noexcept { return _headline; }
		const std::string& detail() const noexcept { return _detail; }

	private:
		std::string _headline;
		std::string _detail;
	};

	inline constexpr const char* kModuleHeadline = "Failed to get handle to module!";
	inline constexpr const char* kDatabaseHeadline = "Failed to load ID database!";
} // namespace REL
