#pragma once

// The game console's portable part: how the host describes a command's parameters, how a typed line
// becomes the command data that a command handler receives, and the host's parameter parser that
// reads that data back. No Windows types, so native tests and fuzzers run the very code that the
// simulator's host functions run. docs/host-abi.md ("The console") describes the formats.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim::console
{
	enum class ParameterType : std::uint32_t
	{
		String = 0,  // output: char* to a buffer of kStringBufferSize bytes
		Integer = 1, // output: std::int32_t*
	};

	// One parameter of a command, as the host declares it.
	struct Parameter
	{
		const char* name;
		ParameterType type;
		std::uint32_t optional; // non-zero: a line may leave it out
	};

	// A command's parameters in the order a line gives them.
	struct ParameterList
	{
		std::uint32_t count;
		const Parameter* entries;
	};

	static_assert(sizeof(void*) == 8, "the host's records are laid out for x86-64");
	static_assert(offsetof(Parameter, name) == 0x0);
	static_assert(offsetof(Parameter, type) == 0x8);
	static_assert(offsetof(Parameter, optional) == 0xC);
	static_assert(sizeof(Parameter) == 0x10);
	static_assert(offsetof(ParameterList, count) == 0x0);
	static_assert(offsetof(ParameterList, entries) == 0x8);
	static_assert(sizeof(ParameterList) == 0x10);

	// A string output holds at most this many bytes, its terminator included.
	inline constexpr std::size_t kStringBufferSize = 512;

	// Command data: uint16 opcode at +0, uint16 length of the parameter block at +2, the block at
	// +4. The console puts the parse cursor at the block before it calls a handler.
	inline constexpr std::uint32_t kParametersOffset = 4;

	// The face command, the only one the simulator's console knows.
	inline constexpr const char* kFaceCommandName = "mfg";
	inline constexpr std::uint16_t kFaceCommandOpcode = 0x1143;
	inline constexpr Parameter kFaceCommandParameterEntries[] = {
	    {"sub-command", ParameterType::String, 0},
	    {"index", ParameterType::Integer, 1},
	    {"value", ParameterType::Integer, 1},
	};
	inline constexpr ParameterList kFaceCommandParameters = {3, kFaceCommandParameterEntries};

	// What compiling one console line gives.
	struct CompiledLine
	{
		std::string error;  // empty when the line compiled; else the console's message
		std::string target; // the name before the dot of "NAME.command", else empty
		std::uint16_t opcode = 0;
		std::vector<char> data; // opcode, block length, parameter block

		bool ok() const { return error.empty(); }
	};

	// Compiles `[TARGET.]COMMAND [TOKENS...]`: the command's name ignores letter case; tokens are
	// split at spaces and tabs, and one that starts with a quote runs to the next quote (the quotes
	// dropped). Unknown commands, an unclosed quote, an empty line and a line too long for the
	// 16-bit lengths give an error message, never an exception of their own.
	CompiledLine CompileLine(std::string_view line);

	// The host's parameter parser. Reads the parameter block of `data` at `*cursor` and, for each of
	// `parameters` in order, takes the next output pointer from `outputs`: a token the line gives is
	// written there, one it leaves out stays as the caller preset it when the parameter is optional.
	// False, with nothing written and the cursor unchanged, for more tokens than parameters, a
	// missing required parameter, a string of kStringBufferSize bytes or more, an integer that is
	// not an optional sign and decimal digits or is out of 32-bit range, or a block whose tokens do
	// not fill it exactly. On success the cursor ends just after the block. It reads nothing outside
	// the 4 header bytes and the block their length field gives.
	bool ParseParameters(const ParameterList& parameters, const char* data, std::uint32_t* cursor,
	                     va_list outputs);
} // namespace sim::console
