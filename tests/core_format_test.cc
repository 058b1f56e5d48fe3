// Every size and offset of the bytes on disk, pinned to the number the file
// layouts document (docs/index-format.md). The other tests use the
// constants; this one says what they must be.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "format/config_layout.h"
#include "format/index_layout.h"
#include "format/work_record.h"
#include "gtest/gtest.h"
#include "index/writer.h"
#include "nodelist/compiler.h"
#include "run/context.h"
#include "store/letter_chain.h"

namespace kelpie {
namespace {

TEST(FileLayouts, EveryConstantHasItsDocumentedValue) {
  // The value is widened to 64 bits so that constants of different integer types fit one table and
  // compare without a change of sign.
  struct Pin {
    const char* what;
    int64_t value;
    int64_t documented;
  };
  // The documented numbers are written out rather than derived, so a changed constant fails here
  // even if the code that uses it stays consistent. They also fit together: the extension's length
  // byte follows 1 + 40 path bytes at 41, HighestZone follows 1 + 3 more at 45, and two bytes
  // complete the 47. A work record is 12 + 1 + 25 = 38 bytes, and 5460 index entries of 12 bytes
  // fill 65520.
  const std::vector<Pin> pins = {
      {"IndexHeader size", index_layout::kHeaderSize, 12},
      {"FirstEntryOffset field", index_layout::kFirstEntryOffsetField, 4},
      {"table entry size", index_layout::kTableEntrySize, 47},
      {"most table entries", index_layout::kMaxTableEntries, 255},
      {"path field", index_layout::kPathField, 0},
      {"path characters", index_layout::kPathMax, 40},
      {"extension field", index_layout::kExtensionField, 41},
      {"extension characters", index_layout::kExtensionMax, 3},
      {"HighestZone field", index_layout::kHighestZoneField, 45},
      {"IndexFlag value", index_layout::kIndexFlag, 1},
      {"IndexFlag size", index_layout::kIndexFlagSize, 1},
      {"smallest FirstEntryOffset", index_layout::kFirstEntryMinimum, 13},
      {"IndexEntry size", index_layout::kIndexEntrySize, 12},
      {"WorkRecord size", work_record::kRecordSize, 38},
      {"record: nodelist number", work_record::kNodelist, 0},
      {"record: zone", work_record::kZone, 1},
      {"record: net", work_record::kNet, 3},
      {"record: node", work_record::kNode, 5},
      {"record: RestLength", work_record::kRestLength, 7},
      {"record: RestOffset", work_record::kRestOffset, 8},
      {"record: sysop name", work_record::kSysopName, 12},
      {"record: sysop name characters", work_record::kSysopNameMax, 25},
      {"CONFIG.SL2 index directory record", config_layout::kIndexDirRecord, 155},
      {"CONFIG.SL2 index directory characters", config_layout::kIndexDirMax, 45},
      {"CONFIG.SL2 record size", config_layout::kIndexDirRecordSize, 46},
      {"NetEntry size", net_entry::kNetEntrySize, 10},
      {"NetEntry: zone", net_entry::kZone, 0},
      {"NetEntry: net", net_entry::kNet, 2},
      {"NetEntry: count", net_entry::kCount, 4},
      {"NetEntry: first ordinal", net_entry::kFirst, 6},
      {"text buffer (block 2)", kTextBufferBytes, 65520},
      {"chain block (block 3)", kChainBlockBytes, 65520},
      {"letters per chain block", kLettersPerBlock, 65516},
      {"OutputBuffer entries", kOutputCapacity, 5460},
  };
  for (const Pin& pin : pins) EXPECT_EQ(pin.value, pin.documented) << pin.what;
  // The names are turned into strings so that their text is compared and not the addresses of two
  // literals.
  EXPECT_EQ(std::string(kIndexName), "NLINDEX.SL2");
  EXPECT_EQ(std::string(kNewIndexName), "NLINDEX.BAR");
  EXPECT_EQ(std::string(kConfigName), "CONFIG.SL2");
}

// The header's FirstEntryOffset gives the table: 13 + 47 n, with what is
// left over reported rather than rounded away.
TEST(FileLayouts, TheHeaderGivesTheTable) {
  struct Case {
    int32_t first_entry;
    bool gives_table;
    // Slack is the remainder after whole entries: 61 - 13 = 48 gives one entry and 1 byte over,
    // and 59 - 13 = 46 gives none and 46 over. An offset below 13 gives no table at all.
    int32_t entries, slack;
  } cases[] = {
      {12, false, 0, 0},
      {-1, false, 0, 0},
      {13, true, 0, 0},
      {60, true, 1, 0},
      {61, true, 1, 1},
      {59, true, 0, 46},
      {13 + 47 * 255, true, 255, 0},
  };
  for (const Case& c : cases) {
    // The bytes around the offset field are non-zero, so a decoder reading from the wrong place
    // would return a different number.
    uint8_t header[index_layout::kHeaderSize] = {0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0, 1, 2, 3, 4};
    PutI32(header + index_layout::kFirstEntryOffsetField, c.first_entry);
    IndexHeaderFields fields;
    ASSERT_EQ(DecodeIndexHeader(header, &fields), c.gives_table) << c.first_entry;
    // The offset is handed back even when it is refused, so a caller can still report the value it
    // found.
    EXPECT_EQ(fields.FirstEntryOffset, c.first_entry);
    if (!c.gives_table) continue;
    EXPECT_EQ(fields.table_entries, c.entries) << c.first_entry;
    EXPECT_EQ(fields.table_slack, c.slack) << c.first_entry;
  }
}

// A table entry decoded: its counted path and extension cut to their
// fields' capacity whatever their length bytes claim, HighestZone
// little-endian, and an empty path a cleared slot whatever else it holds.
TEST(FileLayouts, ATableEntryDecodes) {
  struct Case {
    const char* what;
    uint8_t path_length, extension_length;
    uint8_t zone_low, zone_high;
    std::string path, extension;
    uint16_t highest_zone;
    bool cleared;
  } cases[] = {
      {"a list", 8, 3, 2, 0, "NODELIST", "122", 2, false},
      {"HighestZone past 255", 1, 0, 0x02, 0x01, "N", "", 258, false},
      {"lengths past the fields", 200, 9, 0, 0, std::string(40, 'P'), "EEE", 0, false},
      {"cleared, bytes left behind", 0, 3, 7, 0, "", "EEE", 7, true},
  };
  for (const Case& c : cases) {
    uint8_t entry[index_layout::kTableEntrySize];
    // The path area is filled with P and the extension with E before any real text goes in.
    // Characters beyond a length byte are therefore visible filler, and reading too many of them
    // changes the result.
    for (uint8_t& byte : entry) byte = 'P';
    for (int i = 1; i <= index_layout::kExtensionMax; ++i)
      entry[index_layout::kExtensionField + i] = 'E';
    if (c.path == "NODELIST") std::memcpy(entry + index_layout::kPathField + 1, "NODELIST", 8);
    if (c.extension == "122") std::memcpy(entry + index_layout::kExtensionField + 1, "122", 3);
    if (c.path == "N") entry[index_layout::kPathField + 1] = 'N';
    // The length bytes are set on their own, whatever text is in place. With 200 and 9 the decoder
    // must stop at 40 and 3 characters instead of running on into the next field.
    entry[index_layout::kPathField] = c.path_length;
    entry[index_layout::kExtensionField] = c.extension_length;
    entry[index_layout::kHighestZoneField] = c.zone_low;
    entry[index_layout::kHighestZoneField + 1] = c.zone_high;
    const TableEntryFields fields = DecodeTableEntry(entry);
    EXPECT_EQ(fields.path, c.path) << c.what;
    EXPECT_EQ(fields.extension, c.extension) << c.what;
    EXPECT_EQ(fields.highest_zone, c.highest_zone) << c.what;
    // An empty path alone makes a slot cleared. The last row still expects its extension EEE and
    // zone 7 to be decoded, so callers have to ask cleared() before using them.
    EXPECT_EQ(fields.cleared(), c.cleared) << c.what;
    if (!c.cleared) {
      // The dot is there even without an extension: path N gives "N." here.
      EXPECT_EQ(fields.file(), c.path + "." + c.extension) << c.what;
    }
  }
}

// The encoders write what the decoder reads back, a text past its field cut
// to the field's capacity and every byte the fields leave over zero, so that
// an entry encoded over old bytes keeps none of them.
TEST(FileLayouts, ATableEntryEncodes) {
  struct Case {
    const char* what;
    std::string path, extension;
    uint16_t highest_zone;
    std::string want_path, want_extension;
    bool cleared, short_path;
  } cases[] = {
      {"a list", "NODELIST", "122", 2, "NODELIST", "122", false, false},
      {"both fields full", std::string(40, 'P'), "365", 65535, std::string(40, 'P'), "365", false,
       false},
      {"both past their fields", std::string(41, 'Q'), "1234", 258, std::string(40, 'Q'), "123",
       false, false},
      {"a path of 4, cleared by a compile", "NETS", "", 0, "NETS", "", false, true},
      {"a path of 5", "NETS1", "", 0, "NETS1", "", false, false},
      {"no path", "", "", 0, "", "", true, true},
  };
  for (const Case& c : cases) {
    uint8_t entry[index_layout::kTableEntrySize];
    // Old bytes are imitated with 0xAA, so any byte the encoder fails to write stands out in the
    // zero checks below.
    std::memset(entry, 0xAA, sizeof entry);
    TableEntryFields fields;
    fields.path = c.path;
    fields.extension = c.extension;
    fields.highest_zone = c.highest_zone;
    EncodeTableEntry(fields, entry);
    const TableEntryFields back = DecodeTableEntry(entry);
    EXPECT_EQ(back.path, c.want_path) << c.what;
    EXPECT_EQ(back.extension, c.want_extension) << c.what;
    EXPECT_EQ(back.highest_zone, c.highest_zone) << c.what;
    EXPECT_EQ(back.cleared(), c.cleared) << c.what;
    // EntryCleared and EntryHighestZone work on the raw bytes, and must agree with what the full
    // decoder says of the same entry.
    EXPECT_EQ(EntryCleared(entry), c.cleared) << c.what;
    // A path of 4 characters counts as short and one of 5 does not. The empty path is both short
    // and cleared, so the two answers can overlap.
    EXPECT_EQ(back.short_path(), c.short_path) << c.what;
    EXPECT_EQ(EntryHighestZone(entry), c.highest_zone) << c.what;
    // The bytes themselves, as the layout places them.
    EXPECT_EQ(entry[index_layout::kPathField], c.want_path.size()) << c.what;
    EXPECT_EQ(entry[index_layout::kExtensionField], c.want_extension.size()) << c.what;
    EXPECT_EQ(entry[index_layout::kHighestZoneField], c.highest_zone & 0xFF) << c.what;
    EXPECT_EQ(entry[index_layout::kHighestZoneField + 1], c.highest_zone >> 8) << c.what;
    // Character i sits at offset i because offset 0 is the length. For NODELIST the loop covers
    // bytes 9 to 40; for a full path it has nothing to check.
    for (int i = 1 + static_cast<int>(c.want_path.size()); i <= index_layout::kPathMax; ++i) {
      EXPECT_EQ(entry[index_layout::kPathField + i], 0) << c.what << ", path byte " << i;
    }
    for (int i = 1 + static_cast<int>(c.want_extension.size()); i <= index_layout::kExtensionMax;
         ++i) {
      EXPECT_EQ(entry[index_layout::kExtensionField + i], 0) << c.what << ", extension byte " << i;
    }
  }
}

// The single-field encoders touch their own field only: a compile records
// the extension it found over an older, longer one and restarts HighestZone,
// and the path stays as it was.
TEST(FileLayouts, ATableEntryFieldIsSetAlone) {
  struct Case {
    const char* what;
    std::string extension;
    uint16_t zone;
    std::string want_extension;
  } cases[] = {
      {"a shorter extension", "7", 0, "7"},
      {"an extension past the field", "12345", 1, "123"},
      {"no extension", "", 65535, ""},
  };
  for (const Case& c : cases) {
    uint8_t entry[index_layout::kTableEntrySize];
    TableEntryFields fields;
    fields.path = "NODELIST";
    fields.extension = "365";
    fields.highest_zone = 4;
    // Every row starts from an entry with a full three-character extension and a non-zero zone, so
    // both setters have something to overwrite.
    EncodeTableEntry(fields, entry);
    uint8_t before[sizeof entry];
    std::memcpy(before, entry, sizeof entry);
    SetEntryExtension(entry, c.extension);
    SetEntryHighestZone(entry, c.zone);
    const TableEntryFields back = DecodeTableEntry(entry);
    EXPECT_EQ(back.path, "NODELIST") << c.what;
    EXPECT_EQ(back.extension, c.want_extension) << c.what;
    EXPECT_EQ(back.highest_zone, c.zone) << c.what;
    // The first 41 bytes are the path's length and characters, which neither setter may touch.
    EXPECT_EQ(std::memcmp(entry, before, index_layout::kExtensionField), 0) << c.what;
    // The extension's characters past its length keep the older ones.
    for (int i = 1 + static_cast<int>(c.want_extension.size()); i <= index_layout::kExtensionMax;
         ++i) {
      // Unlike EncodeTableEntry, the setter does not zero the rest: 7 written over 365 leaves
      // length 1 and the bytes 7, 6, 5. A comparison of whole entries must allow for this.
      EXPECT_EQ(entry[index_layout::kExtensionField + i], before[index_layout::kExtensionField + i])
          << c.what << ", extension byte " << i;
    }
  }
  uint8_t entry[index_layout::kTableEntrySize];
  std::memset(entry, 0xAA, sizeof entry);
  // All 47 bytes become zero, although a zero path length would be enough for EntryCleared.
  ClearTableEntry(entry);
  for (uint8_t byte : entry) EXPECT_EQ(byte, 0);
  EXPECT_TRUE(EntryCleared(entry));
}

// FirstEntryOffset is written where the header's decoder reads it, the
// package's own bytes around it left alone.
TEST(FileLayouts, TheHeaderEncodes) {
  // 0x01020304 has four different bytes, so a swapped order would show. The value -1 is written
  // and read back like the others, though the decoder refuses it as a table position.
  for (int32_t offset : {index_layout::kFirstEntryMinimum, 13 + 47 * 255, 0x01020304, -1}) {
    uint8_t header[index_layout::kHeaderSize];
    std::memset(header, 0x5A, sizeof header);
    SetFirstEntryOffset(header, offset);
    IndexHeaderFields fields;
    EXPECT_EQ(DecodeIndexHeader(header, &fields), offset >= index_layout::kFirstEntryMinimum)
        << offset;
    EXPECT_EQ(fields.FirstEntryOffset, offset);
    EXPECT_EQ(GetI32(header + index_layout::kFirstEntryOffsetField), offset);
    // Bytes 4 to 7 are the offset field; these eight are the rest of the 12-byte header.
    for (int i : {0, 1, 2, 3, 8, 9, 10, 11}) EXPECT_EQ(header[i], 0x5A) << offset << ", byte " << i;
  }
}

TEST(FileLayouts, NumbersAreLittleEndian) {
  uint8_t bytes[4] = {};
  PutI32(bytes, 0x12345678);
  // Single bytes are checked as well as the round trip, because a Put and a Get that shared the
  // wrong byte order would still agree with each other.
  EXPECT_EQ(bytes[0], 0x78);
  EXPECT_EQ(bytes[3], 0x12);
  EXPECT_EQ(GetI32(bytes), 0x12345678);
  // A negative number shows that the sign survives being put together from bytes.
  PutI32(bytes, -2);
  EXPECT_EQ(GetI32(bytes), -2);
  // 0xBEEF has its top bit set, so it would come back negative if the two bytes were read as a
  // signed number.
  PutU16(bytes, 0xBEEF);
  EXPECT_EQ(bytes[0], 0xEF);
  EXPECT_EQ(GetU16(bytes), 0xBEEF);
}

}  // namespace
}  // namespace kelpie
