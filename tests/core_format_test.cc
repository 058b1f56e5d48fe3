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
  struct Pin {
    const char* what;
    int64_t value;
    int64_t documented;
  };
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
    uint8_t header[index_layout::kHeaderSize] = {0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0, 1, 2, 3, 4};
    PutI32(header + index_layout::kFirstEntryOffsetField, c.first_entry);
    IndexHeaderFields fields;
    ASSERT_EQ(DecodeIndexHeader(header, &fields), c.gives_table) << c.first_entry;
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
    for (uint8_t& byte : entry) byte = 'P';
    for (int i = 1; i <= index_layout::kExtensionMax; ++i)
      entry[index_layout::kExtensionField + i] = 'E';
    if (c.path == "NODELIST") std::memcpy(entry + index_layout::kPathField + 1, "NODELIST", 8);
    if (c.extension == "122") std::memcpy(entry + index_layout::kExtensionField + 1, "122", 3);
    if (c.path == "N") entry[index_layout::kPathField + 1] = 'N';
    entry[index_layout::kPathField] = c.path_length;
    entry[index_layout::kExtensionField] = c.extension_length;
    entry[index_layout::kHighestZoneField] = c.zone_low;
    entry[index_layout::kHighestZoneField + 1] = c.zone_high;
    const TableEntryFields fields = DecodeTableEntry(entry);
    EXPECT_EQ(fields.path, c.path) << c.what;
    EXPECT_EQ(fields.extension, c.extension) << c.what;
    EXPECT_EQ(fields.highest_zone, c.highest_zone) << c.what;
    EXPECT_EQ(fields.cleared(), c.cleared) << c.what;
    if (!c.cleared) {
      EXPECT_EQ(fields.file(), c.path + "." + c.extension) << c.what;
    }
  }
}

TEST(FileLayouts, NumbersAreLittleEndian) {
  uint8_t bytes[4] = {};
  PutI32(bytes, 0x12345678);
  EXPECT_EQ(bytes[0], 0x78);
  EXPECT_EQ(bytes[3], 0x12);
  EXPECT_EQ(GetI32(bytes), 0x12345678);
  PutI32(bytes, -2);
  EXPECT_EQ(GetI32(bytes), -2);
  PutU16(bytes, 0xBEEF);
  EXPECT_EQ(bytes[0], 0xEF);
  EXPECT_EQ(GetU16(bytes), 0xBEEF);
}

}  // namespace
}  // namespace kelpie
