#pragma once

// Papyrus scripts: the source form a mod author writes (.psc) and the compiled form the game loads
// (.pex, the game's format for Skyrim; docs/pex.md). Portable, so the compiler, the simulator's
// script VM and the tests share one reader and one writer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pex
{
	struct Parameter
	{
		std::string name;
		std::string type; // as scripts write it: Int, Float, Bool, String, or an object type (Actor)

		bool operator==(const Parameter&) const = default;
	};

	// An operand or an initial value: its kind is the type byte the file gives it.
	enum class ValueKind : std::uint8_t
	{
		None = 0,
		Identifier = 1, // a variable, parameter, local, self, or a function, property or class name
		String = 2,
		Int = 3,
		Float = 4,
		Bool = 5,
	};

	struct Value
	{
		ValueKind kind = ValueKind::None;
		std::string text; // an identifier's name, a string's text
		std::int32_t integer = 0;
		float number = 0.0f;
		bool boolean = false;

		static Value None() { return {}; }
		static Value Identifier(std::string name) { return {ValueKind::Identifier, std::move(name)}; }
		static Value String(std::string text) { return {ValueKind::String, std::move(text)}; }
		static Value Int(std::int32_t v) { return {ValueKind::Int, {}, v}; }
		static Value Float(float v) { return {ValueKind::Float, {}, 0, v}; }
		static Value Bool(bool v) { return {ValueKind::Bool, {}, 0, 0.0f, v}; }

		bool operator==(const Value&) const = default;
	};

	// The opcodes of Skyrim's script VM, numbered as the file writes them.
	enum class Opcode : std::uint8_t
	{
		Nop = 0x00,
		IAdd = 0x01,
		FAdd = 0x02,
		ISub = 0x03,
		FSub = 0x04,
		IMul = 0x05,
		FMul = 0x06,
		IDiv = 0x07,
		FDiv = 0x08,
		IMod = 0x09,
		Not = 0x0A,
		INeg = 0x0B,
		FNeg = 0x0C,
		Assign = 0x0D,
		Cast = 0x0E,
		CmpEq = 0x0F,
		CmpLt = 0x10,
		CmpLte = 0x11,
		CmpGt = 0x12,
		CmpGte = 0x13,
		Jmp = 0x14,
		JmpT = 0x15,
		JmpF = 0x16,
		CallMethod = 0x17,
		CallParent = 0x18,
		CallStatic = 0x19,
		Return = 0x1A,
		StrCat = 0x1B,
		PropGet = 0x1C,
		PropSet = 0x1D,
		ArrayCreate = 0x1E,
		ArrayLength = 0x1F,
		ArrayGetElement = 0x20,
		ArraySetElement = 0x21,
		ArrayFindElement = 0x22,
		ArrayRFindElement = 0x23,
	};

	// One instruction: its fixed operands in the order of the file, then, for the three calls, the
	// call's arguments (the file puts their count between; Write adds it, Read takes it away).
	struct Instruction
	{
		Opcode op = Opcode::Nop;
		std::vector<Value> args;
		std::uint16_t line = 0; // the source line, for the debug information

		bool operator==(const Instruction&) const = default;
	};

	// The number of fixed operands of `op`; a call's arguments come after them.
	std::size_t FixedOperandCount(Opcode op);
	bool IsCall(Opcode op);
	// The opcode's name as docs and errors write it ("callmethod").
	std::string_view OpcodeName(Opcode op);
	inline constexpr std::uint8_t kLastOpcode = 0x23;

	struct Function
	{
		std::string name;
		std::string returnType; // "None" for no result
		std::string doc;        // the {...} comment below the declaration, without the braces
		std::uint32_t userFlags = 0;
		bool isGlobal = false;
		bool isNative = false;
		std::vector<Parameter> params;
		std::vector<Parameter> locals; // temporaries (::temp0) and ::NoneVar among them
		std::vector<Instruction> code; // jump offsets count instructions from the jump itself

		bool operator==(const Function&) const = default;
	};

	// A script variable: `::NAME_var` for an auto property's backing variable.
	struct Variable
	{
		std::string name;
		std::string type;
		std::uint32_t userFlags = 0;
		Value initial; // None for an object, an array, or no initial value

		bool operator==(const Variable&) const = default;
	};

	// An auto property: readable, writable, kept in its backing variable.
	struct Property
	{
		std::string name;
		std::string type;
		std::string doc;
		std::uint32_t userFlags = 0;
		std::string autoVariable; // "::Name_var"

		bool operator==(const Property&) const = default;
	};

	// One script: one object with its variables, properties and its functions in the default state.
	struct Script
	{
		std::string sourceFileName; // "Ellowyn.psc"
		std::string name;           // "Ellowyn"
		std::string parent;         // empty for none
		std::string doc;
		std::uint32_t userFlags = 0; // bit 0 hidden, bit 1 conditional
		std::vector<Variable> variables;
		std::vector<Property> properties;
		std::vector<Function> functions;

		bool operator==(const Script&) const = default;
	};

	inline constexpr std::uint32_t kHiddenFlag = 1u << 0;
	inline constexpr std::uint32_t kConditionalFlag = 1u << 1;

	// The types a declaration may name besides Int, Float, Bool and String, spelt as their own
	// scripts name them; Compile writes a type in this spelling whatever letter case the source uses.
	inline constexpr std::array<std::string_view, 1> kObjectTypes = {"Actor"};

	// The .pex bytes of a script, byte for byte the same for the same script: compilation time 0,
	// no user or machine name. Throws std::length_error for what the format cannot hold (a string
	// of more than 65535 bytes, more than 65535 distinct strings, functions or parameters).
	std::vector<std::uint8_t> Write(const Script& script);

	// A .pex file that cannot be read as a script of one object: what and at which byte offset.
	class ReadError : public std::runtime_error
	{
	public:
		using std::runtime_error::runtime_error;
		// what() is "at byte offset OFFSET: PROBLEM".
		ReadError(std::size_t offset, const std::string& problem);

		std::size_t offset() const { return offset_; }

	private:
		std::size_t offset_ = 0;
	};

	// Reads a .pex file (any compilation time, user or machine name; the debug information's line
	// numbers go to the instructions). Only what Write can write is accepted: one object, auto
	// properties, at most one state (the default one), instructions of opcodes 0x00 to 0x23, and
	// nothing after the object. Throws ReadError.
	Script Read(std::span<const std::uint8_t> bytes);

	// Where a source cannot be compiled, 1-based.
	struct CompileError
	{
		std::string file;
		int line = 0;
		int column = 0;
		std::string message;

		// "FILE(LINE,COLUMN): MESSAGE"
		std::string ToString() const;
	};

	// The source of another script by its name (letter case aside), as the import path has it; none
	// when no folder holds it. The compiler takes the declarations of the scripts it calls and
	// extends from there.
	using SourceFinder = std::function<std::optional<std::string>(std::string_view scriptName)>;

	// Compiles a source of the subset docs/pex.md describes: "Scriptname NAME [extends PARENT]
	// [Hidden] [Conditional]", script variables, auto properties, native functions, and functions and
	// events with bodies. Keywords ignore letter case. `fileName` is the source's name as the .pex
	// records it and errors name it; the script's name must be that file name without its folder and
	// ".psc" (letter case aside), as the game finds a script by its file name.
	std::variant<Script, CompileError> Compile(std::string_view source, const std::string& fileName,
	                                           const SourceFinder& findSource = {});
} // namespace pex
