#pragma once

// Small functions to hook, written by Xbyak into executable memory: int f(int) in the build's
// calling convention, with whatever code around them a case needs (helpers, data, code before
// the entry).

#include <xbyak/xbyak.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

namespace detours_test
{
	using Function = int (*)(int);

	class Code : public Xbyak::CodeGenerator
	{
	public:
		explicit Code(const std::function<void(Code&)>& build) : Xbyak::CodeGenerator(4096)
		{
			build(*this);
			ready();
		}

		Function function() const
		{
			return reinterpret_cast<Function>(const_cast<std::uint8_t*>(entry.getAddress()));
		}
		std::uintptr_t address() const { return reinterpret_cast<std::uintptr_t>(entry.getAddress()); }

		// The first bytes of the function, to see that a refused hook wrote nothing.
		std::array<std::uint8_t, 24> Head() const
		{
			std::array<std::uint8_t, 24> bytes{};
			std::memcpy(bytes.data(), entry.getAddress(), bytes.size());
			return bytes;
		}

		Xbyak::Label entry;
#ifdef _WIN32
		const Xbyak::Reg32 arg32 = ecx;
		const Xbyak::Reg64 arg64 = rcx;
#else
		const Xbyak::Reg32 arg32 = edi;
		const Xbyak::Reg64 arg64 = rdi;
#endif
	};
} // namespace detours_test
