#pragma once

#include <cstddef>

#include <xbyak/xbyak.h>

#include "SKSE/Trampoline.h"

namespace SKSE
{
	// An Xbyak code generator that writes straight into the trampoline's free space. The
	// trampoline stays locked and marked as allocating from construction to finalize(), which keeps
	// what was generated. Xbyak with a caller's buffer changes no protection (the block is already
	// executable) and throws "code is too big" part way through: callers check the room first.
	class CodeGenerator : public Xbyak::CodeGenerator
	{
	public:
		explicit CodeGenerator(Trampoline& trampoline = GetTrampoline())
		    : CodeGenerator(trampoline, trampoline.begin_allocation())
		{
		}

		~CodeGenerator() override
		{
			if (_trampoline)
			{
				_trampoline->end_allocation();
			}
		}

		CodeGenerator(const CodeGenerator&) = delete;
		CodeGenerator& operator=(const CodeGenerator&) = delete;

		// Keeps the generated code in the trampoline and lets others allocate again.
		void finalize()
		{
			if (_trampoline)
			{
				_trampoline->commit_allocation(getSize());
				_trampoline->end_allocation();
				_trampoline = nullptr;
			}
		}

	private:
		// Without a block the generator gets an empty buffer of its own: any code is "too big".
		CodeGenerator(Trampoline& trampoline, std::span<std::byte> space)
		    : Xbyak::CodeGenerator(space.size(),
		                           space.empty() ? static_cast<void*>(&_noSpace) : space.data()),
		      _trampoline(&trampoline)
		{
		}

		static inline std::byte _noSpace{};

		Trampoline* _trampoline;
	};
} // namespace SKSE
