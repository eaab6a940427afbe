#include "console/FaceCommand.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <string_view>

#include "console/NameTables.h"
#include "face/Percent.h"
#include "host/HostFunctions.h"
#include "host/HostIds.h"

namespace Visora
{
	FaceCommandHandler g_hostFaceCommandHandler = nullptr;

	namespace
	{
		// The host's parser fills one output per declared parameter of the command, in order: the
		// sub-command word, the index and the value. It leaves an output the line does not give alone.
		using ParseParametersFunction = bool (*)(const void* parameters, const void* commandData,
		                                         std::uint32_t* cursor, HostReference* target,
		                                         void* containingObject, void* script, void* locals, ...);
		using ConsolePrintFunction = void (*)(void* console, const char* format, std::va_list args);

		// The host's parser writes the word into a buffer of this size.
		constexpr std::size_t kWordSize = 512;
		constexpr std::int32_t kNoIndex = -1;

		// The rule of 96 dashes below the table's header.
		constexpr auto kRule = []
		{
			std::array<char, 97> rule{};
			rule.fill('-');
			rule.back() = '\0';
			return rule;
		}();

		enum class SubCommand
		{
			Modifier,
			Phoneme,
			Reset,
			Info,
			Other,
		};

		bool EqualIgnoringAsciiCase(std::string_view text, std::string_view lowerCase)
		{
			return std::ranges::equal(
			    text, lowerCase,
			    [](char c, char lower)
			    { return (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == lower; });
		}

		SubCommand Classify(std::string_view word)
		{
			if (EqualIgnoringAsciiCase(word, "modifier"))
			{
				return SubCommand::Modifier;
			}
			if (EqualIgnoringAsciiCase(word, "phoneme"))
			{
				return SubCommand::Phoneme;
			}
			if (EqualIgnoringAsciiCase(word, "reset"))
			{
				return SubCommand::Reset;
			}
			if (EqualIgnoringAsciiCase(word, "info"))
			{
				return SubCommand::Info;
			}
			return SubCommand::Other;
		}

		// "modifier" and "phoneme": without an index the host's own handler takes the command; an
		// index past the set's end is handled by writing nothing.
		bool StoreWeight(WeightSet& set, std::int32_t index, std::int32_t percent)
		{
			if (index == kNoIndex)
			{
				return false;
			}
			set.Store(static_cast<std::uint32_t>(index), WeightFromPercent(percent));
			return true;
		}

		// True when the sub-command was the plug-in's; the lock is held for all of its work, reset and
		// printing included, and released before the caller falls back.
		bool RunSubCommand(FaceAnimationState& face, std::string_view word, std::int32_t index,
		                   std::int32_t value)
		{
			RecursiveSpinLockGuard guard(face.lock);
			switch (Classify(word))
			{
				case SubCommand::Modifier:
					return StoreWeight(face.modifierOverride, index, value);
				case SubCommand::Phoneme:
					return StoreWeight(face.phonemeOverride, index, value);
				case SubCommand::Reset:
					ResetFaceOnRequest(face);
					return true;
				case SubCommand::Info:
					PrintFaceInfo(&face);
					return true;
				case SubCommand::Other:
					break;
			}
			return false;
		}

		// One line through the host's console print, resolved once per table.
		struct Console
		{
			void* object;
			ConsolePrintFunction print;

			[[gnu::format(gnu_printf, 2, 3)]] void PrintLine(const char* format, ...) const
			{
				std::va_list args;
				va_start(args, format);
				print(object, format, args);
				va_end(args);
			}
		};

		// A weight of the table in percent, or "-" for an index the set does not have.
		struct ValueText
		{
			char text[16];

			ValueText(const WeightSet& set, std::uint32_t index)
			{
				if (index >= set.count)
				{
					std::strcpy(text, "-");
					return;
				}
				const auto end =
				    std::to_chars(text, text + sizeof(text) - 1, PercentFromWeight(set.weights[index]));
				*end.ptr = '\0';
			}
		};

		template <std::size_t N>
		const char* NameOrFiller(const std::array<const char*, N>& names, std::uint32_t index,
		                         const char* filler)
		{
			return index < N ? names[index] : filler;
		}
	} // namespace

	bool HandleFaceCommand(const void* parameters, const void* commandData, HostReference* target,
	                       void* containingObject, void* script, void* locals, double* result,
	                       std::uint32_t* cursor)
	{
		// The console passes its selection as the target; with nothing selected the command acts on
		// the player.
		if (target == nullptr)
		{
			target = *Host::Data<HostReference*>(HostIds::PlayerCharacter);
		}
		// The host's own handler parses the same line again, from where it started.
		const std::uint32_t cursorAtStart = *cursor;

		char word[kWordSize] = {};
		std::int32_t index = kNoIndex;
		std::int32_t value = 0;
		const auto parse = Host::Function<ParseParametersFunction>(HostIds::CommandParameterParser);
		if (parse(parameters, commandData, cursor, target, containingObject, script, locals, word, &index,
		          &value) &&
		    target != nullptr)
		{
			FaceAnimationState* face = target->GetFaceAnimationState();
			// The buffer need not end in a NUL when the parser fills it to the last byte.
			const std::string_view subCommand(word, std::ranges::find(word, '\0') - word);
			if (face != nullptr && RunSubCommand(*face, subCommand, index, value))
			{
				return true;
			}
		}

		*cursor = cursorAtStart;
		return g_hostFaceCommandHandler(parameters, commandData, target, containingObject, script, locals,
		                                result, cursor);
	}

	void PrintFaceInfo(FaceAnimationState* state)
	{
		if (state == nullptr)
		{
			return;
		}
		const Console console{*Host::Data<void*>(HostIds::ConsoleObject),
		                      Host::Function<ConsolePrintFunction>(HostIds::ConsolePrint)};
		if (console.object == nullptr)
		{
			return;
		}

		console.PrintLine("#\tExpression\t\t\t\t\t\tModifier\t\t\t\t\tPhoneme");
		console.PrintLine("%s", kRule.data());
		const std::uint32_t rows = std::max(
		    {state->expressionSource.count, state->modifierOverride.count, state->phonemeOverride.count});
		for (std::uint32_t i = 0; i < rows; ++i)
		{
			const ValueText expression(state->expressionSource, i);
			const ValueText modifier(state->modifierOverride, i);
			const ValueText phoneme(state->phonemeOverride, i);
			console.PrintLine("%02d\t%s\t\t%s\t\t%s\t\t%s\t\t%s\t\t%s", static_cast<int>(i),
			                  NameOrFiller(ExpressionNames, i, kExpressionFiller), expression.text,
			                  NameOrFiller(ModifierNames, i, kModifierFiller), modifier.text,
			                  NameOrFiller(PhonemeNames, i, kPhonemeFiller), phoneme.text);
		}
	}
} // namespace Visora
