#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

// The plug-in's 69 settings: one variable each, holding its default from the library's load on, and
// the registry that reaches them by (section, key) for the INI file and the scripts.
namespace Visora::Settings
{
	inline constexpr const char* kBlinking = "Blinking";
	inline constexpr const char* kEyesMovement = "EyesMovement";

	// The settings' table: section, key (which is also the variable's name), default and meaning, in
	// the order of definition; a number also has its face limits, faceMin and faceMax, the range the
	// face code keeps it in where it reads it (FaceLimits below). The variable is the setting's only
	// store. The meaning is the text that the shipped INI file and the settings page show for the key;
	// the plug-in itself never expands it, so it costs the DLL nothing.

	// bOverrideGameSettings is in both sections, so each lives in its section's namespace.
#define VISORA_BOOL_SETTINGS(X)                                                                              \
	X(Blinking, bOverrideGameSettings, true,                                                                 \
	  "true: the four blink times below replace the game's own once its data has loaded; false: the game "   \
	  "keeps its own")                                                                                       \
	X(EyesMovement, bOverrideGameSettings, true,                                                             \
	  "true: fTrackSpeed, fTrackEyeXY, fTrackEyeZ and the eye offsets of Angry, Happy, Sad, Fear and "       \
	  "Neutral replace the game's own once its data has loaded; false: the game keeps its own for these "    \
	  "(the other keys of this section always apply)")

#define VISORA_FLOAT_SETTINGS(X)                                                                             \
	X(Blinking, fBlinkDownTime, 0.04f, 0.0f, 1.0f, "seconds the eyelids take to close in a blink")           \
	X(Blinking, fBlinkUpTime, 0.14f, 0.0f, 1.0f, "seconds the eyelids take to open again")                   \
	X(Blinking, fBlinkDelayMin, 0.5f, 0.0f, 60.0f, "shortest wait between two blinks, in seconds")           \
	X(Blinking, fBlinkDelayMax, 8.0f, 0.0f, 60.0f,                                                           \
	  "longest wait between two blinks, in seconds; most waits are nearer the shortest")                     \
	X(EyesMovement, fTrackSpeed, 5.0f, 0.0f, 100.0f,                                                         \
	  "how fast the eyes turn towards what they look at, in radians per second; larger is quicker")          \
	X(EyesMovement, fTrackEyeXY, 28.0f, 0.0f, 90.0f,                                                         \
	  "how far the eyes can turn left or right of straight ahead, in degrees")                               \
	X(EyesMovement, fTrackEyeZ, 20.0f, 0.0f, 90.0f,                                                          \
	  "how far the eyes can turn up or down from straight ahead, in degrees")                                \
	VISORA_EMOTION_SETTINGS(X, Angry, -0.05f, 0.05f, -0.05f, 0.1f, 0.5f, 3.0f)                               \
	VISORA_EMOTION_SETTINGS(X, Happy, -0.1f, 0.1f, -0.05f, 0.1f, 0.5f, 4.0f)                                 \
	VISORA_EMOTION_SETTINGS(X, Surprise, -0.1f, 0.1f, -0.05f, 0.1f, 0.5f, 4.0f)                              \
	VISORA_EMOTION_SETTINGS(X, Sad, -0.1f, 0.1f, -0.05f, -0.015f, 2.0f, 3.0f)                                \
	VISORA_EMOTION_SETTINGS(X, Fear, -0.1f, 0.1f, 0.01f, 0.01f, 0.5f, 1.5f)                                  \
	VISORA_EMOTION_SETTINGS(X, Neutral, -0.1f, 0.1f, -0.025f, 0.1f, 0.5f, 4.0f)                              \
	VISORA_EMOTION_SETTINGS(X, Puzzled, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 3.0f)                                  \
	VISORA_EMOTION_SETTINGS(X, Disgusted, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 3.0f)                                \
	VISORA_EMOTION_SETTINGS(X, CombatAnger, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 3.0f)                              \
	VISORA_EMOTION_SETTINGS(X, CombatShout, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 3.0f)

	// The six settings of one emotion E, used while it is the face's strongest expression:
	// fEyeHeadingMinOffsetEmotionE, fEyeHeadingMaxOffsetEmotionE, fEyePitchMinOffsetEmotionE,
	// fEyePitchMaxOffsetEmotionE, fEyeOffsetDelayMinEmotionE and fEyeOffsetDelayMaxEmotionE.
#define VISORA_EMOTION_SETTINGS(X, emotion, headingMin, headingMax, pitchMin, pitchMax, delayMin, delayMax)  \
	X(EyesMovement, fEyeHeadingMinOffsetEmotion##emotion, headingMin, -1.57f, 1.57f,                         \
	  #emotion ": smallest random left-right offset of the gaze, in radians (negative: left)")               \
	X(EyesMovement, fEyeHeadingMaxOffsetEmotion##emotion, headingMax, -1.57f, 1.57f,                         \
	  #emotion ": largest random left-right offset of the gaze, in radians")                                 \
	X(EyesMovement, fEyePitchMinOffsetEmotion##emotion, pitchMin, -1.57f, 1.57f,                             \
	  #emotion ": smallest random up-down offset of the gaze, in radians (negative: down)")                  \
	X(EyesMovement, fEyePitchMaxOffsetEmotion##emotion, pitchMax, -1.57f, 1.57f,                             \
	  #emotion ": largest random up-down offset of the gaze, in radians")                                    \
	X(EyesMovement, fEyeOffsetDelayMinEmotion##emotion, delayMin, 0.0f, 60.0f,                               \
	  #emotion ": shortest time before new offsets are drawn, in seconds")                                   \
	X(EyesMovement, fEyeOffsetDelayMaxEmotion##emotion, delayMax, 0.0f, 60.0f,                               \
	  #emotion ": longest time before new offsets are drawn, in seconds")

	// The in-game settings menu, in its order: every setting once, with its page and group (a header
	// above the group's options) and its label; a number also has its slider's range and step and the
	// text its value shows with: {N} is the value with N decimals, then the unit. The menu's script
	// is written from this table (tools/menu), so the table alone decides what the menu shows.
	// TOGGLE(section, key, page, group, label), SLIDER(section, key, page, group, label, min, max, step,
	// format).
#define VISORA_MENU(TOGGLE, SLIDER)                                                                          \
	TOGGLE(Blinking, bOverrideGameSettings, "Blinking", "The game's settings", "Use these blink times")      \
	SLIDER(Blinking, fBlinkDownTime, "Blinking", "Blink", "Closing time", 0.01f, 0.5f, 0.01f, "{2} s")       \
	SLIDER(Blinking, fBlinkUpTime, "Blinking", "Blink", "Opening time", 0.01f, 1.0f, 0.01f, "{2} s")         \
	SLIDER(Blinking, fBlinkDelayMin, "Blinking", "Wait between blinks", "Shortest wait", 0.1f, 20.0f, 0.1f,  \
	       "{1} s")                                                                                          \
	SLIDER(Blinking, fBlinkDelayMax, "Blinking", "Wait between blinks", "Longest wait", 0.1f, 30.0f, 0.1f,   \
	       "{1} s")                                                                                          \
	TOGGLE(EyesMovement, bOverrideGameSettings, "Eyes", "The game's settings", "Use these eye settings")     \
	SLIDER(EyesMovement, fTrackSpeed, "Eyes", "Tracking", "Turning speed", 0.5f, 20.0f, 0.5f, "{1} rad/s")   \
	SLIDER(EyesMovement, fTrackEyeXY, "Eyes", "Tracking", "Left-right reach", 0.0f, 60.0f, 1.0f, "{0} deg")  \
	SLIDER(EyesMovement, fTrackEyeZ, "Eyes", "Tracking", "Up-down reach", 0.0f, 60.0f, 1.0f, "{0} deg")      \
	VISORA_MENU_EMOTION(SLIDER, "Moods", Angry, "Angry")                                                     \
	VISORA_MENU_EMOTION(SLIDER, "Moods", Happy, "Happy")                                                     \
	VISORA_MENU_EMOTION(SLIDER, "Moods", Surprise, "Surprise")                                               \
	VISORA_MENU_EMOTION(SLIDER, "Moods", Sad, "Sad")                                                         \
	VISORA_MENU_EMOTION(SLIDER, "Moods", Fear, "Fear")                                                       \
	VISORA_MENU_EMOTION(SLIDER, "More moods", Neutral, "Neutral")                                            \
	VISORA_MENU_EMOTION(SLIDER, "More moods", Puzzled, "Puzzled")                                            \
	VISORA_MENU_EMOTION(SLIDER, "More moods", Disgusted, "Disgusted")                                        \
	VISORA_MENU_EMOTION(SLIDER, "More moods", CombatAnger, "Combat anger")                                   \
	VISORA_MENU_EMOTION(SLIDER, "More moods", CombatShout, "Combat shout")

	// One emotion's six numbers, grouped under its name as the menu shows it. Offsets of a tenth of a radian
	// are about six degrees; the slider reaches half a radian either way.
#define VISORA_MENU_EMOTION(SLIDER, page, emotion, shown)                                                    \
	SLIDER(EyesMovement, fEyeHeadingMinOffsetEmotion##emotion, page, shown, "Left-right offset, least",      \
	       -0.5f, 0.5f, 0.005f, "{3} rad")                                                                   \
	SLIDER(EyesMovement, fEyeHeadingMaxOffsetEmotion##emotion, page, shown, "Left-right offset, most",       \
	       -0.5f, 0.5f, 0.005f, "{3} rad")                                                                   \
	SLIDER(EyesMovement, fEyePitchMinOffsetEmotion##emotion, page, shown, "Up-down offset, least", -0.5f,    \
	       0.5f, 0.005f, "{3} rad")                                                                          \
	SLIDER(EyesMovement, fEyePitchMaxOffsetEmotion##emotion, page, shown, "Up-down offset, most", -0.5f,     \
	       0.5f, 0.005f, "{3} rad")                                                                          \
	SLIDER(EyesMovement, fEyeOffsetDelayMinEmotion##emotion, page, shown, "New offsets after, least", 0.1f,  \
	       10.0f, 0.1f, "{1} s")                                                                             \
	SLIDER(EyesMovement, fEyeOffsetDelayMaxEmotion##emotion, page, shown, "New offsets after, most", 0.1f,   \
	       10.0f, 0.1f, "{1} s")

#define VISORA_DECLARE_BOOL_SETTING(section, key, defaultValue, meaning)                                     \
	namespace section                                                                                        \
	{                                                                                                        \
		extern bool key;                                                                                     \
	}
	VISORA_BOOL_SETTINGS(VISORA_DECLARE_BOOL_SETTING)
#undef VISORA_DECLARE_BOOL_SETTING

#define VISORA_DECLARE_FLOAT_SETTING(section, key, defaultValue, faceMin, faceMax, meaning) extern float key;
	VISORA_FLOAT_SETTINGS(VISORA_DECLARE_FLOAT_SETTING)
#undef VISORA_DECLARE_FLOAT_SETTING

	// A number's face limits. The face code takes each number it reads (the plug-in's variable, or the
	// host's copy, which may hold the game's own value) through Limited: a value below or above them
	// counts as the nearer limit, a NaN as the default, so that no value a player, a script or the
	// game gives makes a face publish a weight outside 0 to 1. The setting keeps the value it was
	// given, and a save writes that.
	struct FaceLimits
	{
		float min;
		float max;
		float fallback; // for a NaN: the setting's default
	};

	constexpr bool WithinLimits(float value, const FaceLimits& limits)
	{
		return value >= limits.min && value <= limits.max;
	}

	// A value within the limits, -0.0 included, is returned as it is, bit for bit.
	constexpr float Limited(float value, const FaceLimits& limits)
	{
		if (WithinLimits(value, limits))
		{
			return value;
		}
		if (value < limits.min)
		{
			return limits.min;
		}
		return value > limits.max ? limits.max : limits.fallback;
	}

	// Each number's face limits, named after its key.
	namespace FaceLimitsOf
	{
#define VISORA_DEFINE_FACE_LIMITS(section, key, defaultValue, faceMin, faceMax, meaning)                     \
	inline constexpr FaceLimits key{faceMin, faceMax, defaultValue};                                         \
	static_assert(faceMin <= (defaultValue) && (defaultValue) <= faceMax,                                    \
	              #key "'s default is within its face limits");
		VISORA_FLOAT_SETTINGS(VISORA_DEFINE_FACE_LIMITS)
#undef VISORA_DEFINE_FACE_LIMITS
	} // namespace FaceLimitsOf

	// The face limits of the number whose variable this is; null for a variable that is no setting's.
	const FaceLimits* FaceLimitsOfVariable(const float* variable);

	inline constexpr std::size_t kSettingCount = 69;

	// The menu's table holds every setting exactly once, as the right kind of option, and each
	// slider's range holds its default and lies within the face limits: a setting the menu lacked
	// could not be changed in the game, and a slider past the limits would offer what faces ignore.
	namespace MenuTableCheck
	{
		struct Entry
		{
			std::string_view section, key;
			bool isSwitch;
			float low = 0.0f, high = 0.0f, defaultValue = 0.0f;
		};
#define VISORA_MENU_CHECK_TOGGLE(section, key, page, group, label) Entry{#section, #key, true},
#define VISORA_MENU_CHECK_SLIDER(section, key, page, group, label, low, high, step, format)                  \
	Entry{#section, #key, false, low, high},
		inline constexpr Entry kMenu[] = {VISORA_MENU(VISORA_MENU_CHECK_TOGGLE, VISORA_MENU_CHECK_SLIDER)};
#undef VISORA_MENU_CHECK_TOGGLE
#undef VISORA_MENU_CHECK_SLIDER
#define VISORA_MENU_CHECK_BOOL(section, key, defaultValue, ...) Entry{#section, #key, true},
#define VISORA_MENU_CHECK_FLOAT(section, key, defaultValue, faceMin, faceMax, meaning)                       \
	Entry{#section, #key, false, faceMin, faceMax, defaultValue},
		inline constexpr Entry kDefined[] = {VISORA_BOOL_SETTINGS(VISORA_MENU_CHECK_BOOL)
		                                         VISORA_FLOAT_SETTINGS(VISORA_MENU_CHECK_FLOAT)};
#undef VISORA_MENU_CHECK_BOOL
#undef VISORA_MENU_CHECK_FLOAT

		constexpr bool EverySettingOnce()
		{
			if (std::size(kMenu) != std::size(kDefined))
			{
				return false;
			}
			for (const Entry& setting : kDefined)
			{
				int found = 0;
				for (const Entry& option : kMenu)
				{
					if (option.section == setting.section && option.key == setting.key)
					{
						const bool fits = option.isSwitch ||
						                  (option.low < option.high && option.low <= setting.defaultValue &&
						                   setting.defaultValue <= option.high && setting.low <= option.low &&
						                   option.high <= setting.high);
						found += option.isSwitch == setting.isSwitch && fits ? 1 : 100;
					}
				}
				if (found != 1)
				{
					return false;
				}
			}
			return true;
		}
		static_assert(EverySettingOnce(),
		              "VISORA_MENU must hold each setting once, of its kind, with a slider "
		              "range around its default");
	} // namespace MenuTableCheck

	// Names of sections and keys compare as the INI library and the game's string pool compare
	// them: ASCII letters in any case, every other byte as it is, nothing trimmed. A script's
	// "fTrackSpeed" can reach a native as "FTRACKSPEED", the spelling the pool met first.
	constexpr char LowerAscii(char c)
	{
		return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
	}
	constexpr bool SameName(std::string_view a, std::string_view b)
	{
		if (a.size() != b.size())
		{
			return false;
		}
		for (std::size_t i = 0; i < a.size(); ++i)
		{
			if (LowerAscii(a[i]) != LowerAscii(b[i]))
			{
				return false;
			}
		}
		return true;
	}

	// A hash under which names that are SameName collide: FNV-1a over the lower-case bytes.
	struct NameHash
	{
		std::size_t operator()(std::string_view name) const noexcept
		{
			std::uint64_t hash = 14695981039346656037ull;
			for (const char c : name)
			{
				hash = (hash ^ static_cast<unsigned char>(LowerAscii(c))) * 1099511628211ull;
			}
			return static_cast<std::size_t>(hash);
		}
	};
	struct NameEqual
	{
		bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
	};

	// The name of a setting, section and key each compared as SameName compares them.
	struct SettingKey
	{
		std::string section;
		std::string key;

		bool operator==(const SettingKey& other) const
		{
			return SameName(section, other.section) && SameName(key, other.key);
		}
	};

	struct SettingKeyHash
	{
		std::size_t operator()(const SettingKey& name) const noexcept
		{
			return NameHash{}(name.section) ^ (NameHash{}(name.key) << 1);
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

	// Every setting of the registry in the order of definition: within a section its switch first,
	// then its numbers, the order of the shipped INI file. A save adds the keys a file lacks in it.
	const std::vector<const SettingsRegistry::value_type*>& SettingsInOrder();

	// Typed access by name. A name that is not in the registry, or a setting of the other type, is
	// logged and gives false; the caller's value and the setting stay as they were. A set only
	// changes the variable: it neither saves the INI file nor reaches the host's own settings.
	bool GetBool(std::string section, std::string key, bool& value);
	bool GetFloat(std::string section, std::string key, float& value);
	bool SetBool(std::string section, std::string key, bool value);
	bool SetFloat(std::string section, std::string key, float value);

	// Text from a script, a file or the system as a log line shows it, so that no reader of the log
	// sees it break or forge a line. Every byte that some reader takes as a line break or a terminal
	// command shows as \xNN: the control bytes, every 0x85 (NEL to a Latin-1 reader, and in UTF-8
	// the last byte of NEL, C2 85), and the UTF-8 characters U+2028 and U+2029; a UTF-8 character
	// that holds such a byte shows as \xNN for each of its bytes (\xC2\x85, \xE2\x80\xA8). Once the
	// shown text reaches `longest` bytes the rest is cut, with how much of the text was left out
	// ("...(10,240 more bytes)"); a UTF-8 character or an escape is never split, so the shown text
	// goes at most 3 bytes past `longest`.
	inline constexpr std::size_t kLongestLoggedName = 256;
	inline constexpr std::size_t kWholeText = std::string_view::npos; // as `longest`: never cut
	std::string ForLog(std::string_view text, std::size_t longest = kLongestLoggedName);
} // namespace Visora::Settings
