#include "Settings/Ini.h"

#include <SimpleIni.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <variant>

#include "Settings/IniFiles.h"
#include "Settings/Settings.h"

namespace Visora::Settings
{
	namespace
	{
		// The library's defaults: bytes as they are, one value per key, no multi-line values,
		// " = " between key and value, names compared without letter case.
		using Document = CSimpleIniA;

		std::mutex g_saveLock;

		// Only a regular file is read: a folder or a device of that name is no INI file, and the library
		// would take a folder's or a device's size for the length of its text.
		bool LoadDocument(Document& document, const std::string& path)
		{
			return platform::IsRegularFile(path) && document.LoadFile(path.c_str()) == SI_OK;
		}

		// A float text that gives no finite float stays unused: an infinite or NaN time or limit would
		// stop the blink and eye timers for good. The library takes the whole text with strtod and
		// gives back the current value for an empty, too long or unparsable one.
		void Read(const Document& document, const SettingKey& name, float& variable)
		{
			const double parsed = document.GetDoubleValue(name.section.c_str(), name.key.c_str(), variable);
			// IEEE 754: a double beyond the float range converts to an infinity, which is refused too.
			const float value = static_cast<float>(parsed);
			if (std::isfinite(value))
			{
				variable = value;
			}
		}

		// The library decides by the text's first character, and gives back the current value for
		// any text it does not know.
		void Read(const Document& document, const SettingKey& name, bool& variable)
		{
			variable = document.GetBoolValue(name.section.c_str(), name.key.c_str(), variable);
		}

		void Write(Document& document, const SettingKey& name, float value)
		{
			document.SetDoubleValue(name.section.c_str(), name.key.c_str(), value);
		}

		void Write(Document& document, const SettingKey& name, bool value)
		{
			document.SetBoolValue(name.section.c_str(), name.key.c_str(), value);
		}

		// A save rewrites the file in place only if it could be opened for writing in place.
		bool IsWritable(const std::string& path)
		{
			std::FILE* file = std::fopen(path.c_str(), "r+b");
			if (file == nullptr)
			{
				return false;
			}
			std::fclose(file);
			return true;
		}

		// The new content goes to a file beside the INI first and takes the INI's place only once it
		// is wholly on the disk, so no failure can leave the user's file emptied or cut short.
		void ReplaceContent(const std::string& path, const std::string& content)
		{
			const std::string temporary = path + ".tmp";
			std::FILE* file = std::fopen(temporary.c_str(), "wb");
			if (file == nullptr)
			{
				return;
			}
			bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size() &&
			               std::fflush(file) == 0 && platform::FlushToDisk(file);
			written = std::fclose(file) == 0 && written;
			if (!written || !platform::ReplaceFile(temporary, path))
			{
				std::remove(temporary.c_str());
			}
		}
	} // namespace

	std::string IniPathBesideExecutable(std::string_view executablePath, std::size_t bufferSize)
	{
		if (executablePath.empty() || executablePath.size() >= bufferSize)
		{
			return {};
		}
		const auto separator = executablePath.rfind('\\');
		if (separator == std::string_view::npos)
		{
			return {};
		}
		std::string path(executablePath.substr(0, separator + 1));
		path += kIniBelowGameFolder;
		return path;
	}

	std::string GetIniPath()
	{
		std::array<char, kExecutablePathBufferSize> buffer{};
		const std::uint32_t length =
		    platform::ExecutablePath(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
		const std::string_view written(buffer.data(), std::min<std::size_t>(length, buffer.size()));
		return IniPathBesideExecutable(written, buffer.size());
	}

	void Load(std::string path)
	{
		Document document;
		if (!LoadDocument(document, path))
		{
			return;
		}
		for (const auto& [name, setting] : Registry())
		{
			const SettingKey& key = name; // clang 14 captures no structured binding
			std::visit([&](auto* variable) { Read(document, key, *variable); }, setting);
		}
	}

	void Save(std::string path)
	{
		const std::lock_guard guard(g_saveLock);
		Document document;
		if (!LoadDocument(document, path))
		{
			return;
		}
		for (const auto& [name, setting] : Registry())
		{
			const SettingKey& key = name; // clang 14 captures no structured binding
			std::visit([&](const auto* variable) { Write(document, key, *variable); }, setting);
		}
		if (!IsWritable(path))
		{
			return;
		}
		std::string content;
		// With the UTF-8 signature when the loaded file began with it.
		if (document.Save(content, true) != SI_OK)
		{
			return;
		}
		ReplaceContent(path, content);
	}
} // namespace Visora::Settings
