// A tiny DLL for the pin test: it links the plug-in's own pin and pins itself when asked.
#include <cstdint>

#include "platform/ModulePin.h"

extern "C" __declspec(dllexport) std::uint32_t PinProbe_Pin()
{
	return Visora::platform::PinThisModule();
}
