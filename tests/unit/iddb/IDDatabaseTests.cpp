/*
 * Checks the ID database reader and writer against each other, against bytes written out by hand
 * and against a real database. Crafted entries go through the writer to bytes, and the reader
 * parses these under a fixed name, so that both the lookups and the error texts can be compared.
 * The broken-file tests start from one small sound file with forced codes and change it at known
 * places, so their tables depend on its exact layout. Tests on the real database share one copy
 * loaded for the suite and are skipped when its file is absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "IdDatabaseWriter.h"
#include "REL/IDDatabase.h"
#include "host/HostIds.h"

namespace
{
	using sim::iddb::Entry;
	using Bytes = std::vector<std::byte>;

	// The build supplies this path as a macro. A machine with no file there skips the tests that
	// need it and does not fail them.
	constexpr const char* kRealDatabasePath = VISORA_REAL_ID_DATABASE;
	// The reader puts this name in quotes at the front of its error details, and the tests below
	// spell it out again as "crafted.bin", so the two must change together.
	constexpr const char* kCraftedName = "crafted.bin";

	REL::IDDatabase ParseCrafted(const Bytes& bytes)
	{
		return REL::IDDatabase::Parse(bytes, kCraftedName);
	}

	Bytes ToBytes(const std::vector<unsigned>& values)
	{
		Bytes bytes;
		for (const auto value : values)
		{
			bytes.push_back(static_cast<std::byte>(value));
		}
		return bytes;
	}

	// A file that cannot be opened gives an empty result and no error, so a caller has to check
	// the size before it trusts the content.
	Bytes ReadWholeFile(const char* path)
	{
		Bytes bytes;
		if (std::FILE* file = std::fopen(path, "rb"))
		{
			std::byte chunk[4096];
			// The loop ends on the first read of 0 bytes. A short last chunk is still added,
			// because only the bytes got are inserted.
			while (const auto got = std::fread(chunk, 1, sizeof chunk, file))
			{
				bytes.insert(bytes.end(), chunk, chunk + got);
			}
			std::fclose(file);
		}
		return bytes;
	}

	// The encoded entries of a file the writer made with the default header.
	Bytes EntryBytes(const Bytes& file)
	{
		// The header is eight 32-bit fields (format, four version parts, name length, pointer
		// size, entry count) plus the name. With the 12 characters of the default name that is 32
		// + 12 = 44 = 0x2c bytes. A file written with a name of another length would be cut at the
		// wrong place.
		const sim::iddb::Header header;
		const auto headerSize = 8 * 4 + header.moduleName.size();
		return Bytes(file.begin() + static_cast<std::ptrdiff_t>(headerSize), file.end());
	}

	// --- The real database, read where it lies --------------------------------------------------

	class RealDatabase : public ::testing::Test
	{
	protected:
		// Runs once before the suite's first test, so the hundreds of thousands of entries are
		// parsed once and not for each test. The tests must therefore only read the shared copy.
		static void SetUpTestSuite()
		{
			if (std::filesystem::exists(kRealDatabasePath))
			{
				database = REL::IDDatabase::LoadFile(kRealDatabasePath);
			}
		}

		static void TearDownTestSuite() { database.reset(); }

		void SetUp() override
		{
			// A skip in SetUp keeps the test body from running, which is why the tests of this
			// fixture use the database without a check of their own.
			if (!database)
			{
				GTEST_SKIP() << "the real ID database is not at " << kRealDatabasePath
				             << " (it is read where it lies and never copied into the project)";
			}
		}

		static inline std::optional<REL::IDDatabase> database;
	};

	TEST_F(RealDatabase, HeaderDescribesSkyrimSE_1_5_97)
	{
		const auto& header = database->header();
		EXPECT_EQ(header.format, 1);
		EXPECT_EQ(header.version, (std::array<std::int32_t, 4>{1, 5, 97, 0}));
		EXPECT_EQ(header.moduleName, "SkyrimSE.exe");
		EXPECT_EQ(header.pointerSize, 8);
		EXPECT_EQ(header.entryCount, 778'674);
		EXPECT_EQ(database->size(), 778'674u);
		EXPECT_EQ(REL::IDDatabase::VersionString(header.version, '-'), "1-5-97-0");
	}

	TEST_F(RealDatabase, HoldsEveryPluginIdAtItsOffset)
	{
		// Offsets as the file gives them (checked with a decoder written apart from the kit's).
		struct Expected
		{
			std::uint64_t id;
			std::uint64_t offset;
		};
		// The rows are in no order, since they are searched by ID. An ID added to the plug-in's
		// list needs a row here, or the size check below stops the test.
		constexpr Expected kExpected[] = {
		    {22542, 0x319e80},   {25983, 0x3c4030},   {25962, 0x3c27c0},   {25961, 0x3c26f0},
		    {25963, 0x3c2880},   {25977, 0x3c38e0},   {26417, 0x3d9440},   {25979, 0x3c3df0},
		    {26407, 0x3d8980},   {507488, 0x1de9c70}, {517014, 0x2f26ef8}, {21425, 0x2e8400},
		    {515064, 0x2f000f0}, {50180, 0x85c2c0},   {514315, 0x1ec3b78}, {11045, 0xfcfe0},
		    {66859, 0xc02260},   {66861, 0xc02560},   {67819, 0xc28bf0},   {67847, 0xc29e80},
		    {97923, 0x12507f0},  {97746, 0x12449d0},  {97463, 0x1233720},  {97469, 0x1234410},
		};
		ASSERT_EQ(std::size(kExpected), Visora::HostIds::kAll.size());
		for (const auto& named : Visora::HostIds::kAll)
		{
			const auto* expected = std::ranges::find(kExpected, named.id, &Expected::id);
			// This has to be an ASSERT: the lines after it read through the pointer, which must
			// not be the end of the table.
			ASSERT_NE(expected, std::end(kExpected)) << named.name;
			EXPECT_EQ(database->offset(named.id), expected->offset) << named.name;
			EXPECT_EQ(database->offsetOrThrow(named.id), expected->offset) << named.name;
		}
	}

	TEST_F(RealDatabase, FirstAndLastEntriesAndGaps)
	{
		EXPECT_EQ(database->offset(2), 0x10d0u); // the first entry: full ID and full offset
		EXPECT_EQ(database->offset(847307), 0x1993408u);
		// Covers IDs below the first entry, a gap between entries, the ID just past the last one
		// and the greatest 64-bit value.
		for (const std::uint64_t absent : {0ull, 1ull, 46ull, 847308ull, ~0ull})
		{
			EXPECT_EQ(database->offset(absent), std::nullopt) << absent;
		}
	}

	TEST_F(RealDatabase, CodesUsedCountsItsControlBytes)
	{
		// Counts from the decoder written apart from the kit's.
		const auto bytes = ReadWholeFile(kRealDatabasePath);
		// The size follows from the counts below: 44 header bytes, 778,674 control bytes, 2,308
		// bytes of ID values and 709,770 bytes of offset values make 1,490,796.
		ASSERT_EQ(bytes.size(), 1'490'796u);
		const auto use = sim::iddb::CodesUsed(bytes);
		// Each entry has one ID code and one offset code, so both lists add up to the entry count
		// of 778,674.
		EXPECT_EQ(use.idCodes, (std::array<std::size_t, 8>{1, 776'382, 2'282, 0, 9, 0, 0, 0}));
		EXPECT_EQ(use.offsetCodes, (std::array<std::size_t, 16>{1, 276, 352'733, 105, 1'553, 164, 0, 27, 0,
		                                                        74'737, 341'104, 4'086, 2'934, 745, 1, 208}));
		// ID codes 6 and 7 and offset codes 6 and 8 do not occur in this file, which is why the
		// crafted table below is needed to cover them.
		EXPECT_FALSE(use.usesEveryEncoding());
	}

	// --- Writer and reader on crafted files ----------------------------------------------------

	// One entry per row with its codes forced and the bytes it must encode to: together they use
	// every ID code that keeps IDs rising and all 16 offset codes.
	struct EncodedRow
	{
		// The control byte holds the offset code in its high four bits and the ID code in its low
		// four. The ID's value bytes follow, then the offset's, both with the low byte first.
		// Codes 9 and 4 give 0x94, and an ID step of 1000 = 0x03e8 gives 0xe8, 0x03.
		std::uint64_t id;
		std::uint64_t offset;
		std::uint8_t idCode;
		std::uint8_t offsetCode;
		std::vector<unsigned> bytes;
	};

	// Most rows are encoded relative to the row before, so moving, adding or changing one also
	// changes the bytes of the next. Offset codes 8 to 15 do what 0 to 7 do, but count in units of
	// 8: from 0x800, code 10 with the byte 3 gives (0x100 + 3) * 8 = 0x818.
	const std::vector<EncodedRow> kEveryEncoding = {
	    {100, 0x1234, 6, 6, {0x66, 0x64, 0x00, 0x34, 0x12}},
	    {300, 0x1244, 2, 2, {0x22, 0xc8, 0x10}},
	    {301, 0x1245, 1, 1, {0x11}},
	    // Scaled from an offset that is not a multiple of 8: (0x1245 / 8 + 1) * 8.
	    {1301, 0x1248, 4, 9, {0x94, 0xe8, 0x03}},
	    {1302, 0x1200, 1, 3, {0x31, 0x48}},
	    {70000, 0x9200, 7, 4, {0x47, 0x70, 0x11, 0x01, 0x00, 0x00, 0x80}},
	    {0x123456789, 0x8200, 0, 5, {0x50, 0x89, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10}},
	    {0x12345678a, 0x1234560, 1, 7, {0x71, 0x60, 0x45, 0x23, 0x01}},
	    {0x12345678c, 0x200000000, 2, 0, {0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
	    {0x12345678d, 0x800, 1, 14, {0xe1, 0x00, 0x01}},
	    {0x123456800, 0x818, 2, 10, {0xa2, 0x73, 0x03}},
	    {0x123456801, 0x800, 1, 11, {0xb1, 0x03}},
	    {0x123457801, 0x8800, 4, 12, {0xc4, 0x00, 0x10, 0x00, 0x10}},
	    {0x123457802, 0x8000, 1, 13, {0xd1, 0x00, 0x01}},
	    {0x123457803, 0x800000, 1, 15, {0xf1, 0x00, 0x00, 0x10, 0x00}},
	    {0x123457804, 0x800000000, 1, 8, {0x81, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
	};

	std::vector<Entry> EntriesOf(const std::vector<EncodedRow>& rows, bool forceCodes)
	{
		std::vector<Entry> entries;
		for (const auto& row : rows)
		{
			Entry entry{row.id, row.offset};
			// Without forced codes the entry keeps its defaults, and the writer then picks the
			// codes itself.
			if (forceCodes)
			{
				entry.idCode = row.idCode;
				entry.offsetCode = row.offsetCode;
			}
			entries.push_back(entry);
		}
		return entries;
	}

	// The equal size and a hit for each row together rule out extra entries, as long as the IDs in
	// the rows are distinct. A failed size check leaves only this helper, and the calling test
	// goes on.
	void ExpectHoldsExactly(const REL::IDDatabase& database, const std::vector<EncodedRow>& rows)
	{
		ASSERT_EQ(database.size(), rows.size());
		for (const auto& row : rows)
		{
			EXPECT_EQ(database.offset(row.id), row.offset) << "ID " << row.id;
		}
	}

	TEST(IdDatabaseRoundTrip, EveryEncodingGivesTheBytesOfItsRowAndReadsBack)
	{
		const auto file = sim::iddb::Encode({}, EntriesOf(kEveryEncoding, true));

		// The expected bytes come from the table and not from the writer, so a mistake made alike
		// in writer and reader cannot cancel itself out.
		Bytes expected;
		for (const auto& row : kEveryEncoding)
		{
			const auto bytes = ToBytes(row.bytes);
			expected.insert(expected.end(), bytes.begin(), bytes.end());
		}
		EXPECT_EQ(EntryBytes(file), expected);

		const auto use = sim::iddb::CodesUsed(file);
		EXPECT_TRUE(use.usesEveryEncoding());
		// Codes 3 and 5 subtract from the previous ID, which rising IDs rule out, so full coverage
		// must be reported without them.
		EXPECT_EQ(use.idCodes[3] + use.idCodes[5], 0u);

		const auto database = ParseCrafted(file);
		const auto& header = database.header();
		EXPECT_EQ(header.format, 1);
		EXPECT_EQ(header.version, (std::array<std::int32_t, 4>{1, 5, 97, 0}));
		EXPECT_EQ(header.moduleName, "SkyrimSE.exe");
		EXPECT_EQ(header.pointerSize, 8);
		EXPECT_EQ(header.entryCount, static_cast<std::int32_t>(kEveryEncoding.size()));
		ExpectHoldsExactly(database, kEveryEncoding);
	}

	TEST(IdDatabaseRoundTrip, ShortestEncodingReadsBackAndIsNoLonger)
	{
		const auto forced = sim::iddb::Encode({}, EntriesOf(kEveryEncoding, true));
		const auto shortest = sim::iddb::Encode({}, EntriesOf(kEveryEncoding, false));
		// The difference must be strict, because the table forces some wasteful codes. Offset
		// 0x200000000 is stored there in 8 bytes, while 0x200000000 / 8 = 0x40000000 fits in 4.
		EXPECT_LT(shortest.size(), forced.size());
		ExpectHoldsExactly(ParseCrafted(shortest), kEveryEncoding);
	}

	TEST(IdDatabaseRoundTrip, AnEmptyDatabaseAndAnyHeaderReadBack)
	{
		sim::iddb::Header header;
		header.version = {2, 0, 7, 13};
		header.moduleName = "";
		const auto database = ParseCrafted(sim::iddb::Encode(header, {}));
		EXPECT_EQ(database.size(), 0u);
		EXPECT_EQ(database.header().version, header.version);
		EXPECT_EQ(database.header().moduleName, "");
		// A lookup in a database with no entries gives an empty result, not an error, and that
		// includes ID 0.
		EXPECT_EQ(database.offset(0), std::nullopt);
	}

	// The writer picks the fewest bytes for an entry after a given one; ties go to the lower code.
	TEST(IdDatabaseWriter, PicksTheShortestEncoding)
	{
		struct Case
		{
			const char* what;
			Entry previous;
			Entry entry;
			std::vector<unsigned> bytes;
		};
		// In the third case the ID rises by 200 = 0xc8 and the offset by 0x640 = 1600 = 200 * 8,
		// so both fit in one byte each. In the fourth, 16 back takes one byte with code 3 (16) or
		// code 11 (2 units), and the lower code wins. In the sixth, 70000 - 100 = 69900 is above
		// 65535, so the ID is stored whole.
		const Case cases[] = {
		    {"both + 1", {10, 0x1000}, {11, 0x1001}, {0x11}},
		    {"one pointer on is scaled + 1", {10, 0x1000}, {11, 0x1008}, {0x91}},
		    {"200 pointers on is scaled + uint8", {10, 0x1000}, {210, 0x1640}, {0xa2, 0xc8, 0xc8}},
		    {"16 back is - uint8 before scaled", {10, 0x1000}, {11, 0xff0}, {0x31, 0x10}},
		    {"+ uint16 before absolute uint16; + 0", {100, 0x1000}, {400, 0x1000}, {0x24, 0x2c, 0x01, 0x00}},
		    {"a step too far for uint16", {100, 0x1000}, {70000, 0x1001}, {0x17, 0x70, 0x11, 0x01, 0x00}},
		    {"beyond uint32 aligned is scaled absolute uint32",
		     {10, 0x1000},
		     {0x100000000, 0x400000000},
		     {0xf0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
		    {"an unaligned far offset is absolute uint32",
		     {10, 0x1000},
		     {11, 0x12345677},
		     {0x71, 0x77, 0x56, 0x34, 0x12}},
		};
		for (const auto& c : cases)
		{
			auto previous = c.previous;
			// Forcing both codes to 0 gives the first entry a known length of 1 + 8 + 8 = 17 bytes
			// whatever its values are. The cut below relies on that to leave only the bytes of the
			// entry under test.
			previous.idCode = 0;
			previous.offsetCode = 0;
			const std::vector<Entry> entries{previous, c.entry};
			const auto entryBytes = EntryBytes(sim::iddb::Encode({}, entries));
			const auto tail = Bytes(entryBytes.begin() + 17, entryBytes.end()); // after the full/full entry
			EXPECT_EQ(tail, ToBytes(c.bytes)) << c.what;
			EXPECT_EQ(ParseCrafted(sim::iddb::Encode({}, entries)).offset(c.entry.id), c.entry.offset)
			    << c.what;
		}
	}

	TEST(IdDatabaseWriter, RejectsWhatItCannotEncode)
	{
		struct Case
		{
			const char* what;
			sim::iddb::Header header;
			std::vector<Entry> entries;
			// A part of the expected error text, looked for anywhere in it. Some cases give a
			// whole sentence to pin the wording, the others only enough to tell which rule refused
			// the entry.
			const char* message;
		};
		// Keeps the offset of the first entry, so the forced ID code is the one thing that can be
		// refused.
		const auto forcedId = [](std::uint64_t id, std::uint8_t code)
		{
			Entry entry{id, 0x1000};
			entry.idCode = code;
			return entry;
		};
		// The ID is one above the first entry's and can be encoded, so only the forced offset code
		// can be refused.
		const auto forcedOffset = [](std::uint64_t offset, std::uint8_t code)
		{
			Entry entry{11, offset};
			entry.offsetCode = code;
			return entry;
		};
		const Entry first{10, 0x1000};
		const sim::iddb::Header header;
		sim::iddb::Header noPointerSize;
		noPointerSize.pointerSize = 0;
		// The range cases lie one step past what their code can hold. From ID 10, a uint8 step
		// ends at 265 and a uint16 step at 65545, so 266 and 65546 must fail. 0x1800 - 0x1000 is
		// 256 units of 8, one more than a byte holds.
		const Case cases[] = {
		    {"equal IDs",
		     header,
		     {first, {10, 0x2000}},
		     "entry 2 of 2 (ID 10): IDs must rise, but the previous ID is 10"},
		    {"falling IDs", header, {first, {9, 0x2000}}, "IDs must rise"},
		    {"ID + 1 for + 2",
		     header,
		     {first, forcedId(12, 1)},
		     "entry 2 of 2 (ID 12): ID code 1 (previous + 1) cannot give ID 12 after ID 10"},
		    {"ID + uint8 for + 256",
		     header,
		     {first, forcedId(266, 2)},
		     "ID code 2 (previous + uint8) cannot"},
		    {"ID + uint16 for + 65536",
		     header,
		     {first, forcedId(65546, 4)},
		     "ID code 4 (previous + uint16) cannot"},
		    {"ID absolute uint16 for 65536",
		     header,
		     {first, forcedId(65536, 6)},
		     "ID code 6 (an absolute uint16) cannot"},
		    {"ID absolute uint32 for 2^32",
		     header,
		     {first, forcedId(0x100000000, 7)},
		     "ID code 7 (an absolute uint32) cannot"},
		    {"ID - uint8",
		     header,
		     {first, forcedId(11, 3)},
		     "ID code 3 (previous - uint8) would make IDs fall"},
		    {"ID - uint16",
		     header,
		     {first, forcedId(11, 5)},
		     "ID code 5 (previous - uint16) would make IDs fall"},
		    {"undefined ID code", header, {first, forcedId(11, 8)}, "ID code 8 is not defined (0..7)"},
		    {"offset + 1 for + 2",
		     header,
		     {first, forcedOffset(0x1002, 1)},
		     "entry 2 of 2 (ID 11): offset code 1 (previous + 1) cannot give offset 0x1002 after offset "
		     "0x1000"},
		    {"offset - uint8 for a rise",
		     header,
		     {first, forcedOffset(0x1001, 3)},
		     "offset code 3 (previous - uint8) cannot"},
		    {"scaled offset not a multiple of 8",
		     header,
		     {first, forcedOffset(0x1009, 9)},
		     "offset code 9 (previous + 1, counted in units of the pointer size 8) cannot give offset "
		     "0x1009"},
		    {"scaled + uint8 for 256 pointers", header, {first, forcedOffset(0x1800, 10)}, "offset code 10"},
		    {"undefined offset code",
		     header,
		     {first, forcedOffset(0x1001, 16)},
		     "offset code 16 is not defined (0..15)"},
		    {"pointer size 0", noPointerSize, {first}, "pointer size 0 cannot scale offsets"},
		};
		for (const auto& c : cases)
		{
			try
			{
				sim::iddb::Encode(c.header, c.entries);
				// Reached only when the writer accepted the entries, since a throw skips it. An
				// exception of another type is not caught here and fails the test as well.
				ADD_FAILURE() << c.what << ": no error";
			}
			catch (const std::invalid_argument& error)
			{
				EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
				    << c.what << ": " << error.what();
			}
		}
	}

	TEST(IdDatabaseWriter, WritesFilesAndNamesThePathItCannotWrite)
	{
		const auto path = (std::filesystem::temp_directory_path() / "visora-iddb-write-test.bin").string();
		sim::iddb::WriteFile(path, {}, EntriesOf(kEveryEncoding, true));
		ExpectHoldsExactly(REL::IDDatabase::LoadFile(path), kEveryEncoding);
		std::filesystem::remove(path);

		// The parent folder must not exist, which makes the open fail. The writer is expected to
		// report that and not to create the folder.
		const auto unwritable =
		    (std::filesystem::temp_directory_path() / "visora-no-such-folder" / "x.bin").string();
		try
		{
			sim::iddb::WriteFile(unwritable, {}, {});
			ADD_FAILURE() << "no error";
		}
		catch (const std::runtime_error& error)
		{
			EXPECT_NE(std::string(error.what()).find("\"" + unwritable + "\""), std::string::npos)
			    << error.what();
		}
	}

	// --- Broken files --------------------------------------------------------------------------

	// Three entries at known places: the header ends at 0x2c; entry 1 (0x2c, 5 bytes: ID 10 and
	// offset 0x1000 as absolute uint16s), entry 2 (0x31, 3 bytes: + 10 and + 0x10), entry 3 (0x34,
	// 10 bytes: + 5 and a full offset 0x2000); the file ends at 0x3e.
	Bytes SmallFile()
	{
		// The codes are forced because the tables below patch fixed positions, and shorter
		// encodings would shift them. In the header, the version starts at 0x4, the name length is
		// at 0x14, the name at 0x18, the pointer size at 0x24 and the entry count at 0x28.
		std::vector<Entry> entries{{10, 0x1000}, {20, 0x1010}, {25, 0x2000}};
		entries[0].idCode = 6;
		entries[0].offsetCode = 6;
		entries[1].idCode = 2;
		entries[1].offsetCode = 2;
		entries[2].idCode = 2;
		entries[2].offsetCode = 0;
		return sim::iddb::Encode({}, entries);
	}

	using Mutation = std::function<void(Bytes&)>;

	Mutation Truncate(std::size_t size)
	{
		return [size](Bytes& bytes) { bytes.resize(size); };
	}

	Mutation Append(std::size_t count)
	{
		// 0x11 is a valid control byte (ID + 1, offset + 1), so the added bytes could pass for
		// entries. The reader has to stop at the count in the header and report the rest.
		return [count](Bytes& bytes) { bytes.insert(bytes.end(), count, std::byte{0x11}); };
	}

	Mutation Patch(std::size_t at, std::uint64_t value, std::size_t byteCount)
	{
		return [=](Bytes& bytes)
		{
			for (std::size_t i = 0; i < byteCount; ++i)
			{
				// Writes the low byte first, as the file format does. The checked access throws
				// when a position lies past the end, so a wrong table entry shows up and does not
				// write outside the buffer.
				bytes.at(at + i) = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
			}
		};
	}

	Mutation PatchInt32(std::size_t at, std::int32_t value)
	{
		// Going through the unsigned type keeps the bit pattern, so -1 is written as four bytes of
		// 0xFF.
		return Patch(at, static_cast<std::uint32_t>(value), 4);
	}

	Mutation Both(Mutation first, Mutation second)
	{
		// Copies both steps into the result, which outlives this call. They run in the order
		// given, so the second would win where they overlap.
		return [=](Bytes& bytes)
		{
			first(bytes);
			second(bytes);
		};
	}

	// The broken cases mean something only while their starting file parses and has the size their
	// positions assume. When this test fails, look at it before the next one.
	TEST(IdDatabaseReader, SmallFileIsSound)
	{
		const auto database = ParseCrafted(SmallFile());
		EXPECT_EQ(SmallFile().size(), 0x3eu);
		EXPECT_EQ(database.offset(10), 0x1000u);
		EXPECT_EQ(database.offset(20), 0x1010u);
		EXPECT_EQ(database.offset(25), 0x2000u);
	}

	TEST(IdDatabaseReader, BrokenFilesNameTheirFault)
	{
		struct Case
		{
			const char* what;
			Mutation mutate;
			const char* message;
		};
		// Control byte 0x23 at 0x31 means ID - uint8, so entry 2 gets 10 - 10 = 0, and with 11 as
		// its value byte it would fall below 0. For the offset below 0, entry 1's offset at 0x2f
		// becomes 5 and entry 2 then takes 0x10 from it. Cut at 0x3b, entry 3 needs 1 + 8 value
		// bytes from 0x35 and finds 6. A count of 2 leaves the 10 bytes of entry 3 over.
		const Case cases[] = {
		    {"empty", Truncate(0), "is empty"},
		    {"inside the format", Truncate(2),
		     "is truncated: the header's format needs 4 bytes at offset 0x0, but the file has only 2 left"},
		    {"inside the version", Truncate(10),
		     "is truncated: the header's version needs 4 bytes at offset 0x8, but the file has only 2 left"},
		    {"after the version", Truncate(0x14),
		     "is truncated: the header's module name length needs 4 bytes at offset 0x14, but the file ends "
		     "there"},
		    {"inside the name", Truncate(0x1e),
		     "has a module name length of 12, but the file has only 6 left at offset 0x18"},
		    {"inside the pointer size", Truncate(0x26),
		     "is truncated: the header's pointer size needs 4 bytes at offset 0x24, but the file has only 2 "
		     "left"},
		    {"inside the count", Truncate(0x2a),
		     "is truncated: the header's entry count needs 4 bytes at offset 0x28"},
		    {"after the header", Truncate(0x2c),
		     "is truncated: entry 1 of 3 needs its control byte at offset 0x2c, but the file ends there"},
		    {"inside entry 1", Truncate(0x2e),
		     "is truncated: entry 1 of 3 needs 4 more bytes at offset 0x2d, but the file has only 1 left"},
		    {"inside entry 3's offset", Truncate(0x3b),
		     "is truncated: entry 3 of 3 needs 9 more bytes at offset 0x35, but the file has only 6 left"},
		    {"a count above the entries", PatchInt32(0x28, 4),
		     "is truncated: entry 4 of 4 needs its control byte at offset 0x3e, but the file ends there"},
		    {"a count that no file holds", PatchInt32(0x28, 0x7fffffff),
		     "is truncated: entry 4 of 2147483647 needs its control byte"},
		    {"a count below the entries", PatchInt32(0x28, 2), "has 10 bytes after its last entry"},
		    {"trailing bytes", Append(3), "has 3 bytes after its last entry"},
		    {"format 2", PatchInt32(0x0, 2), "has format 2; only format 1 is known"},
		    {"a negative version part", PatchInt32(0x8, -5), "has a version part below 0 (1.-5.97.0)"},
		    {"a negative name length", PatchInt32(0x14, -1), "has a negative module name length (-1)"},
		    {"a name length past the end", PatchInt32(0x14, 1000),
		     "has a module name length of 1000, but the file has only 38 left at offset 0x18"},
		    {"pointer size 4", PatchInt32(0x24, 4), "has pointer size 4; only 8 is known"},
		    {"a negative count", PatchInt32(0x28, -1), "has a negative entry count (-1)"},
		    {"falling IDs (- uint8)", Patch(0x31, 0x23, 1),
		     "is corrupt: IDs do not rise at entry 2 of 3 (ID 0 after ID 10)"},
		    {"equal IDs", Patch(0x32, 0, 1),
		     "is corrupt: IDs do not rise at entry 2 of 3 (ID 10 after ID 10)"},
		    {"an ID below 0", Both(Patch(0x31, 0x23, 1), Patch(0x32, 11, 1)),
		     "is corrupt: entry 2 of 3 takes 11 from ID 10, below 0"},
		    {"an undefined ID code", Patch(0x2c, 0x68, 1),
		     "is corrupt: entry 1 of 3 has control byte 0x68 at offset 0x2c, whose ID code 8 is not defined"},
		    {"an offset below 0", Both(Patch(0x2f, 0x5, 2), Patch(0x31, 0x32, 1)),
		     "is corrupt: entry 2 of 3 takes 16 from offset 0x5, below 0"},
		    {"a scaled offset past 64 bits", Both(Patch(0x34, 0x82, 1), Patch(0x36, ~0ull, 8)),
		     "is corrupt: entry 3 of 3 gives an offset of 0xffffffffffffffff pointers, beyond 64 bits"},
		};
		for (const auto& c : cases)
		{
			// Each case changes its own fresh copy, so the faults do not add up.
			auto bytes = SmallFile();
			c.mutate(bytes);
			try
			{
				ParseCrafted(bytes);
				ADD_FAILURE() << c.what << ": no error";
			}
			catch (const REL::FatalError& error)
			{
				EXPECT_EQ(error.headline(), REL::kDatabaseHeadline) << c.what;
				// Searching backwards from position 0 can match only at the start, so this checks
				// that the detail begins with the file's name.
				EXPECT_EQ(error.detail().rfind("\"crafted.bin\" ", 0), 0u)
				    << c.what << ": " << error.detail();
				EXPECT_NE(error.detail().find(c.message), std::string::npos)
				    << c.what << ": " << error.detail();
			}
		}
	}

	TEST(IdDatabaseReader, AnIdNotInTheFile)
	{
		const auto database = ParseCrafted(SmallFile());
		// Before the first ID, between 10 and 20, and after the last: a near miss must not return
		// a neighbour's offset.
		for (const std::uint64_t absent : {0ull, 9ull, 15ull, 26ull, ~0ull})
		{
			EXPECT_EQ(database.offset(absent), std::nullopt) << absent;
		}
		try
		{
			database.offsetOrThrow(15);
			ADD_FAILURE() << "no error";
		}
		catch (const REL::FatalError& error)
		{
			EXPECT_EQ(error.headline(), REL::kDatabaseHeadline);
			EXPECT_EQ(error.detail(), "\"crafted.bin\" does not hold ID 15");
			// The full text is the headline, a space and the detail.
			EXPECT_EQ(std::string(error.what()),
			          "Failed to load ID database! \"crafted.bin\" does not hold ID 15");
		}
	}

	TEST(IdDatabaseReader, AFileThatCannotBeOpenedIsNamed)
	{
		const auto path = (std::filesystem::temp_directory_path() / "visora-no-such-database.bin").string();
		try
		{
			REL::IDDatabase::LoadFile(path);
			ADD_FAILURE() << "no error";
		}
		catch (const REL::FatalError& error)
		{
			EXPECT_EQ(error.headline(), REL::kDatabaseHeadline);
			// Only the start is compared, because the reason after the colon comes from outside
			// the test. The path must not exist in the temporary folder.
			EXPECT_EQ(error.detail().rfind("\"" + path + "\" cannot be opened: ", 0), 0u) << error.detail();
		}
	}

	// This walker throws std::invalid_argument where the reader throws REL::FatalError. It must
	// refuse a code with no defined meaning, an entry cut short and bytes left over, since its
	// counts would otherwise describe only part of the file.
	TEST(IdDatabaseCodesUsed, RejectsFilesItCannotWalk)
	{
		auto undefinedCode = SmallFile();
		Patch(0x2c, 0x68, 1)(undefinedCode);
		EXPECT_THROW(sim::iddb::CodesUsed(undefinedCode), std::invalid_argument);
		auto truncated = SmallFile();
		Truncate(0x3b)(truncated);
		EXPECT_THROW(sim::iddb::CodesUsed(truncated), std::invalid_argument);
		auto trailing = SmallFile();
		Append(1)(trailing);
		EXPECT_THROW(sim::iddb::CodesUsed(trailing), std::invalid_argument);
	}
} // namespace
