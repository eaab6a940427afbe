#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "SKSE/Logger.h"
#include "Settings/Settings.h"

// What the settings tests share: the table of settings and defaults written out independently of the
// plug-in's own list, a guard that puts every setting back, a captured log and file helpers.
namespace Visora::Settings::testing
{
	namespace fs = std::filesystem;

	struct ExpectedSetting
	{
		std::string section;
		std::string key;
		std::variant<bool, float> defaultValue;
	};

	// The 69 settings with their defaults, as the plug-in documents them.
	inline std::vector<ExpectedSetting> ExpectedSettings()
	{
		std::vector<ExpectedSetting> settings{
		    {"Blinking", "bOverrideGameSettings", true}, {"Blinking", "fBlinkDownTime", 0.04f},
		    {"Blinking", "fBlinkUpTime", 0.14f},         {"Blinking", "fBlinkDelayMin", 0.5f},
		    {"Blinking", "fBlinkDelayMax", 8.0f},        {"EyesMovement", "bOverrideGameSettings", true},
		    {"EyesMovement", "fTrackSpeed", 5.0f},       {"EyesMovement", "fTrackEyeXY", 28.0f},
		    {"EyesMovement", "fTrackEyeZ", 20.0f},
		};
		struct Emotion
		{
			const char* name;
			float defaults[6];
		};
		const Emotion emotions[] = {
		    {"Angry", {-0.05f, 0.05f, -0.05f, 0.1f, 0.5f, 3.0f}},
		    {"Happy", {-0.1f, 0.1f, -0.05f, 0.1f, 0.5f, 4.0f}},
		    {"Surprise", {-0.1f, 0.1f, -0.05f, 0.1f, 0.5f, 4.0f}},
		    {"Sad", {-0.1f, 0.1f, -0.05f, -0.015f, 2.0f, 3.0f}},
		    {"Fear", {-0.1f, 0.1f, 0.01f, 0.01f, 0.5f, 1.5f}},
		    {"Neutral", {-0.1f, 0.1f, -0.025f, 0.1f, 0.5f, 4.0f}},
		    {"Puzzled", {0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 3.0f}},
		    {"Disgusted", {0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 3.0f}},
		    {"CombatAnger", {0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 3.0f}},
		    {"CombatShout", {0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 3.0f}},
		};
		const char* const prefixes[] = {"fEyeHeadingMinOffsetEmotion", "fEyeHeadingMaxOffsetEmotion",
		                                "fEyePitchMinOffsetEmotion",   "fEyePitchMaxOffsetEmotion",
		                                "fEyeOffsetDelayMinEmotion",   "fEyeOffsetDelayMaxEmotion"};
		for (const Emotion& emotion : emotions)
		{
			for (std::size_t i = 0; i < 6; ++i)
			{
				settings.push_back(
				    {"EyesMovement", std::string(prefixes[i]) + emotion.name, emotion.defaults[i]});
			}
		}
		return settings;
	}

	// Puts every setting back as it was when the test began.
	class SettingsGuard
	{
	public:
		SettingsGuard()
		{
			for (const auto& [name, setting] : Registry())
			{
				_saved.push_back(std::visit([](auto* variable) -> Saved { return *variable; }, setting));
			}
		}
		SettingsGuard(const SettingsGuard&) = delete;
		SettingsGuard& operator=(const SettingsGuard&) = delete;
		~SettingsGuard()
		{
			auto saved = _saved.begin();
			for (const auto& [name, setting] : Registry())
			{
				std::visit([&](auto* variable)
				           { *variable = std::get<std::remove_pointer_t<decltype(variable)>>(*saved); },
				           setting);
				++saved;
			}
		}

	private:
		using Saved = std::variant<bool, float>;
		std::vector<Saved> _saved;
	};

	// A folder of the test's own below the system's temporary folder, removed afterwards.
	class ScratchFolder
	{
	public:
		ScratchFolder()
		{
			const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
			std::string name = std::string("visora-settings-") + test->test_suite_name() + "-" + test->name();
			for (char& c : name)
			{
				if (c == '/')
				{
					c = '-';
				}
			}
			_path = fs::temp_directory_path() / name;
			fs::remove_all(_path);
			fs::create_directories(_path);
		}
		ScratchFolder(const ScratchFolder&) = delete;
		ScratchFolder& operator=(const ScratchFolder&) = delete;
		~ScratchFolder()
		{
			std::error_code ignored;
			fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ignored);
			fs::remove_all(_path, ignored);
		}

		const fs::path& path() const { return _path; }

	private:
		fs::path _path;
	};

	inline std::string ReadBytes(const fs::path& path)
	{
		std::ifstream in(path, std::ios::binary);
		std::stringstream bytes;
		bytes << in.rdbuf();
		return bytes.str();
	}

	inline void WriteBytes(const fs::path& path, const std::string& bytes)
	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out << bytes;
	}

	// The library writes CR LF under Windows and LF elsewhere; texts in the tests are written with LF.
	inline std::string WithPlatformLineEnds(const std::string& text)
	{
#ifdef _WIN32
		std::string result;
		for (const char c : text)
		{
			if (c == '\n')
			{
				result += '\r';
			}
			result += c;
		}
		return result;
#else
		return text;
#endif
	}

	// The plug-in's log, written to a file of the test's own; the lines without their CR.
	class LogCapture
	{
	public:
		explicit LogCapture(fs::path path) : _path(std::move(path))
		{
			SKSE::log::OpenFile(_path);
			SKSE::log::SetFlushThreshold(SKSE::log::Level::Debug);
			SKSE::log::SetLevelTags(true);
		}
		LogCapture(const LogCapture&) = delete;
		LogCapture& operator=(const LogCapture&) = delete;
		~LogCapture() { SKSE::log::Close(); }

		std::vector<std::string> Lines() const
		{
			std::vector<std::string> lines;
			std::istringstream text(ReadBytes(_path));
			for (std::string line; std::getline(text, line);)
			{
				if (!line.empty() && line.back() == '\r')
				{
					line.pop_back();
				}
				lines.push_back(line);
			}
			return lines;
		}

	private:
		fs::path _path;
	};
} // namespace Visora::Settings::testing
