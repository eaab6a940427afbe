// The plug-in reader: strict, so that a cut, garbled or foreign file is refused at the byte where it
// stops making sense rather than read as a quest that is not there.

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "Esp.h"
#include "EspFormat.h"

namespace esp
{
	// Turns the bytes of a plug-in file into a Plugin in one forward pass, and throws a ReadError
	// with the offset at the first thing it does not accept. Reader holds the position and the
	// current limit; PluginReader sits on it and knows the order of records and subrecords. Read
	// takes the TES4 header first, since the masters and the light flag found there decide which
	// quest form ids are accepted, then the group of quests. Within a quest the scripts come
	// before the aliases they belong to, so they are kept aside and joined at the end. The
	// header's count and next object id can be checked only once the quests are read.
	ReadError::ReadError(std::size_t offset, const std::string& problem)
	    : std::runtime_error("at byte offset " + std::to_string(offset) + ": " + problem), offset_(offset)
	{
	}

	namespace
	{
		std::string Hex(std::uint32_t value)
		{
			// Eleven characters hold "0x", eight hexadecimal digits and the terminating NUL, which
			// is the longest text a 32-bit value gives here.
			char text[11];
			std::snprintf(text, sizeof text, "0x%08X", value);
			return text;
		}

		class Reader
		{
		public:
			explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

			std::size_t offset() const { return offset_; }
			// What is left is measured to the current limit, not to the end of the file, so the
			// same reading methods are bounded by the subrecord, record or group they run in.
			std::size_t left() const { return end_ - offset_; }

			[[noreturn]] void Fail(std::size_t at, const std::string& problem) const
			{
				throw ReadError(at, problem);
			}

			// Reads an unsigned number of up to eight bytes, lowest byte first whatever the host's
			// byte order: the bytes 34 12 at width 2 give 0x1234. The bounds check comes before
			// the first byte is touched, and a failure names the offset where the field starts.
			std::uint64_t Little(std::size_t width, const std::string& what)
			{
				if (width > left())
				{
					Fail(offset_, within_ + " ends inside " + what + " (" + std::to_string(width) +
					                  " bytes needed, " + std::to_string(left()) + " left)");
				}
				std::uint64_t value = 0;
				for (std::size_t i = 0; i < width; ++i)
				{
					value |= static_cast<std::uint64_t>(bytes_[offset_ + i]) << (8 * i);
				}
				offset_ += width;
				return value;
			}
			std::uint8_t U8(const std::string& what) { return static_cast<std::uint8_t>(Little(1, what)); }
			std::uint16_t U16(const std::string& what) { return static_cast<std::uint16_t>(Little(2, what)); }
			std::uint32_t U32(const std::string& what) { return static_cast<std::uint32_t>(Little(4, what)); }
			// The four bytes are taken as the float's bit pattern, not converted as a number, so a
			// float comes back exactly as it was written.
			float F32(const std::string& what) { return std::bit_cast<float>(U32(what)); }

			std::string Text(std::size_t length, const std::string& what)
			{
				const auto at = offset_;
				Little(0, what);
				// The length is compared with what is left instead of being added to the offset,
				// so a huge length cannot wrap round and pass.
				if (length > left())
				{
					Fail(at, within_ + " ends inside " + what + " (" + std::to_string(length) +
					             " bytes needed, " + std::to_string(left()) + " left)");
				}
				std::string text(reinterpret_cast<const char*>(bytes_.data() + offset_), length);
				offset_ += length;
				return text;
			}
			std::string Type(const std::string& what) { return Text(4, what); }

			// The next `length` bytes, which stay unread; fewer where fewer are left.
			std::string Peek(std::size_t length) const
			{
				// Near a limit the result is shorter than asked for instead of a failure, so
				// comparing it with a four-letter type is simply false at the end of a record.
				return {reinterpret_cast<const char*>(bytes_.data() + offset_), std::min(length, left())};
			}

			std::string WString(const std::string& what)
			{
				// The u16 in front counts the characters alone; no terminator is stored, and a
				// length of 0 gives an empty string.
				const std::size_t length = U16(what + "'s length");
				return Text(length, what);
			}

			// Reading stops `size` bytes from here until EndLimit, which requires every one read.
			struct Limit
			{
				// These two hold the enclosing limit while an inner one is in force. The caller
				// keeps them and gives them back to EndLimit, so limits nest like brackets without
				// a stack in the reader.
				std::size_t end;
				std::string within;
			};
			Limit BeginLimit(std::size_t at, std::size_t size, const std::string& what)
			{
				// As a size can never exceed what is left in the enclosing limit, an inner end
				// never lies beyond an outer one. The failure is reported at `at`, which the
				// caller passes because the reader has already moved past the size field.
				if (size > left())
				{
					Fail(at, what + " says " + std::to_string(size) + " bytes, " + std::to_string(left()) +
					             " are left in " + within_);
				}
				Limit outer{end_, within_};
				end_ = offset_ + size;
				within_ = what;
				return outer;
			}
			void EndLimit(const Limit& outer)
			{
				// Bytes left over are refused, so the code between BeginLimit and EndLimit must
				// read the data to its last byte, even the fields whose value it ignores.
				if (left() != 0)
				{
					Fail(offset_, within_ + " has " + std::to_string(left()) +
					                  (left() == 1 ? " byte" : " bytes") + " after its last field");
				}
				end_ = outer.end;
				within_ = outer.within;
			}

		private:
			std::span<const std::uint8_t> bytes_;
			std::size_t offset_ = 0;
			// This initializer uses bytes_, so bytes_ has to stay declared before it: members are
			// initialized in the order of their declaration.
			std::size_t end_ = bytes_.size();
			std::string within_ = "the file";
		};

		class PluginReader
		{
		public:
			explicit PluginReader(std::span<const std::uint8_t> bytes) : in_(bytes) {}

			Plugin Read()
			{
				Plugin plugin;
				const auto header = ReadTes4(plugin);
				std::uint32_t recordsAndGroups = 0;
				if (in_.left() != 0)
				{
					// The 1 counts the group itself: a group of three quests gives 4, and a file
					// that ends after TES4 gives 0.
					recordsAndGroups = 1 + ReadQuestGroup(plugin);
				}
				// The group's own limit has been lifted by now, so what is left here lies after
				// the group, such as a second group.
				if (in_.left() != 0)
				{
					in_.Fail(in_.offset(), std::to_string(in_.left()) +
					                           (in_.left() == 1 ? " byte follows" : " bytes follow") +
					                           " the group of quests");
				}
				if (recordsAndGroups != header.count)
				{
					in_.Fail(header.countAt, "HEDR counts " + std::to_string(header.count) +
					                             " records and groups after TES4, the file has " +
					                             std::to_string(recordsAndGroups));
				}
				for (const Quest& quest : plugin.quests)
				{
					// Only the low 24 bits are compared, as the top byte is the file index. A
					// quest 0x01000800 needs a next object id of at least 0x801; 0x800 itself is
					// refused.
					if ((quest.formId & 0x00FFFFFF) >= header.nextObjectId)
					{
						// The next object id directly follows the four bytes of the count, hence
						// the offset 4 further on.
						in_.Fail(header.countAt + 4, "HEDR's next object id " + Hex(header.nextObjectId) +
						                                 " is not above the quest " + Hex(quest.formId));
					}
				}
				return plugin;
			}

		private:
			struct RecordHeader
			{
				std::size_t at;
				std::string type;
				std::uint32_t size;
				std::uint32_t flags;
				std::uint32_t formId;
			};

			// Reads the 24 bytes before a record's data and leaves the position at the data. The
			// fields lie at fixed distances from `at`: size at 4, flags at 8, form id at 12;
			// callers add these to report a bad field. The size is only stored here and is checked
			// when the caller begins a limit with it. Both version control fields are read past,
			// whatever they hold.
			RecordHeader ReadRecordHeader(const std::string& expected)
			{
				RecordHeader record;
				record.at = in_.offset();
				record.type = in_.Type("a record's type");
				if (record.type != expected)
				{
					in_.Fail(record.at,
					         "a record of type \"" + record.type + "\" where " + expected + " belongs");
				}
				record.size = in_.U32("the " + expected + " record's size");
				record.flags = in_.U32("the " + expected + " record's flags");
				record.formId = in_.U32("the " + expected + " record's form id");
				in_.U32("the " + expected + " record's version control");
				// The offset is taken before the read, so that the message points at the version
				// field and not behind it.
				const auto versionAt = in_.offset();
				if (const auto version = in_.U16("the " + expected + " record's form version");
				    version != format::kFormVersion)
				{
					in_.Fail(versionAt, "the " + expected + " record's form version is " +
					                        std::to_string(version) + ", Skyrim Special Edition's is 44");
				}
				in_.U16("the " + expected + " record's version control");
				return record;
			}

			// A subrecord of the type given: its data is read by `data` within its size.
			template <class Data>
			void Subrecord(const std::string& record, const std::string& type, Data data)
			{
				const auto at = in_.offset();
				const auto found = in_.Type("a subrecord's type");
				if (found != type)
				{
					in_.Fail(at, "the " + record + " record has a subrecord \"" + found + "\" where " + type +
					                 " belongs");
				}
				// The size field has 16 bits, so a subrecord's data is at most 65535 bytes.
				const std::size_t size = in_.U16(type + "'s size");
				const auto outer = in_.BeginLimit(at, size, "the subrecord " + type);
				// The callback has to consume exactly `size` bytes. An empty callback, as for NEXT
				// and ALED, therefore demands a size of 0.
				data();
				in_.EndLimit(outer);
			}

			bool NextSubrecordIs(const std::string& type) const { return in_.Peek(4) == type; }

			// Takes all that is left in the current limit, so it has to be the only read in its
			// subrecord. The data "ab" with one NUL gives "ab", a lone NUL gives an empty text,
			// and "ab" with two NULs is refused because the first stands at 2 and not at the last
			// position, 3.
			std::string ZString(const std::string& what)
			{
				const auto at = in_.offset();
				const auto text = in_.Text(in_.left(), what);
				// The test for empty must stay first, since back() on an empty string is
				// undefined.
				if (text.empty() || text.back() != '\0' || text.find('\0') != text.size() - 1)
				{
					in_.Fail(at, what + " is no text ending in one NUL byte");
				}
				return text.substr(0, text.size() - 1);
			}

			// Callers store the offset in a statement of its own before the call. Written as
			// offset() in the same argument list, it could be evaluated after the read, since C++
			// leaves the order of arguments open.
			void Expect(std::uint64_t found, std::uint64_t wanted, std::size_t at, const std::string& what)
			{
				if (found != wanted)
				{
					in_.Fail(at,
					         what + " is " + std::to_string(found) + ", expected " + std::to_string(wanted));
				}
			}

			// What Read needs from the header after the quests are read: the two numbers to check,
			// and where the count stands for the message.
			struct Tes4
			{
				std::uint32_t count = 0;
				std::size_t countAt = 0;
				std::uint32_t nextObjectId = 0;
			};

			Tes4 ReadTes4(Plugin& plugin)
			{
				const auto record = ReadRecordHeader("TES4");
				// Masking out the light flag leaves the bits that are not understood; a single one
				// of them refuses the file.
				if ((record.flags & ~format::kLightFlag) != 0)
				{
					in_.Fail(record.at + 8, "TES4's flags are " + Hex(record.flags) +
					                            "; only the light flag 0x00000200 is read");
				}
				plugin.light = record.flags == format::kLightFlag;
				Expect(record.formId, 0, record.at + 12, "TES4's form id");
				// The limit starts at the data, while a size that does not fit is reported at the
				// size field, 4 bytes into the record.
				const auto outer = in_.BeginLimit(record.at + 4, record.size, "the TES4 record");
				Tes4 header;
				Subrecord("TES4", "HEDR",
				          [&]
				          {
					          const auto at = in_.offset();
					          if (const auto version = in_.F32("HEDR's version");
					              version != format::kHeaderVersion)
					          {
						          in_.Fail(at, "the header version is " + std::to_string(version) +
						                           ", the one read is 1.70");
					          }
					          header.countAt = in_.offset();
					          header.count = in_.U32("HEDR's count of records");
					          header.nextObjectId = in_.U32("HEDR's next object id");
				          });
				Subrecord("TES4", "CNAM", [&] { plugin.author = ZString("the author"); });
				// A MAST is always followed by its DATA. The number of masters gathered here is
				// the file index that the quests' own form ids must carry.
				while (NextSubrecordIs("MAST"))
				{
					Subrecord("TES4", "MAST", [&] { plugin.masters.push_back(ZString("a master's name")); });
					// The eight bytes are read to satisfy the subrecord's limit, and their value
					// is dropped.
					Subrecord("TES4", "DATA", [&] { in_.Little(8, "a master's data"); });
				}
				Subrecord("TES4", "INTV",
				          [&]
				          {
					          const auto at = in_.offset();
					          Expect(in_.U32("INTV"), 1, at, "INTV");
				          });
				in_.EndLimit(outer);
				return header;
			}

			// The group of quests; returns the records in it.
			std::uint32_t ReadQuestGroup(Plugin& plugin)
			{
				const auto at = in_.offset();
				if (const auto type = in_.Type("a group's type"); type != "GRUP")
				{
					in_.Fail(at, "\"" + type + "\" where the group of quests belongs");
				}
				const std::size_t size = in_.U32("the group's size");
				// This check must precede the subtraction below: the size is unsigned, so a value
				// under 24 would wrap to an enormous one.
				if (size < format::kRecordHeaderSize)
				{
					in_.Fail(at + 4,
					         "the group's size " + std::to_string(size) + " is less than its header's 24");
				}
				if (const auto label = in_.Type("the group's label"); label != "QUST")
				{
					in_.Fail(at + 8, "a group of \"" + label + "\" records; only quests are read");
				}
				Expect(in_.U32("the group's type"), 0, at + 12, "the group's type");
				in_.U16("the group's time stamp");
				in_.U16("the group's version control");
				in_.U32("the group's last field");
				// Unlike a record's size, a group's size includes its own 24-byte header, which
				// has been read by now. A size of 124 leaves 100 bytes of quests.
				const auto outer =
				    in_.BeginLimit(at + 4, size - format::kRecordHeaderSize, "the group of quests");
				std::uint32_t records = 0;
				while (in_.left() != 0)
				{
					// Each quest takes at least its 24-byte header or throws, so the loop always
					// moves towards the limit.
					plugin.quests.push_back(ReadQuest(plugin));
					++records;
				}
				in_.EndLimit(outer);
				return records;
			}

			// An id belongs to this file when its file index equals the number of masters, so with
			// one master the ids are 0x01 and six digits. The object id also has a lower bound,
			// and in a light file an upper one. The plugin's masters and light flag must be filled
			// in before this runs.
			void CheckOwnFormId(const Plugin& plugin, std::uint32_t formId, std::size_t at)
			{
				const auto object = formId & 0x00FFFFFF;
				if (format::FileIndex(formId) != plugin.masters.size() || object < format::kFirstObjectId ||
				    (plugin.light && object > format::kLastLightObjectId))
				{
					in_.Fail(at, "the quest's form id " + Hex(formId) + " is none this file can define (" +
					                 std::to_string(plugin.masters.size()) + " masters, " +
					                 (plugin.light ? "light" : "not light") + ")");
				}
			}

			// Reads one owner's block of scripts, the quest's or an alias's. Each block repeats
			// the data version and the object format, so both are checked every time.
			std::vector<Script> ReadScripts(const std::string& owner)
			{
				auto at = in_.offset();
				// Both sides are cut to 16 bits before Expect widens them to 64, so a negative
				// constant would still equal its 16-bit form in the file.
				Expect(static_cast<std::uint16_t>(in_.U16(owner + "'s script data version")),
				       static_cast<std::uint16_t>(format::kScriptDataVersion), at,
				       owner + "'s script data version");
				at = in_.offset();
				Expect(in_.U16(owner + "'s object format"), static_cast<std::uint16_t>(format::kObjectFormat),
				       at, owner + "'s object format");
				std::vector<Script> scripts(in_.U16(owner + "'s count of scripts"));
				for (Script& script : scripts)
				{
					script.name = in_.WString("a script's name");
					at = in_.offset();
					Expect(in_.U8("the script " + script.name + "'s flags"), format::kLocalScript, at,
					       "the script " + script.name + "'s flags");
					script.properties.resize(in_.U16("the script " + script.name + "'s count of properties"));
					for (Property& property : script.properties)
					{
						property.name = in_.WString("a property's name");
						const std::string what = "the property " + script.name + "." + property.name;
						// The type is judged only after the flags byte behind it has been read, so
						// its offset is kept for the failure in the default case.
						const auto typeAt = in_.offset();
						const auto type = in_.U8(what + "'s type");
						at = in_.offset();
						Expect(in_.U8(what + "'s flags"), format::kPropertyEdited, at, what + "'s flags");
						switch (type)
						{
							case format::kPropertyString:
								property.value = in_.WString(what + "'s value");
								break;
							case format::kPropertyInt:
								// The four bytes are reinterpreted as signed: FF FF FF FF is -1.
								property.value = static_cast<std::int32_t>(in_.U32(what + "'s value"));
								break;
							case format::kPropertyFloat:
								property.value = in_.F32(what + "'s value");
								break;
							case format::kPropertyBool:
								property.value = in_.U8(what + "'s value") != 0;
								break;
							default:
								in_.Fail(typeAt,
								         what + " has type " + std::to_string(type) +
								             "; only String (2), Int (3), Float (4) and Bool (5) are read");
						}
					}
				}
				return scripts;
			}

			// VMAD: the quest's scripts, no fragments, then the aliases' scripts by alias id.
			std::vector<std::pair<std::uint32_t, std::vector<Script>>> ReadScriptData(Quest& quest)
			{
				// The quest's own scripts go straight into the quest. Those of the aliases are
				// returned instead, because the aliases themselves come later in the record.
				quest.scripts = ReadScripts("the quest");
				auto at = in_.offset();
				Expect(in_.U8("the fragments' version"), static_cast<std::uint8_t>(format::kFragmentVersion),
				       at, "the fragments' version");
				at = in_.offset();
				Expect(in_.U16("the count of fragments"), 0, at, "the count of fragments");
				at = in_.offset();
				if (!in_.WString("the fragments' script").empty())
				{
					in_.Fail(at, "a fragments' script without fragments");
				}
				std::vector<std::pair<std::uint32_t, std::vector<Script>>> aliases(
				    in_.U16("the count of aliases with scripts"));
				for (auto& [id, scripts] : aliases)
				{
					at = in_.offset();
					Expect(in_.U16("an alias's first field"), 0, at, "an alias's first field");
					id = in_.U16("an alias's id");
					at = in_.offset();
					// The comparison relies on ReadQuest having set the quest's form id before it
					// reads the script data.
					if (const auto owner = in_.U32("an alias's quest"); owner != quest.formId)
					{
						in_.Fail(at, "the alias " + std::to_string(id) + " names the quest " + Hex(owner) +
						                 ", not its own " + Hex(quest.formId));
					}
					scripts = ReadScripts("the alias " + std::to_string(id));
				}
				return aliases;
			}

			// Reads one quest in the fixed order EDID, VMAD, DNAM, NEXT, ANAM and then the
			// aliases; a subrecord missing or out of order fails in Subrecord.
			Quest ReadQuest(const Plugin& plugin)
			{
				const auto record = ReadRecordHeader("QUST");
				if (record.flags != 0)
				{
					in_.Fail(record.at + 8, "the quest's flags are " + Hex(record.flags) +
					                            (record.flags & 0x00040000 ? " (compressed)" : "") +
					                            "; a quest of this file has none");
				}
				CheckOwnFormId(plugin, record.formId, record.at + 12);
				Quest quest;
				quest.formId = record.formId;
				const auto outer =
				    in_.BeginLimit(record.at + 4, record.size, "the quest " + Hex(record.formId));
				Subrecord("QUST", "EDID", [&] { quest.editorId = ZString("the quest's editor id"); });
				// Whether the script data fits the aliases shows only after the last alias, so
				// this offset is kept to point those messages back at VMAD.
				const auto scriptDataAt = in_.offset();
				std::vector<std::pair<std::uint32_t, std::vector<Script>>> aliasScripts;
				Subrecord("QUST", "VMAD", [&] { aliasScripts = ReadScriptData(quest); });
				Subrecord("QUST", "DNAM",
				          [&]
				          {
					          quest.flags = in_.U16("the quest's flags");
					          quest.priority = in_.U8("the quest's priority");
					          in_.U8("the quest's form version");
					          const auto at = in_.offset();
					          Expect(in_.U32("DNAM's unused field"), 0, at, "DNAM's unused field");
					          Expect(in_.U32("the quest's type"), 0, at + 4, "the quest's type");
				          });
				Subrecord("QUST", "NEXT", [] {});
				std::uint32_t nextAlias = 0;
				const auto nextAliasAt = in_.offset();
				Subrecord("QUST", "ANAM", [&] { nextAlias = in_.U32("the next alias id"); });
				// There is no count of aliases before them: they run to the end of the record, so
				// a quest without aliases ends right after ANAM.
				while (in_.left() != 0)
				{
					Alias alias;
					Subrecord("QUST", "ALST", [&] { alias.id = in_.U32("an alias's id"); });
					// The next id must lie above each alias: with aliases 0 and 3 it is at least
					// 4.
					if (alias.id >= nextAlias)
					{
						in_.Fail(nextAliasAt, "ANAM's next alias id " + std::to_string(nextAlias) +
						                          " is not above the alias " + std::to_string(alias.id));
					}
					Subrecord("QUST", "ALID", [&] { alias.name = ZString("an alias's name"); });
					Subrecord("QUST", "FNAM", [&] { alias.flags = in_.U32("an alias's flags"); });
					Subrecord("QUST", "ALFR",
					          [&] { alias.forcedReference = in_.U32("an alias's reference"); });
					Subrecord("QUST", "VTCK",
					          [&]
					          {
						          const auto at = in_.offset();
						          Expect(in_.U32("an alias's voice type"), 0, at, "an alias's voice type");
					          });
					Subrecord("QUST", "ALED", [] {});
					quest.aliases.push_back(std::move(alias));
				}
				in_.EndLimit(outer);

				// Equal sizes are required before the loop below, which uses one index for both
				// lists.
				if (aliasScripts.size() != quest.aliases.size())
				{
					in_.Fail(scriptDataAt, "the script data has " + std::to_string(aliasScripts.size()) +
					                           " aliases, the quest " + std::to_string(quest.aliases.size()));
				}
				for (std::size_t i = 0; i < aliasScripts.size(); ++i)
				{
					// The lists are matched by position, not looked up by id: script data for 0, 1
					// with aliases in the order 1, 0 fails at the first entry.
					if (aliasScripts[i].first != quest.aliases[i].id)
					{
						in_.Fail(scriptDataAt, "the script data's alias " + std::to_string(i) +
						                           " is the alias " + std::to_string(aliasScripts[i].first) +
						                           ", the quest's is " + std::to_string(quest.aliases[i].id));
					}
					quest.aliases[i].scripts = std::move(aliasScripts[i].second);
				}
				return quest;
			}

			Reader in_;
		};
	} // namespace

	// The bytes need to stay valid only during this call, as the names and texts in the returned
	// Plugin are copies.
	Plugin Read(std::span<const std::uint8_t> bytes)
	{
		return PluginReader(bytes).Read();
	}
} // namespace esp
