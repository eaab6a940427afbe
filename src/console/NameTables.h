#pragma once

#include <array>
#include <cstddef>

#include "face/IndexSpaces.h"

// The names the face command's "info" table prints, by index. Their trailing tabs line up the
// columns of the table; they are printed exactly so.
namespace Visora
{
	inline constexpr std::array<const char*, kExpressionCount> ExpressionNames{
	    "Dialogue Anger\t", "Dialogue Fear\t",    "Dialogue Happy\t", "Dialogue Sad\t", "Dialogue Surprise",
	    "Dialogue Puzzled", "Dialogue Disgusted", "Mood Neutral\t",   "Mood Anger\t",   "Mood Fear\t\t",
	    "Mood Happy\t",     "Mood Sad\t\t",       "Mood Surprise\t",  "Mood Puzzled\t", "Mood Disgusted",
	    "Combat Anger\t",   "Combat Shout\t",
	};

	inline constexpr std::array<const char*, kModifierCount> ModifierNames{
	    "BlinkLeft\t",  "BlinkRight\t",  "BrowDownLeft", "BrowDownRight", "BrowInLeft\t", "BrowInRight",
	    "BrowUpLeft\t", "BrowUpRight",   "LookDown\t",   "LookLeft\t",    "LookRight\t",  "LookUp\t\t",
	    "SquintLeft\t", "SquintRight\t", "HeadPitch\t",  "HeadRoll\t",    "HeadYaw\t",
	};

	inline constexpr std::array<const char*, kPhonemeCount> PhonemeNames{
	    "Aah", "BigAah", "BMP", "ChJSh", "DST",  "Eee", "Eh\t", "FV\t",
	    "I\t", "K\t",    "N\t", "Oh\t",  "OohQ", "R\t", "Th\t", "W\t",
	};

	// What a row past the end of a table prints in place of a name.
	inline constexpr const char* kExpressionFiller = "-\t\t\t\t";
	inline constexpr const char* kModifierFiller = "-\t\t\t";
	inline constexpr const char* kPhonemeFiller = "-\t";
} // namespace Visora
