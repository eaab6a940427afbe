#pragma once

#include <exception>

// No exception may leave the library's entry points: in the loader's code (another compiler's)
// nothing catches it, and the game ends. One thrown ends the entry point with a level 5 line naming
// it and the exception, and a false answer.
namespace Visora
{
	// Logs "<entry point> failed: <what>" at level 5; a log that throws as well loses the line.
	void ReportEntryPointFailure(const char* entryPoint, const char* what) noexcept;

	// What a thrown object that is not a std::exception says of itself.
	inline constexpr const char* kUnknownException = "an exception that is not a std::exception";

	template <class Work> bool GuardEntryPoint(const char* entryPoint, Work&& work) noexcept
	{
		try
		{
			return work();
		}
		catch (const std::exception& error)
		{
			ReportEntryPointFailure(entryPoint, error.what());
		}
		catch (...)
		{
			ReportEntryPointFailure(entryPoint, kUnknownException);
		}
		return false;
	}

	// DllMain's static initialisation: false, after "Static initialisation failed: <what>" at level 5
	// in the log (opened for it, as for a missing ID database), when `initialize` throws; else its
	// answer.
	bool GuardStaticInitialisation(bool (*initialize)()) noexcept;
} // namespace Visora
