#pragma once

#include <cstdint>

namespace Visora
{
	// Keeps the DLL mapped once the game holds pointers into it (a listener, a hook, a native): the
	// loader unloads a plug-in at once when its load answers false, and the game would then call
	// into freed code.
	class ModulePin
	{
	public:
		// The system's pin of the module: 0 when pinned, else the system's error code.
		using PinFunction = std::uint32_t (*)();

		explicit ModulePin(PinFunction pin) : _pin(pin) {}

		// Pins on the first call; later calls do nothing. A failure is logged (level 4).
		void Pin();

		bool pinned() const { return _pinned; }

	private:
		PinFunction _pin;
		bool _attempted = false;
		bool _pinned = false;
	};

	// The DLL's own pin, before start-up hands the game anything that points into the DLL.
	void PinModule();

	// Whether the DLL is pinned: false until start-up first hands the game a pointer into it, and
	// after a pin the system refused.
	bool IsModulePinned();
} // namespace Visora
