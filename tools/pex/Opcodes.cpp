// The opcodes' operands as the file lays them out: one table that the writer, the reader and the
// simulator's interpreter all go by.

#include <array>

#include "Pex.h"

namespace pex
{
	namespace
	{
		struct OpcodeInfo
		{
			std::string_view name;
			std::uint8_t fixedOperands;
		};

		constexpr std::array<OpcodeInfo, kLastOpcode + 1> kOpcodes = {{
		    {"nop", 0},
		    {"iadd", 3},
		    {"fadd", 3},
		    {"isub", 3},
		    {"fsub", 3},
		    {"imul", 3},
		    {"fmul", 3},
		    {"idiv", 3},
		    {"fdiv", 3},
		    {"imod", 3},
		    {"not", 2},
		    {"ineg", 2},
		    {"fneg", 2},
		    {"assign", 2},
		    {"cast", 2},
		    {"cmp_eq", 3},
		    {"cmp_lt", 3},
		    {"cmp_lte", 3},
		    {"cmp_gt", 3},
		    {"cmp_gte", 3},
		    {"jmp", 1},
		    {"jmpt", 2},
		    {"jmpf", 2},
		    {"callmethod", 3}, // function, object, result
		    {"callparent", 2}, // function, result
		    {"callstatic", 3}, // class, function, result
		    {"return", 1},
		    {"strcat", 3},
		    {"propget", 3},           // property, object, result
		    {"propset", 3},           // property, object, value
		    {"array_create", 2},      // array, size
		    {"array_length", 2},      // result, array
		    {"array_getelement", 3},  // result, array, index
		    {"array_setelement", 3},  // array, index, value
		    {"array_findelement", 4}, // array, result, value, start
		    {"array_rfindelement", 4},
		}};
	} // namespace

	std::size_t FixedOperandCount(Opcode op)
	{
		return kOpcodes.at(static_cast<std::uint8_t>(op)).fixedOperands;
	}

	bool IsCall(Opcode op)
	{
		return op == Opcode::CallMethod || op == Opcode::CallParent || op == Opcode::CallStatic;
	}

	std::string_view OpcodeName(Opcode op)
	{
		return kOpcodes.at(static_cast<std::uint8_t>(op)).name;
	}
} // namespace pex
