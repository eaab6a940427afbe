/*
 * Names the positions in the face's weight arrays. An enumerator's place in its list is the array
 * index itself, so reordering or inserting one silently redirects weights; `Count` closes each
 * list and so equals its length.
 */
#pragma once

#include <cstddef>

// The three index spaces of the face's weight sets.
namespace Visora
{
	enum class Expression : std::size_t
	{
		DialogueAnger,
		DialogueFear,
		DialogueHappy,
		DialogueSad,
		DialogueSurprise,
		DialoguePuzzled,
		DialogueDisgusted,
		// Index 7, the element DominantEmotion starts from; a set needs at least 8 weights to hold
		// it.
		MoodNeutral,
		MoodAnger,
		MoodFear,
		MoodHappy,
		MoodSad,
		MoodSurprise,
		MoodPuzzled,
		MoodDisgusted,
		CombatAnger,
		CombatShout,
		Count
	};

	enum class Modifier : std::size_t
	{
		BlinkLeft,
		BlinkRight,
		BrowDownLeft,
		BrowDownRight,
		BrowInLeft,
		BrowInRight,
		BrowUpLeft,
		BrowUpRight,
		// The four look directions must stay adjacent and in this order, indices 8 to 11, because
		// MergeLookBlock tests and copies them as one block.
		LookDown,
		LookLeft,
		LookRight,
		LookUp,
		SquintLeft,
		SquintRight,
		HeadPitch,
		HeadRoll,
		HeadYaw,
		Count
	};

	enum class Phoneme : std::size_t
	{
		Aah,
		BigAah,
		BMP,
		ChJSh,
		DST,
		Eee,
		Eh,
		FV,
		I,
		K,
		N,
		Oh,
		OohQ,
		R,
		Th,
		W,
		Count
	};

	inline constexpr std::size_t kExpressionCount = static_cast<std::size_t>(Expression::Count);
	inline constexpr std::size_t kModifierCount = static_cast<std::size_t>(Modifier::Count);
	inline constexpr std::size_t kPhonemeCount = static_cast<std::size_t>(Phoneme::Count);
	// RunStage has fixed-size paths for exactly these lengths, 17 and 16.
	static_assert(kExpressionCount == 17 && kModifierCount == 17 && kPhonemeCount == 16);

	// Scoped enums do not convert to integers by themselves, so these overloads give the
	// subscript.
	constexpr std::size_t Index(Expression e)
	{
		return static_cast<std::size_t>(e);
	}
	constexpr std::size_t Index(Modifier m)
	{
		return static_cast<std::size_t>(m);
	}
	constexpr std::size_t Index(Phoneme p)
	{
		return static_cast<std::size_t>(p);
	}
} // namespace Visora
