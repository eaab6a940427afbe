// The plug-in writer: every size is computed from what was written, so that a longer name moves
// every size and count that holds it.

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Esp.h"
#include "EspFormat.h"

namespace esp
{
	namespace
	{
		// Builds a plug-in file by appending to one vector of bytes. Write first checks the
		// quests' form ids, then writes the TES4 record and, when there are quests, the group that
		// holds them. Writer's Record and Subrecord put down a header with an empty size, run a
		// callback that appends the data, and fill the size in afterwards, so nested callbacks
		// mirror the nesting of the file. The subrecords come in exactly the order that the reader
		// insists on, so a change of layout has to be made on both sides.
		std::string Hex(std::uint32_t value)
		{
			char text[11];
			std::snprintf(text, sizeof text, "0x%08X", value);
			return text;
		}

		class Writer
		{
		public:
			std::vector<std::uint8_t> bytes;

			// Appends the lowest byte first, whatever the host's byte order: 0x1234 at width 2
			// becomes 34 12. Bits above the width are dropped.
			void Little(std::uint64_t value, std::size_t width)
			{
				for (std::size_t i = 0; i < width; ++i)
				{
					bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
				}
			}
			void U8(std::uint8_t value) { Little(value, 1); }
			void U16(std::uint16_t value) { Little(value, 2); }
			void U32(std::uint32_t value) { Little(value, 4); }
			void F32(float value) { U32(std::bit_cast<std::uint32_t>(value)); }
			// Appends the characters alone, without length or terminator; WString and ZString add
			// those themselves.
			void Type(std::string_view type) { bytes.insert(bytes.end(), type.begin(), type.end()); }

			// A name after its u16 length, without a terminator.
			void WString(const std::string& text)
			{
				// The length goes into a u16, so a longer text is refused before anything of it is
				// written; otherwise the length would be cut and the reader would lose its place.
				if (text.size() > std::numeric_limits<std::uint16_t>::max())
				{
					throw WriteError("the name \"" + text.substr(0, 40) +
					                 "...\" is too long for a plug-in file");
				}
				U16(static_cast<std::uint16_t>(text.size()));
				Type(text);
			}
			// A name with its terminating NUL, as a subrecord's whole data.
			void ZString(const std::string& text)
			{
				Type(text);
				U8(0);
			}

			// Starts a size field of `width` bytes whose value is filled in by EndSize.
			std::size_t BeginSize(std::size_t width)
			{
				// An index is returned and not a pointer, because the vector may move its storage
				// as the data is appended.
				const auto at = bytes.size();
				Little(0, width);
				return at;
			}
			// The bytes from `from` to here, into the size field at `at`.
			void EndSize(std::size_t at, std::size_t width, std::size_t from)
			{
				const auto size = bytes.size() - from;
				// A size beyond 65535 cannot be held in two bytes: 65536 would be stored as 0.
				if (width == 2 && size > std::numeric_limits<std::uint16_t>::max())
				{
					throw WriteError("a subrecord of " + std::to_string(size) +
					                 " bytes, more than its 65535");
				}
				// Overwrites the placeholder in place, so the bytes already written after it do
				// not move.
				for (std::size_t i = 0; i < width; ++i)
				{
					bytes[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
				}
			}

			// The size counts the data alone, not the six bytes of type and size before it: a
			// ZString of "Abc" gives a size of 4 with its NUL.
			template <class Data> void Subrecord(std::string_view type, Data data)
			{
				Type(type);
				const auto size = BeginSize(2);
				const auto start = bytes.size();
				data();
				EndSize(size, 2, start);
			}

			// Writes the 24-byte header of a record and then its data. The start is taken behind
			// the header, so the header is not part of the size, in contrast to a group's size.
			template <class Data>
			void Record(std::string_view type, std::uint32_t flags, std::uint32_t formId, Data data)
			{
				Type(type);
				const auto size = BeginSize(4);
				U32(flags);
				U32(formId);
				U32(0); // version control
				U16(format::kFormVersion);
				U16(0); // version control
				const auto start = bytes.size();
				data();
				EndSize(size, 4, start);
			}
		};

		void WriteScript(Writer& out, const Script& script)
		{
			out.WString(script.name);
			out.U8(format::kLocalScript);
			out.U16(static_cast<std::uint16_t>(script.properties.size()));
			for (const Property& property : script.properties)
			{
				out.WString(property.name);
				// Indexed by the variant's alternative, so this order has to match the order of
				// types in Property's value: string, integer, float, bool. A new alternative needs
				// an entry here and a branch below.
				const std::uint8_t types[] = {format::kPropertyString, format::kPropertyInt,
				                              format::kPropertyFloat, format::kPropertyBool};
				out.U8(types[property.value.index()]);
				out.U8(format::kPropertyEdited);
				if (const auto* text = std::get_if<std::string>(&property.value))
				{
					out.WString(*text);
				}
				else if (const auto* integer = std::get_if<std::int32_t>(&property.value))
				{
					out.U32(static_cast<std::uint32_t>(*integer));
				}
				else if (const auto* number = std::get_if<float>(&property.value))
				{
					out.F32(*number);
				}
				else
				{
					// Only bool remains once the other three are ruled out; std::get would throw
					// for anything else.
					out.U8(std::get<bool>(property.value) ? 1 : 0);
				}
			}
		}

		// The version and the object format are repeated for each owner, the quest and every
		// alias, because the reader checks them at the head of each block.
		void WriteScripts(Writer& out, const std::vector<Script>& scripts)
		{
			out.U16(static_cast<std::uint16_t>(format::kScriptDataVersion));
			out.U16(static_cast<std::uint16_t>(format::kObjectFormat));
			out.U16(static_cast<std::uint16_t>(scripts.size()));
			for (const Script& script : scripts)
			{
				WriteScript(out, script);
			}
		}

		void WriteQuest(Writer& out, const Quest& quest)
		{
			out.Record("QUST", 0, quest.formId,
			           [&]
			           {
				           out.Subrecord("EDID", [&] { out.ZString(quest.editorId); });
				           out.Subrecord("VMAD",
				                         [&]
				                         {
					                         WriteScripts(out, quest.scripts);
					                         // No fragments: a version, a count of 0, an empty file name.
					                         out.U8(static_cast<std::uint8_t>(format::kFragmentVersion));
					                         out.U16(0);
					                         out.U16(0);
					                         // Every alias is listed, even one without scripts,
					                         // since the reader requires as many entries here as
					                         // there are aliases, in the same order.
					                         out.U16(static_cast<std::uint16_t>(quest.aliases.size()));
					                         for (const Alias& alias : quest.aliases)
					                         {
						                         out.U16(0);
						                         out.U16(static_cast<std::uint16_t>(alias.id));
						                         // Each alias names the quest that owns it, and the
						                         // reader refuses any other id.
						                         out.U32(quest.formId);
						                         WriteScripts(out, alias.scripts);
					                         }
				                         });
				           out.Subrecord("DNAM",
				                         [&]
				                         {
					                         out.U16(quest.flags);
					                         out.U8(quest.priority);
					                         out.U8(0);  // form version, which the game ignores
					                         out.U32(0); // unused
					                         out.U32(0); // type: none
				                         });
				           out.Subrecord("NEXT", [] {});
				           std::uint32_t nextAlias = 0;
				           for (const Alias& alias : quest.aliases)
				           {
					           // One above the highest id, whatever the order or gaps: the ids 3
					           // and 0 give 4, and no aliases give 0.
					           nextAlias = std::max(nextAlias, alias.id + 1);
				           }
				           out.Subrecord("ANAM", [&] { out.U32(nextAlias); });
				           for (const Alias& alias : quest.aliases)
				           {
					           out.Subrecord("ALST", [&] { out.U32(alias.id); });
					           out.Subrecord("ALID", [&] { out.ZString(alias.name); });
					           out.Subrecord("FNAM", [&] { out.U32(alias.flags); });
					           out.Subrecord("ALFR", [&] { out.U32(alias.forcedReference); });
					           out.Subrecord("VTCK", [&] { out.U32(0); });
					           out.Subrecord("ALED", [] {});
				           }
			           });
		}

		// Form ids this file defines: its own file index, an object id in its range.
		void CheckFormId(const Plugin& plugin, std::uint32_t formId)
		{
			// The low 24 bits are the object id; the byte above them is the file index, which must
			// equal the number of masters.
			const auto object = formId & 0x00FFFFFF;
			if (format::FileIndex(formId) != plugin.masters.size() || object < format::kFirstObjectId ||
			    (plugin.light && object > format::kLastLightObjectId))
			{
				throw WriteError(
				    "the form id " + Hex(formId) + " is none this plug-in can define: with " +
				    std::to_string(plugin.masters.size()) + " masters its own are " +
				    Hex(static_cast<std::uint32_t>(plugin.masters.size() << 24 | format::kFirstObjectId)) +
				    (plugin.light ? " to " + Hex(static_cast<std::uint32_t>(plugin.masters.size() << 24 |
				                                                            format::kLastLightObjectId))
				                  : " and up"));
			}
		}
	} // namespace

	// All form ids are checked before the first byte is produced, and a WriteError later on leaves
	// the function without a result, so a caller never receives half a file.
	std::vector<std::uint8_t> Write(const Plugin& plugin)
	{
		// Starting at the first object id gives a plug-in without quests a usable next id; each
		// quest then pushes it to at least one above its own.
		std::uint32_t nextObjectId = format::kFirstObjectId;
		for (const Quest& quest : plugin.quests)
		{
			CheckFormId(plugin, quest.formId);
			nextObjectId = std::max(nextObjectId, (quest.formId & 0x00FFFFFF) + 1);
		}

		Writer out;
		out.Record("TES4", plugin.light ? format::kLightFlag : 0, 0,
		           [&]
		           {
			           out.Subrecord("HEDR",
			                         [&]
			                         {
				                         out.F32(format::kHeaderVersion);
				                         // Records and groups after this one.
				                         const auto groups = plugin.quests.empty() ? 0 : 1;
				                         // Two quests count as 3, with their group; without quests
				                         // no group is written and the count is 0.
				                         out.U32(static_cast<std::uint32_t>(plugin.quests.size() + groups));
				                         out.U32(nextObjectId);
			                         });
			           out.Subrecord("CNAM", [&] { out.ZString(plugin.author); });
			           for (const std::string& master : plugin.masters)
			           {
				           out.Subrecord("MAST", [&] { out.ZString(master); });
				           // Eight zero bytes follow each master's name, as the reader expects a
				           // DATA of that length after every MAST.
				           out.Subrecord("DATA", [&] { out.Little(0, 8); });
			           }
			           out.Subrecord("INTV", [&] { out.U32(1); });
		           });
		// An empty group is left out altogether, in step with the count of 0 in HEDR.
		if (!plugin.quests.empty())
		{
			out.Type("GRUP");
			const auto size = out.BeginSize(4);
			// A group's size includes its header. Eight bytes of it are written by now, the type
			// and the size field, so stepping back 8 gives its first byte: one quest record of 100
			// bytes makes a size of 124.
			const auto start = out.bytes.size() - 8;
			out.Type("QUST");
			out.U32(0); // a top group: of all records of the label's type
			out.U16(0); // time stamp
			out.U16(0); // version control
			// This last field completes the 24 bytes of the group's header; the first quest has to
			// start right after it.
			out.U32(0);
			for (const Quest& quest : plugin.quests)
			{
				WriteQuest(out, quest);
			}
			out.EndSize(size, 4, start);
		}
		return out.bytes;
	}
} // namespace esp
