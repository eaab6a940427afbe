#include "Settings/Ini.h"

#include <SimpleIni.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "SKSE/Logger.h"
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

		BoolValue ParseValue(std::string_view text, bool)
		{
			return ParseBoolValue(text);
		}
		FloatValue ParseValue(std::string_view text, float)
		{
			return ParseFloatValue(text);
		}

		// A text that is missing or gives no value leaves the setting as it is. True when it was read.
		template <class T> bool Read(const Document& document, const SettingKey& name, T& variable)
		{
			const char* text = document.GetValue(name.section.c_str(), name.key.c_str(), nullptr);
			if (text == nullptr)
			{
				return false;
			}
			if (const auto read = ParseValue(text, T{}); read.fault == ValueFault::None)
			{
				variable = read.value;
				return true;
			}
			return false;
		}

		// A number read from the file outside its face limits keeps its value; the faces use the
		// nearer limit, which the log says once, at load.
		void NoteLimited(const SettingKey&, const bool*) {}
		void NoteLimited(const SettingKey& name, const float* variable)
		{
			const FaceLimits* limits = FaceLimitsOfVariable(variable);
			if (limits == nullptr || WithinLimits(*variable, *limits))
			{
				return;
			}
			SKSE_LOG(Warning,
			         "Setting \"%s:%s\" = %g is outside its face limits of %g to %g; the faces use %g.",
			         name.section.c_str(), name.key.c_str(), static_cast<double>(*variable),
			         static_cast<double>(limits->min), static_cast<double>(limits->max),
			         static_cast<double>(Limited(*variable, *limits)));
		}

		void Write(Document& document, const SettingKey& name, float value)
		{
			document.SetDoubleValue(name.section.c_str(), name.key.c_str(), value);
		}

		void Write(Document& document, const SettingKey& name, bool value)
		{
			document.SetBoolValue(name.section.c_str(), name.key.c_str(), value);
		}

		// What a save may change. The library reads some text otherwise than it is written, and its
		// rendering then loses it; a save writes only a file whose rendering keeps every line.

		constexpr std::string_view kSignature = "\xEF\xBB\xBF";
		// What the library takes for space at the ends of a line and around a key's '='.
		constexpr std::string_view kSpace = " \t\r";

		std::string_view Trim(std::string_view text)
		{
			const std::size_t first = text.find_first_not_of(kSpace);
			if (first == std::string_view::npos)
			{
				return {};
			}
			return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
		}

		using NameSet = std::unordered_set<std::string_view, NameHash, NameEqual>;

		// A setting's name as the library matches it, for a lookup once per line of a large file.
		struct SettingName
		{
			std::string_view section;
			std::string_view key;
		};
		struct SettingNameHash
		{
			std::size_t operator()(const SettingName& name) const noexcept
			{
				return NameHash{}(name.section) ^ (NameHash{}(name.key) << 1);
			}
		};
		struct SettingNameEqual
		{
			bool operator()(const SettingName& a, const SettingName& b) const
			{
				return SameName(a.section, b.section) && SameName(a.key, b.key);
			}
		};

		const SettingKey* FindSetting(std::string_view section, std::string_view key)
		{
			// The registry never changes, so the views into its names stay valid.
			static const auto settings = []
			{
				std::unordered_map<SettingName, const SettingKey*, SettingNameHash, SettingNameEqual> byName;
				for (const auto& [name, setting] : Registry())
				{
					byName.emplace(SettingName{name.section, name.key}, &name);
				}
				return byName;
			}();
			const auto found = settings.find(SettingName{section, key});
			return found == settings.end() ? nullptr : found->second;
		}

		// The text's lines without the UTF-8 signature and without their ends, LF or CR LF.
		std::vector<std::string_view> SplitLines(std::string_view text)
		{
			if (text.starts_with(kSignature))
			{
				text.remove_prefix(kSignature.size());
			}
			std::vector<std::string_view> lines;
			while (!text.empty())
			{
				const std::size_t end = text.find('\n');
				std::string_view line = text.substr(0, end);
				if (line.ends_with('\r'))
				{
					line.remove_suffix(1);
				}
				lines.push_back(line);
				text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
			}
			return lines;
		}

		// A line as the library reads it, without what its layout does not keep: the space at the
		// line's ends and around a key's '='.
		struct Line
		{
			enum class Kind
			{
				Blank,
				Comment,
				Section,
				Key,
				Other,
			};

			Kind kind = Kind::Blank;
			std::string_view text;  // without the space at its ends
			std::string_view name;  // a section's between its brackets, a key's before its '='
			std::string_view value; // a key's after its '='

			bool Keeps(const Line& other) const
			{
				return kind == other.kind &&
				       (kind == Kind::Key ? name == other.name && value == other.value : text == other.text);
			}
		};

		Line Parse(std::string_view raw)
		{
			Line line;
			line.text = Trim(raw);
			if (line.text.empty())
			{
				return line;
			}
			line.kind = Line::Kind::Other;
			if (line.text.front() == ';' || line.text.front() == '#')
			{
				line.kind = Line::Kind::Comment;
			}
			else if (line.text.front() == '[')
			{
				const std::size_t close = line.text.find(']');
				if (close != std::string_view::npos)
				{
					line.kind = Line::Kind::Section;
					line.name = Trim(line.text.substr(1, close - 1));
				}
			}
			else if (const std::size_t equals = line.text.find('='); equals != std::string_view::npos)
			{
				line.kind = Line::Kind::Key;
				line.name = Trim(line.text.substr(0, equals));
				line.value = Trim(line.text.substr(equals + 1));
			}
			return line;
		}

		struct LineNotKept
		{
			std::size_t index;
			const char* reason;
		};

		// The first line that the library reads otherwise than it is written, on its own or with the
		// lines before it, and why.
		std::optional<LineNotKept> FirstMisreadLine(const std::vector<std::string_view>& lines)
		{
			NameSet sections;
			NameSet keys; // of the current section
			std::string_view section;
			for (std::size_t i = 0; i < lines.size(); ++i)
			{
				const Line line = Parse(lines[i]);
				const char* reason = nullptr;
				if (lines[i].find('\0') != std::string_view::npos)
				{
					reason = "holds a NUL byte, after which the INI library reads nothing";
				}
				else if (line.text.find('\r') != std::string_view::npos)
				{
					reason = "holds a carriage return, which the INI library takes for a line break";
				}
				else if (line.kind == Line::Kind::Other)
				{
					reason = line.text.front() == '[' ? "opens a section without closing it with ']'"
					                                  : "has no '=', so the INI library would drop it";
				}
				else if (line.kind == Line::Kind::Section)
				{
					if (line.text.find(']') != line.text.size() - 1)
					{
						reason = "has text after its section's ']', which the INI library would drop";
					}
					else if (line.name.empty())
					{
						reason =
						    "names no section, so the INI library would move its keys to the file's start";
					}
					else if (!sections.insert(line.name).second)
					{
						reason = "repeats a section, which the INI library would merge into the first";
					}
					keys.clear();
					section = line.name;
				}
				else if (line.kind == Line::Kind::Key)
				{
					if (line.name.empty())
					{
						reason = "has no key before its '=', so the INI library would drop it";
					}
					// A setting's key given again is the settings' own: the save sets its value.
					else if (!keys.insert(line.name).second && FindSetting(section, line.name) == nullptr)
					{
						reason =
						    "repeats a key of its section, so the INI library would keep only its last value";
					}
				}
				if (reason != nullptr)
				{
					return LineNotKept{i, reason};
				}
			}
			return std::nullopt;
		}

		// Why the library's rendering does not keep the file's line `index`, in section `section` after
		// the settings `met`. The library keeps a comment only with the key or section below it, and
		// only with a key's first line.
		const char* WhyNotRendered(const std::vector<std::string_view>& file, std::size_t index,
		                           std::string_view section, const std::vector<const SettingKey*>& met)
		{
			constexpr const char* kNotKept = "would not be kept as it is by the INI library";
			if (Parse(file[index]).kind != Line::Kind::Comment)
			{
				return kNotKept;
			}
			for (std::size_t i = index + 1; i < file.size(); ++i)
			{
				const Line line = Parse(file[i]);
				if (line.kind == Line::Kind::Blank || line.kind == Line::Kind::Comment)
				{
					continue;
				}
				const SettingKey* setting =
				    line.kind == Line::Kind::Key ? FindSetting(section, line.name) : nullptr;
				return setting != nullptr && std::ranges::find(met, setting) != met.end()
				           ? "is a comment above a key given again, which the INI library would drop"
				           : kNotKept;
			}
			return "is a comment that no key or section follows, which the INI library would drop";
		}

		// The first line of the file that the library's rendering of it does not keep where it was.
		// Blank lines are its layout. A setting's key given again in its section is rendered once, where
		// it was first given, with the last value; the save sets that value anyway.
		std::optional<LineNotKept> FirstLineNotRendered(const std::vector<std::string_view>& file,
		                                                const std::vector<std::string_view>& rendering)
		{
			std::vector<Line> rendered;
			for (const std::string_view text : rendering)
			{
				if (const Line line = Parse(text); line.kind != Line::Kind::Blank)
				{
					rendered.push_back(line);
				}
			}
			std::size_t next = 0;
			std::string_view section;
			std::vector<const SettingKey*> settings; // met so far
			for (std::size_t i = 0; i < file.size(); ++i)
			{
				const Line line = Parse(file[i]);
				if (line.kind == Line::Kind::Blank)
				{
					continue;
				}
				if (line.kind == Line::Kind::Section)
				{
					section = line.name;
				}
				const SettingKey* setting =
				    line.kind == Line::Kind::Key ? FindSetting(section, line.name) : nullptr;
				if (setting != nullptr)
				{
					if (std::ranges::find(settings, setting) != settings.end())
					{
						continue;
					}
					settings.push_back(setting);
				}
				const bool kept = next < rendered.size() &&
				                  (rendered[next].Keeps(line) ||
				                   (setting != nullptr && rendered[next].kind == Line::Kind::Key &&
				                    rendered[next].name == line.name));
				if (!kept)
				{
					return LineNotKept{i, WhyNotRendered(file, i, section, settings)};
				}
				++next;
			}
			// Text of the library's own after the file's last line.
			if (next < rendered.size())
			{
				return LineNotKept{file.empty() ? 0 : file.size() - 1,
				                   "would not be kept as it is by the INI library"};
			}
			return std::nullopt;
		}

		constexpr std::string_view kLibraryCannotRead = "the INI library cannot read it";

		// The log shows the start of a line of the file: enough to find it.
		constexpr std::size_t kShownOfALine = 60;

		// What a save of `file` would lose, from the library's rendering of it as loaded, for the log;
		// nothing when the rendering keeps every line.
		std::optional<std::string> WhatTheRenderingLoses(std::string_view file, std::string_view rendering)
		{
			if (file.starts_with("\xFF\xFE") || file.starts_with("\xFE\xFF"))
			{
				return "it is UTF-16 text (Notepad's \"Unicode\"), which the INI library reads only in part";
			}
			const std::vector<std::string_view> lines = SplitLines(file);
			std::optional<LineNotKept> notKept = FirstMisreadLine(lines);
			if (!notKept)
			{
				notKept = FirstLineNotRendered(lines, SplitLines(rendering));
			}
			if (!notKept)
			{
				return std::nullopt;
			}
			const std::string_view line = lines.empty() ? std::string_view{} : lines[notKept->index];
			return "line " + std::to_string(notKept->index + 1) + " (\"" + ForLog(line, kShownOfALine) +
			       "\") " + notKept->reason;
		}

		// How a save puts the new content on the disk, so that a kill at any moment leaves the old or the
		// new content. A plain file is replaced: the new content goes to a new file beside it, which then
		// takes its name in one step. A file that a new one would not be (a hard link, a symbolic link,
		// one with attributes or an owner a new file cannot have) is written in place, so that its links,
		// permissions and owner stay; its old content is first copied beside it, and that copy, while it
		// is there, says that the last save in place did not finish, so the next load puts it back.
		//
		// The names beside the file are the plug-in's own: "visora.ini.visora-save-<process>-<n>" for a
		// new file (made only where no file of that name is: one left by a process killed while saving
		// stays as it was until the next load removes it) and "visora.ini.visora-backup" for the copy,
		// which appears only once whole.
		constexpr std::string_view kNewFileMark = ".visora-save-";
		constexpr std::string_view kCopySuffix = ".visora-backup";
		constexpr int kNewFileNamesTried = 100;

		std::string CopyPathOf(const std::string& path)
		{
			return path + std::string(kCopySuffix);
		}

		// Makes a new file of a name of our own beside `path`, holding `content`; its name, or none.
		std::optional<std::string> WriteNewFileBeside(const std::string& path, std::string_view content,
		                                              std::FILE* like)
		{
			// Saves of one process run one at a time, so each may start at 0.
			const std::string stem =
			    path + std::string(kNewFileMark) + std::to_string(platform::ProcessId()) + "-";
			for (int tried = 0; tried < kNewFileNamesTried; ++tried)
			{
				std::string name = stem + std::to_string(tried);
				if (platform::WriteNewFile(name, content, like))
				{
					return name;
				}
				if (!platform::IsRegularFile(name)) // not a name taken, but a file that could not be written
				{
					return std::nullopt;
				}
			}
			return std::nullopt;
		}

		// A path as a log line shows it: whole, escaped as every text from outside is.
		std::string PathForLog(const std::string& path)
		{
			return ForLog(path, kWholeText);
		}

		struct CloseFile
		{
			void operator()(std::FILE* file) const { std::fclose(file); }
		};
		using File = std::unique_ptr<std::FILE, CloseFile>;

		std::string SaveRefusal(const std::string& path, std::string_view why)
		{
			return "Settings not saved to \"" + PathForLog(path) + "\": " + std::string(why) + ".";
		}

		// The file as a save opens it: only a regular file, as for a load, and one that may be written;
		// without it, the log line that says why. A save never makes the file.
		// Unbuffered: after a failed write nothing is left in a buffer to be written later.
		File OpenForSave(const std::string& path, std::string& whyNot)
		{
			if (path.empty())
			{
				whyNot = "Settings not saved: the settings file's path is not known, as the game's own path "
				         "could not be had.";
				return nullptr;
			}
			switch (platform::KindOf(path))
			{
				case platform::FileKind::Regular:
					break;
				case platform::FileKind::Missing:
					whyNot = SaveRefusal(path, "there is no such file, and a save never makes one");
					return nullptr;
				case platform::FileKind::Folder:
					whyNot = SaveRefusal(path, "it is a folder, not a file");
					return nullptr;
				case platform::FileKind::Other:
					whyNot = SaveRefusal(path, "it is not a plain file");
					return nullptr;
			}
			File file(std::fopen(path.c_str(), "r+b"));
			if (file == nullptr)
			{
				whyNot = SaveRefusedLogLine(path, "it cannot be opened for writing: " +
				                                      platform::WhyNotOpened(path));
				return nullptr;
			}
			if (std::setvbuf(file.get(), nullptr, _IONBF, 0) != 0)
			{
				whyNot = SaveRefusedLogLine(path, "it cannot be opened for writing");
				return nullptr;
			}
			return file;
		}

		std::optional<std::string> ReadAll(std::FILE* file)
		{
			std::string content;
			std::array<char, 4096> chunk{};
			for (;;)
			{
				const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), file);
				content.append(chunk.data(), read);
				if (read < chunk.size())
				{
					break;
				}
			}
			if (std::ferror(file))
			{
				return std::nullopt;
			}
			return content;
		}

		// The file holds `content` and nothing after it, on the disk.
		bool WriteWhole(std::FILE* file, const std::string& content)
		{
			std::clearerr(file);
			return std::fseek(file, 0, SEEK_SET) == 0 &&
			       std::fwrite(content.data(), 1, content.size(), file) == content.size() &&
			       std::fflush(file) == 0 && platform::Truncate(file, content.size()) &&
			       platform::FlushToDisk(file);
		}

		// The new content written over the old, after a whole copy of the old one is beside it; the copy
		// goes once the new content is on the disk, or once the old one is back after a failed write.
		void SaveInPlace(std::FILE* file, const std::string& path, const std::string& old,
		                 const std::string& content)
		{
			const std::string copy = CopyPathOf(path);
			const std::optional<std::string> made = WriteNewFileBeside(path, old, nullptr);
			if (!made || !platform::MoveIntoPlace(*made, copy))
			{
				if (made)
				{
					platform::RemoveFile(*made);
				}
				SKSE_LOG(Error,
				         "Settings not saved to \"%s\": its old content could not be copied beside it first, "
				         "to \"%s\". The file was left as it was.",
				         PathForLog(path).c_str(), PathForLog(copy).c_str());
				return;
			}
			if (WriteWhole(file, content))
			{
				if (!platform::RemoveFile(copy))
				{
					SKSE_LOG(Error,
					         "Settings saved to \"%s\", but the copy of its old content \"%s\" could not be "
					         "removed: remove it, or the next start puts the old content back.",
					         PathForLog(path).c_str(), PathForLog(copy).c_str());
				}
				return;
			}
			// The copy stays unless the old content is back: the next load then puts it back.
			const bool restored = WriteWhole(file, old);
			if (restored)
			{
				platform::RemoveFile(copy);
			}
			SKSE_LOG(Error, "Settings not saved to \"%s\": writing it failed part-way, and %s.",
			         PathForLog(path).c_str(),
			         restored ? "its old content was written back" : "so did writing its old content back");
		}

		// Whether `end`, the end of a name beside the INI file, is that of a save's new file,
		// ".visora-save-<process>-<n>"; the process's id, if it fits one, goes to `process`.
		bool IsNewFileEnd(std::string_view end, std::optional<std::uint32_t>& process)
		{
			if (!end.starts_with(kNewFileMark))
			{
				return false;
			}
			end.remove_prefix(kNewFileMark.size());
			const std::size_t dash = end.find('-');
			const auto digits = [](std::string_view text) {
				return !text.empty() &&
				       std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
			};
			if (dash == std::string_view::npos || !digits(end.substr(0, dash)) ||
			    !digits(end.substr(dash + 1)))
			{
				return false;
			}
			std::uint32_t id = 0;
			const auto [stop, error] = std::from_chars(end.data(), end.data() + dash, id);
			process = error == std::errc{} ? std::optional(id) : std::nullopt;
			return true;
		}

		// A new file beside the INI file is what a save left that was stopped before it took the file's
		// place, or that failed to remove it: of no use, as the file holds its old content whole. A save
		// of another running process may be writing its own right now (a second game on this folder), so
		// those stay; an id that a later process took keeps its file until that one ends.
		void RemoveNewFilesOfUnfinishedSaves(const std::string& path)
		{
			if (path.empty())
			{
				return;
			}
			int removed = 0;
			for (const std::string& end : platform::NameEndsBeside(path))
			{
				std::optional<std::uint32_t> process;
				if (!IsNewFileEnd(end, process) ||
				    (process && *process != platform::ProcessId() && platform::IsProcessRunning(*process)))
				{
					continue;
				}
				const std::string leftover = path + end;
				if (platform::RemoveFile(leftover))
				{
					++removed;
				}
				else if (const std::string why = platform::LastError(); platform::IsRegularFile(leftover))
				{
					SKSE_LOG(Error,
					         "Could not remove \"%s\", which a save that did not finish left beside the "
					         "settings file: %s.",
					         PathForLog(leftover).c_str(), why.c_str());
				}
				else
				{
					++removed; // gone, though the system did not confirm it on the disk
				}
			}
			if (removed == 1)
			{
				SKSE_LOG(Warning,
				         "Removed a file left beside the settings file \"%s\" by a save that did not finish.",
				         PathForLog(path).c_str());
			}
			else if (removed > 1)
			{
				SKSE_LOG(
				    Warning,
				    "Removed %d files left beside the settings file \"%s\" by saves that did not finish.",
				    removed, PathForLog(path).c_str());
			}
		}

		// A copy beside the file is the old content of a save in place that did not finish: it goes back.
		void PutBackAnUnfinishedSave(const std::string& path)
		{
			const std::string copy = CopyPathOf(path);
			if (!platform::IsRegularFile(copy) || !platform::IsRegularFile(path))
			{
				return;
			}
			std::optional<std::string> old;
			if (const File saved(std::fopen(copy.c_str(), "rb")); saved != nullptr)
			{
				old = ReadAll(saved.get()); // closed again before it is removed, as Windows needs
			}
			const File file(std::fopen(path.c_str(), "r+b"));
			if (!old || file == nullptr || std::setvbuf(file.get(), nullptr, _IONBF, 0) != 0 ||
			    !WriteWhole(file.get(), *old) || !platform::RemoveFile(copy))
			{
				SKSE_LOG(Error,
				         "The settings file \"%s\" may be half written: a save did not finish, and its old "
				         "content could not be put back from \"%s\". Restore the file from that copy.",
				         PathForLog(path).c_str(), PathForLog(copy).c_str());
				return;
			}
			SKSE_LOG(
			    Warning,
			    "The settings file \"%s\" was being saved when the game stopped; its content from before "
			    "that save was put back.",
			    PathForLog(path).c_str());
		}
	} // namespace

	BoolValue ParseBoolValue(std::string_view text)
	{
		if (text.empty())
		{
			return {false, ValueFault::Empty};
		}
		switch (text[0])
		{
			case '1':
			case 't':
			case 'T':
			case 'y':
			case 'Y':
				return {true, ValueFault::None};
			case '0':
			case 'f':
			case 'F':
			case 'n':
			case 'N':
				return {false, ValueFault::None};
			case 'o':
			case 'O':
				if (text.size() > 1 && (text[1] == 'n' || text[1] == 'N'))
				{
					return {true, ValueFault::None};
				}
				if (text.size() > 1 && (text[1] == 'f' || text[1] == 'F'))
				{
					return {false, ValueFault::None};
				}
				break;
			default:
				break;
		}
		return {false, ValueFault::NotABool};
	}

	FloatValue ParseFloatValue(std::string_view text)
	{
		if (text.empty())
		{
			return {0.0f, ValueFault::Empty, 0};
		}
		if (text.size() > kLongestFloatText)
		{
			return {0.0f, ValueFault::TooLong, 0};
		}
		std::array<char, kLongestFloatText + 1> buffer{};
		std::copy(text.begin(), text.end(), buffer.begin());
		char* end = nullptr;
		const double parsed = std::strtod(buffer.data(), &end);
		const auto length = static_cast<std::size_t>(end - buffer.data());
		if (length == 0)
		{
			return {0.0f, ValueFault::NoNumber, 0};
		}
		if (length != text.size())
		{
			return {0.0f, ValueFault::TextAfterNumber, length};
		}
		// An infinite or NaN time or limit would stop the blink and eye timers for good. IEEE 754: a
		// double beyond the float range converts to an infinity, which is refused too.
		const float value = static_cast<float>(parsed);
		if (!std::isfinite(value))
		{
			return {0.0f, ValueFault::NotFinite, length};
		}
		return {value, ValueFault::None, length};
	}

	std::optional<std::string> WhatASaveWouldLose(std::string_view content)
	{
		Document document;
		std::string rendering;
		if (document.LoadData(content.data(), content.size()) != SI_OK ||
		    document.Save(rendering, true) != SI_OK)
		{
			return std::string(kLibraryCannotRead);
		}
		return WhatTheRenderingLoses(content, rendering);
	}

	std::string SaveRefusedLogLine(const std::string& path, std::string_view loss)
	{
		return SaveRefusal(path, loss) + " The file was left as it was.";
	}

	bool SaveCanOpen(const std::string& path)
	{
		std::string whyNot;
		return OpenForSave(path, whyNot) != nullptr;
	}

	std::string UnfinishedSaveCopyPath(const std::string& path)
	{
		return CopyPathOf(path);
	}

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
		{
			const std::lock_guard guard(g_saveLock);
			RemoveNewFilesOfUnfinishedSaves(path);
			PutBackAnUnfinishedSave(path);
		}
		Document document;
		if (!LoadDocument(document, path))
		{
			return;
		}
		for (const auto* setting : SettingsInOrder())
		{
			std::visit(
			    [&](auto* variable)
			    {
				    if (Read(document, setting->first, *variable))
				    {
					    NoteLimited(setting->first, variable);
				    }
			    },
			    setting->second);
		}
	}

	void Save(std::string path)
	{
		const std::lock_guard guard(g_saveLock);
		// A file that cannot be opened for writing is not read.
		std::string whyNot;
		File file = OpenForSave(path, whyNot);
		if (file == nullptr)
		{
			SKSE_LOG(Error, "%s", whyNot.c_str());
			return;
		}
		const std::optional<std::string> old = ReadAll(file.get());
		if (!old)
		{
			SKSE_LOG(Error, "%s", SaveRefusedLogLine(path, "it could not be read").c_str());
			return;
		}
		Document document;
		std::string rendering;
		if (document.LoadData(*old) != SI_OK || document.Save(rendering, true) != SI_OK)
		{
			SKSE_LOG(Error, "%s", SaveRefusedLogLine(path, kLibraryCannotRead).c_str());
			return;
		}
		if (const std::optional<std::string> loss = WhatTheRenderingLoses(*old, rendering))
		{
			SKSE_LOG(Error, "%s", SaveRefusedLogLine(path, *loss).c_str());
			return;
		}

		// In the order of the shipped file, so that the keys the file lacks follow it in their sections.
		for (const auto* setting : SettingsInOrder())
		{
			std::visit([&](const auto* variable) { Write(document, setting->first, ReadSetting(*variable)); },
			           setting->second);
		}
		std::string content;
		// With the UTF-8 signature when the loaded file began with it.
		if (document.Save(content, true) != SI_OK || content == *old)
		{
			return;
		}
		if (platform::CanBeReplaced(file.get(), path))
		{
			if (const std::optional<std::string> made = WriteNewFileBeside(path, content, file.get()))
			{
				file.reset(); // Windows renames no file that is open
				if (!platform::MoveIntoPlace(*made, path))
				{
					platform::RemoveFile(*made);
					SKSE_LOG(
					    Error,
					    "Settings not saved to \"%s\": its new content could not take its place (another "
					    "program may hold it open). The file was left as it was.",
					    PathForLog(path).c_str());
				}
				return;
			}
			// No new file beside it (a full disk, a folder it may not write): as for a file in place.
		}
		SaveInPlace(file.get(), path, *old, content);
	}
} // namespace Visora::Settings
