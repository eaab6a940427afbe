#include "Visora/ModulePin.h"

#include "SKSE/Logger.h"
#include "Settings/Settings.h"
#include "platform/ModulePin.h"

namespace Visora
{
	namespace
	{
		ModulePin& DllPin()
		{
			static ModulePin pin(&platform::PinThisModule);
			return pin;
		}
	} // namespace

	void ModulePin::Pin()
	{
		if (_attempted)
		{
			return;
		}
		_attempted = true;
		const std::uint32_t error = _pin();
		_pinned = error == 0;
		if (!_pinned)
		{
			// Nothing better can be done: start-up goes on, and only a false load then leaves the game
			// calling into an unloaded DLL. The system's text may hold line breaks of its own.
			SKSE_LOG(Error, "Couldn't pin visora.dll in memory: Windows error %u (%s)", error,
			         Settings::ForLog(platform::DescribeSystemError(error), Settings::kWholeText).c_str());
		}
	}

	void PinModule()
	{
		DllPin().Pin();
	}

	bool IsModulePinned()
	{
		return DllPin().pinned();
	}
} // namespace Visora
