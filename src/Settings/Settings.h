#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <variant>

// The plug-in's 69 settings: one variable each, holding its default from the library's load on, and
// the registry that reaches them by (section, key) for the INI file and the scripts.
namespace Visora::Settings
{
	inline constexpr const char* kBlinking = "Blinking";
	inline constexpr const char* kEyesMovement = "EyesMovement";

	// The key bOverrideGameSettings is in both sections: whether the section's values replace the
	// host's own once its data has loaded.
	namespace Blinking
	{
		extern bool bOverrideGameSettings;
	}
	namespace EyesMovement
	{
		extern bool bOverrideGameSettings;
	}

	// Every float setting: its section, its key (which is also the variable's name) and its default,
	// in the order of definition. The variable is the setting's only store.
#define VISORA_FLOAT_SETTINGS(X)                                                                             \
	X(Blinking, fBlinkDownTime, 0.04f)                                                                       \
	X(Blinking, fBlinkUpTime, 0.14f)                                                                         \
	X(Blinking, fBlinkDelayMin, 0.5f)                                                                        \
	X(Blinking, fBlinkDelayMax, 8.0f)                                                                        \
	X(EyesMovement, fTrackSpeed, 5.0f)                                                                       \
	X(EyesMovement, fTrackEyeXY, 28.0f)                                                                      \
	X(EyesMovement, fTrackEyeZ, 20.0f)                                                                       \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionAngry, -0.05f)                                                \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionAngry, 0.05f)                                                 \
	X(EyesMovement, fEyePitchMinOffsetEmotionAngry, -0.05f)                                                  \
	X(EyesMovement, fEyePitchMaxOffsetEmotionAngry, 0.1f)                                                    \
	X(EyesMovement, fEyeOffsetDelayMinEmotionAngry, 0.5f)                                                    \
	X(EyesMovement, fEyeOffsetDelayMaxEmotionAngry, 3.0f)                                                    \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionHappy, -0.1f)                                                 \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionHappy, 0.1f)                                                  \
	X(EyesMovement, fEyePitchMinOffsetEmotionHappy, -0.05f)                                                  \
	X(EyesMovement, fEyePitchMaxOffsetEmotionHappy, 0.1f)                                                    \
	X(EyesMovement, fEyeOffsetDelayMinEmotionHappy, 0.5f)                                                    \
	X(EyesMovement, fEyeOffsetDelayMaxEmotionHappy, 4.0f)                                                    \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionSurprise, -0.1f)                                              \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionSurprise, 0.1f)                                               \
	X(EyesMovement, fEyePitchMinOffsetEmotionSurprise, -0.05f)                                               \
	X(EyesMovement, fEyePitchMaxOffsetEmotionSurprise, 0.1f)                                                 \
	X(EyesMovement, fEyeOffsetDelayMinEmotionSurprise, 0.5f)                                                 \
	X(EyesMovement, fEyeOffsetDelayMaxEmotionSurprise, 4.0f)                                                 \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionSad, -0.1f)                                                   \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionSad, 0.1f)                                                    \
	X(EyesMovement, fEyePitchMinOffsetEmotionSad, -0.05f)                                                    \
	X(EyesMovement, fEyePitchMaxOffsetEmotionSad, -0.015f)                                                   \
	X(EyesMovement, fEyeOffsetDelayMinEmotionSad, 2.0f)                                                      \
	X(EyesMovement, fEyeOffsetDelayMaxEmotionSad, 3.0f)                                                      \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionFear, -0.1f)                                                  \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionFear, 0.1f)                                                   \
	X(EyesMovement, fEyePitchMinOffsetEmotionFear, 0.01f)                                                    \
	X(EyesMovement, fEyePitchMaxOffsetEmotionFear, 0.01f)                                                    \
	X(EyesMovement, fEyeOffsetDelayMinEmotionFear, 0.5f)                                                     \
	X(EyesMovement, fEyeOffsetDelayMaxEmotionFear, 1.5f)                                                     \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionNeutral, -0.1f)                                               \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionNeutral, 0.1f)                                                \
	X(EyesMovement, fEyePitchMinOffsetEmotionNeutral, -0.025f)                                               \
	X(EyesMovement, fEyePitchMaxOffsetEmotionNeutral, 0.1f)                                                  \
	X(EyesMovement, fEyeOffsetDelayMinEmotionNeutral, 0.5f)                                                  \
	X(EyesMovement, fEyeOffsetDelayMaxEmotionNeutral, 4.0f)                                                  \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionPuzzled, 0.0f)                                                \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionPuzzled, 0.0f)                                                \
	X(EyesMovement, fEyePitchMinOffsetEmotionPuzzled, 0.0f)                                                  \
	X(EyesMovement, fEyePitchMaxOffsetEmotionPuzzled, 0.0f)                                                  \
	X(EyesMovement, fEyeOffsetDelayMinEmotionPuzzled, 3.0f)                                                  \
	X(EyesMovement, fEyeOffsetDelayMaxEmotionPuzzled, 3.0f)                                                  \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionDisgusted, 0.0f)                                              \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionDisgusted, 0.0f)                                              \
	X(EyesMovement, fEyePitchMinOffsetEmotionDisgusted, 0.0f)                                                \
	X(EyesMovement, fEyePitchMaxOffsetEmotionDisgusted, 0.0f)                                                \
	X(EyesMovement, fEyeOffsetDelayMinEmotionDisgusted, 3.0f)                                                \
	X(EyesMovement, fEyeOffsetDelayMaxEmotionDisgusted, 3.0f)                                                \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionCombatAnger, 0.0f)                                            \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionCombatAnger, 0.0f)                                            \
	X(EyesMovement, fEyePitchMinOffsetEmotionCombatAnger, 0.0f)                                              \
	X(EyesMovement, fEyePitchMaxOffsetEmotionCombatAnger, 0.0f)                                              \
	X(EyesMovement, fEyeOffsetDelayMinEmotionCombatAnger, 3.0f)                                              \
	X(EyesMovement, fEyeOffsetDelayMaxEmotionCombatAnger, 3.0f)                                              \
	X(EyesMovement, fEyeHeadingMinOffsetEmotionCombatShout, 0.0f)                                            \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotionCombatShout, 0.0f)                                            \
	X(EyesMovement, fEyePitchMinOffsetEmotionCombatShout, 0.0f)                                              \
	X(EyesMovement, fEyePitchMaxOffsetEmotionCombatShout, 0.0f)                                              \
	X(EyesMovement, fEyeOffsetDelayMinEmotionCombatShout, 3.0f)                                              \
	X(EyesMovement, fEyeOffsetDelayMaxEmotionCombatShout, 3.0f)

#define VISORA_DECLARE_FLOAT_SETTING(section, key, defaultValue) extern float key;
	VISORA_FLOAT_SETTINGS(VISORA_DECLARE_FLOAT_SETTING)
#undef VISORA_DECLARE_FLOAT_SETTING

	inline constexpr std::size_t kSettingCount = 69;

	// The name of a setting. Equal only when both strings are equal byte for byte: letter case
	// counts and nothing is trimmed.
	struct SettingKey
	{
		std::string section;
		std::string key;

		bool operator==(const SettingKey&) const = default;
	};

	struct SettingKeyHash
	{
		std::size_t operator()(const SettingKey& name) const noexcept
		{
			const std::hash<std::string> hash;
			return hash(name.section) ^ (hash(name.key) << 1);
		}
	};

	// Scripts change settings while face updates, saves and the copy into the host's settings read
	// them on other threads: every access after the load is a relaxed atomic one on the plain
	// variable, which costs nothing more on the host's processors.
	template <class T> T ReadSetting(const T& variable)
	{
		static_assert(std::atomic_ref<T>::required_alignment == alignof(T));
		return std::atomic_ref(const_cast<T&>(variable)).load(std::memory_order_relaxed);
	}
	template <class T> void WriteSetting(T& variable, T value)
	{
		std::atomic_ref(variable).store(value, std::memory_order_relaxed);
	}

	// A setting's variable with its type: index 0 a bool, index 1 a float.
	using SettingRef = std::variant<bool*, float*>;

	using SettingsRegistry = std::unordered_map<SettingKey, SettingRef, SettingKeyHash>;

	// Every setting by name. Built at its first use, which static initialisation makes, and never
	// changed afterwards, so any thread may look up in it without a lock.
	const SettingsRegistry& Registry();

	// Typed access by name. A name that is not in the registry, or a setting of the other type, is
	// logged and gives false; the caller's value and the setting stay as they were. A set only
	// changes the variable: it neither saves the INI file nor reaches the host's own settings.
	bool GetBool(std::string section, std::string key, bool& value);
	bool GetFloat(std::string section, std::string key, float& value);
	bool SetBool(std::string section, std::string key, bool value);
	bool SetFloat(std::string section, std::string key, float value);
} // namespace Visora::Settings
