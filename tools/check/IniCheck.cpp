/*
 * Checks a player's visora.ini by the plug-in's reading rules and turns what it finds into
 * sentences for the player. CheckIni looks at the file on disk and hands its bytes to
 * CheckIniContent. There Reader splits the text into items, and Checker walks them in file order,
 * records the last value and all lines of every known key, then compares the values with the
 * defaults, the face limits and the matching maximum. ValuesRead takes the same path but stops
 * after the recording. Items are views into the content, and settings travel as pointers into one
 * static list, so both must outlive the check.
 */
#include "IniCheck.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <variant>

#include "Files.h"
#include "REL/Relocation.h"
#include "Settings/Ini.h"
#include "Settings/SettingsTable.h"

namespace Visora::Check
{
	namespace
	{
		using Settings::SameName;
		using Settings::SettingKey;

		// The UTF-8 byte order mark. Reader starts after it; otherwise its three bytes would
		// become part of the first item, and a leading "[Blinking]" would no longer begin with
		// '['.
		constexpr std::string_view kUtf8Signature = "\xEF\xBB\xBF";

		// A fixed set instead of std::isspace, so the result doesn't depend on the locale and
		// bytes above 0x7F are fine to pass where char is signed.
		bool IsSpace(char c)
		{
			return c == ' ' || c == '\t' || c == '\r' || c == '\n';
		}

		bool IsLineBreak(char c)
		{
			return c == '\r' || c == '\n';
		}

		std::string_view TrimEnd(std::string_view text)
		{
			while (!text.empty() && IsSpace(text.back()))
			{
				text.remove_suffix(1);
			}
			return text;
		}

		// Every setting in the order of the shipped file.
		const std::vector<SettingKey>& SettingsInOrder()
		{
			// Built once and never changed afterwards. FindSetting hands out pointers to its
			// elements, and Checker uses those addresses as map keys, so a second list or a later
			// push_back would break the lookups.
			static const std::vector<SettingKey> order = []
			{
				std::vector<SettingKey> keys;
				for (const Settings::SettingRow& row : Settings::SettingsInFileOrder())
				{
					keys.push_back(row.name);
				}
				return keys;
			}();
			return order;
		}

		const std::vector<std::string>& Sections()
		{
			static const std::vector<std::string> sections{Settings::kBlinking, Settings::kEyesMovement};
			return sections;
		}

		// The registry's name of a section or setting written in any letter case.
		const std::string* FindSection(std::string_view name)
		{
			const auto& sections = Sections();
			const auto found =
			    std::ranges::find_if(sections, [&](const auto& known) { return SameName(known, name); });
			return found == sections.end() ? nullptr : &*found;
		}

		// Returns the element's address in the static list, or null when the section has no such
		// key. The same setting therefore gives the same pointer however its name was written in
		// the file.
		const SettingKey* FindSetting(std::string_view section, std::string_view key)
		{
			const auto& order = SettingsInOrder();
			const auto found = std::ranges::find_if(
			    order, [&](const SettingKey& setting)
			    { return SameName(setting.section, section) && SameName(setting.key, key); });
			return found == order.end() ? nullptr : &*found;
		}

		// The section that holds a key of this name, when only one does.
		const std::string* SectionOfKey(std::string_view key)
		{
			const std::string* section = nullptr;
			for (const auto& setting : SettingsInOrder())
			{
				if (SameName(setting.key, key))
				{
					// A second section with the same key makes the answer ambiguous.
					// bOverrideGameSettings, for example, is a key of both [Blinking] and
					// [EyesMovement], so no section can be suggested for it.
					if (section != nullptr && *section != setting.section)
					{
						return nullptr;
					}
					section = &setting.section;
				}
			}
			return section;
		}

		// What the INI library meets in the file, in file order, with the line (1-based, counting line
		// feeds) on which each begins.
		struct Item
		{
			enum class Kind
			{
				Section,       // "[name]"
				BrokenSection, // "[" without "]" on its line
				Key,           // "key = value"
				NoEquals,      // a line that is none of these
				EmptyKey,      // "= value"
				Nul,           // a NUL byte: the library reads nothing after it
			};

			Kind kind;
			std::size_t line;
			// The three views point into the content given to Reader, not into Reader itself, so
			// items may outlive the Reader but not the content.
			std::string_view text; // the line as the player wrote it
			std::string_view name; // a section's or a key's
			std::string_view value;
		};

		// Reads the file as the INI library does: it skips space and line breaks (a lone carriage return
		// is a line break too) before each item, even inside "[" before a section's name; a comment
		// line starts with ';' or '#'; text after a section's ']' is ignored; a key's value runs to the
		// end of its line, without the space around it.
		class Reader
		{
		public:
			explicit Reader(std::string_view content) : _all(content)
			{
				if (_all.starts_with(kUtf8Signature))
				{
					_start = kUtf8Signature.size();
				}
			}

			std::vector<Item> Read()
			{
				std::vector<Item> items;
				const std::size_t nul = _all.find('\0', _start);
				// Cuts only the end: without a NUL, npos keeps the whole text. Since the front
				// stays, signature included, an offset in d is the same offset in _all, which
				// LineOf and LineText rely on.
				const std::string_view d = _all.substr(0, nul);
				std::size_t pos = _start;
				const std::size_t n = d.size();
				while (pos < n)
				{
					while (pos < n && IsSpace(d[pos]))
					{
						++pos;
					}
					if (pos >= n)
					{
						break;
					}
					// The item's first byte that is not space. The line number and quoted text are
					// taken from here even if a section's name follows on a later line.
					const std::size_t start = pos;
					if (d[pos] == ';' || d[pos] == '#')
					{
						pos = LineEnd(d, pos);
						continue;
					}
					if (d[pos] == '[')
					{
						++pos;
						while (pos < n && IsSpace(d[pos]))
						{
							++pos;
						}
						const std::size_t nameStart = pos;
						// The name and its ']' must share a line, although the '[' may stand on an
						// earlier one: "[\nBlinking]" is a section, "[Blinking\n]" is not.
						while (pos < n && d[pos] != ']' && !IsLineBreak(d[pos]))
						{
							++pos;
						}
						if (pos >= n || d[pos] != ']')
						{
							// The position is already at the line break or the end of the text, so
							// the rest of the broken header is used up and not read again as a
							// key.
							items.push_back(
							    {Item::Kind::BrokenSection, LineOf(start), LineText(start), {}, {}});
							continue;
						}
						const std::string_view name = TrimEnd(d.substr(nameStart, pos - nameStart));
						// Skips whatever follows the ']', so in "[Blinking] x = 1" the x never
						// becomes a key.
						pos = LineEnd(d, pos);
						items.push_back({Item::Kind::Section, LineOf(start), LineText(start), name, {}});
						continue;
					}
					while (pos < n && d[pos] != '=' && !IsLineBreak(d[pos]))
					{
						++pos;
					}
					if (pos >= n || d[pos] != '=')
					{
						items.push_back({Item::Kind::NoEquals, LineOf(start), LineText(start), {}, {}});
						continue;
					}
					// No byte lies between the item's start and the '=', so the key is empty.
					// Space before the '=' was skipped above, so "  = 5" comes here too.
					if (pos == start)
					{
						pos = LineEnd(d, pos);
						items.push_back({Item::Kind::EmptyKey, LineOf(start), LineText(start), {}, {}});
						continue;
					}
					const std::string_view key = TrimEnd(d.substr(start, pos - start));
					++pos;
					// Skips blanks but not line breaks. With IsSpace here, "a =\nb = 1" would give
					// a the value "b = 1" instead of an empty one.
					while (pos < n && (d[pos] == ' ' || d[pos] == '\t'))
					{
						++pos;
					}
					const std::size_t valueStart = pos;
					pos = LineEnd(d, pos);
					const std::string_view value = TrimEnd(d.substr(valueStart, pos - valueStart));
					items.push_back({Item::Kind::Key, LineOf(start), LineText(start), key, value});
				}
				if (nul != std::string_view::npos)
				{
					// Added after the loop so that it stays the last item, with the line of the
					// first NUL byte. It has no text to quote.
					items.push_back({Item::Kind::Nul, LineOf(nul), {}, {}, {}});
				}
				return items;
			}

		private:
			static std::size_t LineEnd(std::string_view d, std::size_t pos)
			{
				while (pos < d.size() && !IsLineBreak(d[pos]))
				{
					++pos;
				}
				return pos;
			}

			// One more than the line feeds before the offset, so the first line is 1. A lone
			// carriage return ends an item but doesn't raise the number, so items on both sides of
			// it share a line number.
			std::size_t LineOf(std::size_t pos) const
			{
				return 1 + static_cast<std::size_t>(std::count(
				               _all.begin(), _all.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
			}

			// The line around `pos` as lines are counted, without its line end and the space at its ends.
			std::string_view LineText(std::size_t pos) const
			{
				const std::size_t before = _all.rfind('\n', pos);
				const std::size_t begin =
				    before == std::string_view::npos ? _start : std::max(before + 1, _start);
				// A NUL also ends the quoted line. Either search may give npos, the largest value,
				// so the minimum picks the nearer end, and the size caps it when neither is found.
				const std::size_t end = std::min(_all.find('\n', pos), _all.find('\0', begin));
				std::string_view line = TrimEnd(_all.substr(begin, std::min(end, _all.size()) - begin));
				while (!line.empty() && IsSpace(line.front()))
				{
					line.remove_prefix(1);
				}
				return line;
			}

			std::string_view _all;
			std::size_t _start = 0;
		};

		// A line of the file as a finding quotes it: control bytes as \xNN, cut after 60 bytes.
		std::string Quoted(std::string_view text)
		{
			constexpr std::size_t kShown = 60;
			std::string shown = "\"";
			for (std::size_t i = 0; i < text.size(); ++i)
			{
				// Tested before the byte is added: a text of exactly 60 bytes is shown whole, and
				// one of 61 gets the dots after its 60th.
				if (i == kShown)
				{
					shown += "...";
					break;
				}
				const auto byte = static_cast<unsigned char>(text[i]);
				if (byte < 0x20 || byte == 0x7F)
				{
					// Room for the backslash, the x, two hex digits and the terminating NUL. A
					// tab, for example, becomes \x09.
					char escaped[5];
					std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
					shown += escaped;
				}
				else
				{
					shown += text[i];
				}
			}
			return shown + "\"";
		}

		// Uses %g, which rounds to six significant digits, so a float set to 0.1 is shown as 0.1
		// and not with the extra digits of its double value.
		std::string Number(float value)
		{
			char text[32];
			std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
			return text;
		}

		std::string Lines(const std::vector<std::size_t>& lines)
		{
			std::string text = lines.size() == 1 ? "line " : "lines ";
			for (std::size_t i = 0; i < lines.size(); ++i)
			{
				if (i > 0)
				{
					text += i + 1 == lines.size() ? " and " : ", ";
				}
				text += std::to_string(lines[i]);
			}
			return text;
		}

		// The reference leads to a pointer to the setting's variable, bool or float. The pointer's
		// type is also how the checker tells the two kinds of setting apart.
		const Settings::SettingRef& RefOf(const SettingKey& setting)
		{
			return Settings::Registry().at(setting);
		}

		// The checker never loads the file into the settings, so every variable holds its default.
		std::string DefaultText(const SettingKey& setting)
		{
			const auto& ref = RefOf(setting);
			if (const auto* flag = std::get_if<bool*>(&ref))
			{
				return **flag ? "true" : "false";
			}
			return Number(*std::get<float*>(ref));
		}

		// Why a value gives its setting nothing, in a player's words; none when it is read.
		std::optional<std::string> WhyValueUnread(const SettingKey& setting, std::string_view value)
		{
			// The text returned continues a sentence that starts with the setting's key, as in
			// "fBlinkDownTime has no value", and CheckValues adds the default after it.
			if (std::holds_alternative<bool*>(RefOf(setting)))
			{
				switch (Settings::ParseBoolValue(value).fault)
				{
					case Settings::ValueFault::None:
						return std::nullopt;
					case Settings::ValueFault::Empty:
						return "has no value";
					default:
						return Quoted(value) + " is not a yes or no (true/false, 1/0, yes/no, on/off)";
				}
			}
			const Settings::FloatValue read = Settings::ParseFloatValue(value);
			switch (read.fault)
			{
				case Settings::ValueFault::None:
					return std::nullopt;
				case Settings::ValueFault::Empty:
					return "has no value";
				case Settings::ValueFault::TooLong:
					return "has a value of " + std::to_string(value.size()) + " characters, more than the " +
					       std::to_string(Settings::kLongestFloatText) + " that are read";
				case Settings::ValueFault::TextAfterNumber:
				{
					// What is left after the number picks the hint. For "0,5" with a number one
					// character long it is ",5", which brings the remark on the decimal point; for
					// "0.5 ; slow" it is " ; slow", which brings the one on comments.
					const std::string_view rest = value.substr(read.numberLength);
					std::string why = Quoted(value) + " has " + Quoted(rest) + " after its number";
					if (rest.front() == ',')
					{
						why += " (the decimal separator is a point: 0.5)";
					}
					else if (const auto text = rest.find_first_not_of(" \t");
					         text != std::string_view::npos && (rest[text] == ';' || rest[text] == '#'))
					{
						why += " (a comment must stand on a line of its own)";
					}
					return why;
				}
				case Settings::ValueFault::NotFinite:
					return Quoted(value) + " is not a finite number a float can hold";
				default:
					return Quoted(value) + " is not a number";
			}
		}

		// The maximum that goes with a minimum: the same key with "Max" for its first "Min".
		const SettingKey* MaximumOf(const SettingKey& setting)
		{
			const std::size_t min = setting.key.find("Min");
			if (min == std::string::npos)
			{
				return nullptr;
			}
			// Only the name is built here, fEyePitchMaxOffsetEmotionSad from
			// fEyePitchMinOffsetEmotionSad for example. FindSetting then returns null if the
			// section has no such key, and the pair goes unchecked.
			std::string key = setting.key;
			key.replace(min, 3, "Max");
			return FindSetting(setting.section, key);
		}

		// Holds the state of one check. Create a new one for each content, since the recorded
		// values and findings are never cleared, and Sorted moves the texts out.
		class Checker
		{
		public:
			explicit Checker(const std::string& shownName) : _shown(shownName) {}

			std::vector<std::string> Check(std::string_view content, const std::string& pathInLog)
			{
				const bool utf16 = content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF");
				if (utf16)
				{
					Add(0,
					    _shown +
					        " is UTF-16 text (Notepad's \"Unicode\"): the plug-in reads none of its settings "
					        "and uses every default; save it as ANSI or UTF-8");
				}
				else
				{
					ReadItems(Reader(content).Read());
					// Must come after ReadItems, which fills the values and line lists; without
					// them every setting would be reported as missing.
					CheckValues();
				}
				// The plug-in's own decision and log line, so that the two say the same.
				if (const auto loss = Settings::WhatASaveWouldLose(content))
				{
					Add(kAfterLines, _shown +
					                     ": a script's SaveSettings will leave this file as it is, so that "
					                     "nothing in it is lost (fix what the log line names, or put back "
					                     "the shipped visora.ini), and the plug-in's log will say: " +
					                     Settings::SaveRefusedLogLine(pathInLog, *loss));
				}
				return Sorted();
			}

			const std::vector<ValueRead>& Values() const { return _values; }

			// Walks the items in file order and remembers which kind of header came last, since
			// that decides what a key below it means. Only keys under a known section are
			// recorded; the others can at most become findings.
			void ReadItems(const std::vector<Item>& items)
			{
				// Where the keys below belong: before any section, under a section the plug-in knows or
				// not, or under a section header without ']'.
				enum class Place
				{
					BeforeAnySection,
					Known,
					Unknown,
					BrokenHeader
				};
				Place place = Place::BeforeAnySection;
				const std::string* section = nullptr;
				std::string_view unknownName;
				std::size_t brokenLine = 0;
				for (const Item& item : items)
				{
					switch (item.kind)
					{
						case Item::Kind::Section:
							// Null for an unknown section. The place is set from the same result,
							// so the section pointer is dereferenced only in the Known case, where
							// it is not null.
							section = FindSection(item.name);
							place = section ? Place::Known : Place::Unknown;
							unknownName = item.name;
							if (!section)
							{
								Add(item.line,
								    At(item.line) + "section [" + std::string(item.name) +
								        "] is none of the plug-in's ([Blinking], [EyesMovement]), so "
								        "the plug-in ignores every key in it");
							}
							break;
						case Item::Kind::BrokenSection:
							place = Place::BrokenHeader;
							brokenLine = item.line;
							Add(item.line, At(item.line) + Quoted(item.text) +
							                   " opens a section without closing it with ']', so the plug-in "
							                   "ignores every key below it up to the next section");
							break;
						case Item::Kind::NoEquals:
							Add(item.line,
							    At(item.line) + Quoted(item.text) +
							        " is no \"key = value\" line (it has no '='), so the plug-in ignores it");
							break;
						case Item::Kind::EmptyKey:
							Add(item.line, At(item.line) + Quoted(item.text) +
							                   " has no key before its '=', so the plug-in ignores it");
							break;
						case Item::Kind::Nul:
							Add(item.line, At(item.line) +
							                   "the file holds a NUL byte here, so the plug-in reads nothing "
							                   "from here to the end of the file");
							break;
						case Item::Kind::Key:
							switch (place)
							{
								case Place::BeforeAnySection:
									Add(item.line,
									    At(item.line) + Quoted(item.text) +
									        " stands before any section header, so the plug-in ignores it" +
									        BelongsUnder(item.name));
									break;
								case Place::BrokenHeader:
									Add(item.line, At(item.line) + std::string(item.name) +
									                   " is below the unclosed section header of line " +
									                   std::to_string(brokenLine) +
									                   ", so the plug-in ignores it");
									break;
								case Place::Unknown:
									// The section itself has been reported with all its keys, so a
									// key gets its own line only when exactly one known section
									// could be meant.
									if (const std::string* home = SectionOfKey(item.name))
									{
										Add(item.line, At(item.line) + std::string(item.name) +
										                   " is under [" + std::string(unknownName) +
										                   "], not [" + *home +
										                   "], so the plug-in ignores it");
									}
									break;
								case Place::Known:
									Key(*section, item);
									break;
							}
							break;
					}
				}
			}

		private:
			// The largest line number, so that findings about the whole file sort after those
			// about a line.
			static constexpr std::size_t kAfterLines = static_cast<std::size_t>(-1);

			std::string At(std::size_t line) const { return _shown + " line " + std::to_string(line) + ": "; }

			void Add(std::size_t line, std::string text) { _found.push_back({line, std::move(text)}); }

			std::vector<std::string> Sorted()
			{
				// Stable, so that findings with the same line stay in the order in which they were
				// added. This keeps the missing settings in the order of the shipped file.
				std::ranges::stable_sort(_found, {}, &std::pair<std::size_t, std::string>::first);
				std::vector<std::string> lines;
				for (auto& [line, text] : _found)
				{
					lines.push_back(std::move(text));
				}
				return lines;
			}

			static std::string BelongsUnder(std::string_view key)
			{
				const std::string* home = SectionOfKey(key);
				return home ? " (" + std::string(key) + " belongs under [" + *home + "])" : "";
			}

			void Key(const std::string& section, const Item& item)
			{
				const SettingKey* setting = FindSetting(section, item.name);
				if (!setting)
				{
					const std::string* home = SectionOfKey(item.name);
					Add(item.line, At(item.line) + std::string(item.name) +
					                   (home ? " belongs under [" + *home + "], not [" + section + "]"
					                         : " is no setting of [" + section + "]") +
					                   ", so the plug-in ignores it");
					return;
				}
				_lines[setting].push_back(item.line);
				const auto known = std::ranges::find(_values, *setting, &ValueRead::setting);
				if (known != _values.end())
				{
					known->text = item.value;
					known->line = item.line;
				}
				else
				{
					_values.push_back({*setting, std::string(item.value), item.line});
				}
			}

			// The value that the plug-in gives each setting, read or its default, and the line it comes
			// from (0 for a default).
			struct Effective
			{
				std::optional<float> number;
				std::size_t line = 0;
			};

			void CheckValues()
			{
				// Gets an entry for every setting, bools included, which is what lets
				// ReportNonsense use at() for both ends of a range.
				std::map<const SettingKey*, Effective> effective;
				for (const auto& setting : SettingsInOrder())
				{
					const auto& ref = RefOf(setting);
					Effective value;
					if (const auto* number = std::get_if<float*>(&ref))
					{
						value.number = **number;
					}
					const auto read = std::ranges::find(_values, setting, &ValueRead::setting);
					if (read != _values.end())
					{
						const auto& lines = _lines[&setting];
						if (lines.size() > 1)
						{
							// Filed under the first of the lines, while a fault in the value is
							// filed under the last, the one in use.
							Add(lines.front(), _shown + " " + Lines(lines) + ": " + setting.key +
							                       " is given " + std::to_string(lines.size()) +
							                       " times in [" + setting.section +
							                       "]; the plug-in uses only the last one");
						}
						if (const auto why = WhyValueUnread(setting, read->text))
						{
							Add(read->line, At(read->line) + setting.key + " " + *why +
							                    ", so the plug-in keeps its default " + DefaultText(setting));
						}
						else if (value.number)
						{
							value.number = Settings::ParseFloatValue(read->text).value;
							value.line = read->line;
						}
					}
					effective[&setting] = value;
				}
				ReportMissing();
				ReportNonsense(effective);
			}

			void ReportMissing()
			{
				for (const auto& section : Sections())
				{
					std::vector<const SettingKey*> missing;
					std::size_t count = 0;
					for (const auto& setting : SettingsInOrder())
					{
						if (setting.section != section)
						{
							continue;
						}
						++count;
						// Looks only at whether the key was given. One with an unreadable value
						// isn't missing, as CheckValues has already reported it.
						if (std::ranges::find(_values, setting, &ValueRead::setting) == _values.end())
						{
							missing.push_back(&setting);
						}
					}
					// One line for the whole section in place of one for each of its settings.
					if (missing.size() == count)
					{
						Add(kAfterLines, _shown + ": no setting of [" + section +
						                     "] is given, so the plug-in uses the defaults of all " +
						                     std::to_string(count));
						continue;
					}
					for (const SettingKey* setting : missing)
					{
						Add(kAfterLines, _shown + ": " + setting->key + " is missing from [" + section +
						                     "], so the plug-in uses its default " + DefaultText(*setting));
					}
				}
			}

			std::string Where(const Effective& value) const
			{
				return value.line == 0 ? _shown + ": " : At(value.line);
			}

			void ReportNonsense(const std::map<const SettingKey*, Effective>& effective)
			{
				for (const auto& [setting, value] : effective)
				{
					if (!value.number || value.line == 0)
					{
						continue;
					}
					// The plug-in's own limits and its load warning, so that the two say the same.
					const Settings::FaceLimits& limits =
					    *Settings::FaceLimitsOfVariable(std::get<float*>(RefOf(*setting)));
					// Every float setting needs face limits, as the pointer to them is
					// dereferenced above without a test.
					if (!Settings::WithinLimits(*value.number, limits))
					{
						Add(value.line, At(value.line) + setting->key + " is " + Number(*value.number) +
						                    ", outside its face limits of " + Number(limits.min) + " to " +
						                    Number(limits.max) + "; the faces use " +
						                    Number(Settings::Limited(*value.number, limits)) +
						                    " in its place");
					}
				}
				for (const auto& setting : SettingsInOrder())
				{
					const SettingKey* max = MaximumOf(setting);
					if (!max)
					{
						continue;
					}
					const Effective& low = effective.at(&setting);
					const Effective& high = effective.at(max);
					if (!low.number || !high.number || *low.number <= *high.number ||
					    (low.line == 0 && high.line == 0))
					{
						continue;
					}
					std::vector<std::size_t> lines;
					for (const std::size_t line : {low.line, high.line})
					{
						if (line != 0)
						{
							lines.push_back(line);
						}
					}
					// The maximum may stand above the minimum in the file, and both the wording
					// and the sort position need the smaller line first.
					std::ranges::sort(lines);
					Add(lines.front(),
					    _shown + " " + Lines(lines) + ": " + setting.key + " (" + Number(*low.number) +
					        ") is above " + max->key + " (" + Number(*high.number) +
					        "); the plug-in uses both as they are, so the range is upside down");
				}
			}

			std::string _shown;
			std::vector<std::pair<std::size_t, std::string>> _found;
			std::vector<ValueRead> _values;
			std::map<const SettingKey*, std::vector<std::size_t>> _lines;
		};
	} // namespace

	std::filesystem::path IniPath(const std::filesystem::path& gameFolder)
	{
		// The plug-in's own relative path, whose separator is a backslash.
		std::filesystem::path path = gameFolder;
		std::string_view rest = Settings::kIniBelowGameFolder;
		while (!rest.empty())
		{
			const std::size_t separator = rest.find('\\');
			// Adds one part at a time, because outside Windows a backslash is an ordinary
			// character of a file name. "a\b.ini" adds "a", then "b.ini"; the last part has no
			// separator, so all that remains is removed and the loop ends.
			path /= std::string(rest.substr(0, separator));
			rest.remove_prefix(separator == std::string_view::npos ? rest.size() : separator + 1);
		}
		return path;
	}

	std::string PathInLog(const std::filesystem::path& gameFolder)
	{
		// The plug-in's own path, beside the executable's full path as the system gives it, whose
		// separator is a backslash.
		std::string executable =
		    std::filesystem::absolute(gameFolder / REL::kHostModuleName).lexically_normal().string();
		std::ranges::replace(executable, '/', '\\');
		return Settings::IniPathBesideExecutable(executable, Settings::kExecutablePathBufferSize);
	}

	std::vector<std::string> CheckIniContent(std::string_view content, const std::string& shownName,
	                                         const std::string& pathInLog)
	{
		return Checker(shownName).Check(content, pathInLog);
	}

	// Reports nothing, so the shown name can be empty. The texts come back as written, whether or
	// not they can be read as a value, in the order in which the settings first appear.
	std::vector<ValueRead> ValuesRead(std::string_view content)
	{
		Checker checker("");
		checker.ReadItems(Reader(content).Read());
		return checker.Values();
	}

	Findings CheckIni(const std::filesystem::path& gameFolder)
	{
		const std::string shown(Settings::kIniBelowGameFolder);
		const std::filesystem::path path = IniPath(gameFolder);
		Findings findings;
		std::error_code error;
		const auto status = std::filesystem::status(path, error);
		if (!std::filesystem::exists(status))
		{
			findings.problems.push_back(
			    shown + " is missing, so the plug-in uses the default of every setting, and a "
			            "script's SaveSettings writes nothing; copy visora.ini from the mod "
			            "into that folder");
			return findings;
		}
		if (!std::filesystem::is_regular_file(status))
		{
			findings.problems.push_back(shown +
			                            " is not a file (a folder of that name?), so the plug-in uses the "
			                            "default of every setting");
			return findings;
		}
		const std::optional<std::string> content = ReadWholeFile(path);
		// Tests for a failed read, not for emptiness: an empty file is checked like any other and
		// yields the findings about settings that are not given.
		if (!content)
		{
			findings.unreadable = shown + " cannot be read, so it could not be checked";
			return findings;
		}
		// Assigns the whole list, so it has to come before the findings added below, which would
		// otherwise be lost.
		findings.problems = CheckIniContent(*content, "visora.ini", PathInLog(gameFolder));
		if (!Settings::SaveCanOpen(path.string()))
		{
			findings.problems.push_back(
			    "visora.ini cannot be opened for writing (is it read-only?), so a script's SaveSettings "
			    "writes nothing, and the plug-in's log says why; clear the file's read-only attribute, or "
			    "close the program that holds it");
		}
		const std::string copy = Settings::UnfinishedSaveCopyPath(path.string());
		// The overload with an error code gives false instead of throwing, so a failed lookup adds
		// no finding.
		if (std::filesystem::exists(copy, error))
		{
			const std::string name = std::filesystem::path(copy).filename().string();
			findings.problems.push_back(
			    name +
			    " lies beside visora.ini: a save did not finish, so at the next start the plug-in "
			    "puts that copy's content back into visora.ini, and changes made to it since are "
			    "lost; if visora.ini is as you want it, delete " +
			    name);
		}
		return findings;
	}
} // namespace Visora::Check
