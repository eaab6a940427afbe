#include "platform/ModulePin.h"

#include <windows.h>

namespace Visora::platform
{
	std::uint32_t PinThisModule()
	{
		// The address of this very function names the module it was linked into.
		HMODULE module = nullptr;
		if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
		                       reinterpret_cast<LPCWSTR>(&PinThisModule), &module))
		{
			return 0;
		}
		return GetLastError();
	}

	std::string DescribeSystemError(std::uint32_t error)
	{
		char text[256] = {};
		DWORD length =
		    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
		                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
		// The system's text ends with a line break (and often a full stop) that the log line adds.
		while (length > 0 &&
		       (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
		{
			--length;
		}
		return length > 0 ? std::string(text, length) : "no description";
	}
} // namespace Visora::platform
