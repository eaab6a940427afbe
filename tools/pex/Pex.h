#pragma once

// Declaration-only Papyrus scripts: the source form a mod author compiles against (.psc) and the
// compiled form the game loads (.pex, the game's format for Skyrim; docs/pex.md). Portable, so the
// compiler, the simulator's script VM and the tests share one reader and one writer.

#include <array>
#include <cstddef>
#include <cstdint>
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

	struct Function
	{
		std::string name;
		std::string returnType; // "None" for no result
		std::string doc;        // the {...} comment below the declaration, without the braces
		std::uint32_t userFlags = 0;
		bool isGlobal = false;
		bool isNative = false;
		std::vector<Parameter> params;

		bool operator==(const Function&) const = default;
	};

	// One script: one object with its functions in the default state.
	struct Script
	{
		std::string sourceFileName; // "Ellowyn.psc"
		std::string name;           // "Ellowyn"
		std::string parent;         // empty for none
		std::string doc;
		std::uint32_t userFlags = 0; // bit 0 hidden, bit 1 conditional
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

	// Reads a .pex file (any compilation time, user or machine name; debug information is checked
	// and skipped). Only what Write can write is accepted: one object, no variables or properties,
	// at most one state (the default one), functions without locals or instructions, and nothing
	// after the object. Throws ReadError.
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

	// Compiles a declaration-only source: "Scriptname NAME [extends PARENT] [Hidden] [Conditional]"
	// with an optional {doc}, then native functions "[TYPE] Function NAME(TYPE NAME, ...) [Global]
	// Native" each with an optional {doc}; ";" and ";/ ... /;" comments. Keywords ignore letter
	// case. `fileName` is the source's name as the .pex records it and errors name it; the script's
	// name must be that file name without its folder and ".psc" (letter case aside), as the game
	// finds a script by its file name. docs/pex.md has the whole language.
	std::variant<Script, CompileError> Compile(std::string_view source, const std::string& fileName);
} // namespace pex
