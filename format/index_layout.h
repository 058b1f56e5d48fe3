// The layout of the index file NLINDEX.SL2 (docs/index-format.md has it with
// a worked example). All numbers are little-endian.
//
//   offset           size    contents
//   0                12      IndexHeader
//   12               47 * n  the nodelist table, entry k at 12 + 47 * (k - 1)
//   12 + 47n         1       IndexFlag (1)
//   13 + 47n         12 * A  node section, in zone, net, node order
//   13 + 47n + 12A   12 * B  name section, in sysop-name order, byte 0 negated
//
// IndexHeader: bytes 0-3 and 8-11 are the BBS package's own and are carried
// over unchanged; bytes 4-7 are FirstEntryOffset (signed 32-bit), 13 + 47n.
//
// NodelistEntry (a table entry), 47 bytes:
//   0   41  path: length byte and up to 40 characters, without extension
//   41  4   extension: length byte and up to 3 characters, without the dot
//   45  2   HighestZone: the highest zone of a ZONE line in the last compile
//
// IndexEntry, 12 bytes: the first 12 bytes of the node's work record
// (format/work_record.h), byte 0 negated in the name section.
#pragma once

#include <cstdint>
#include <string>

namespace kelpie {

constexpr const char* kIndexName = "NLINDEX.SL2";
constexpr const char* kNewIndexName = "NLINDEX.BAR";

namespace index_layout {
constexpr int kHeaderSize = 12;
constexpr int kFirstEntryOffsetField = 4;

constexpr int kTableEntrySize = 47;
constexpr int kMaxTableEntries = 255;
constexpr int kPathField = 0;
constexpr int kPathMax = 40;
constexpr int kExtensionField = 41;
constexpr int kExtensionMax = 3;
constexpr int kHighestZoneField = 45;

constexpr uint8_t kIndexFlag = 1;
constexpr int kIndexFlagSize = 1;
// The smallest FirstEntryOffset: the header and the flag, no table.
constexpr int kFirstEntryMinimum = kHeaderSize + kIndexFlagSize;

constexpr int kIndexEntrySize = 12;

static_assert(kPathField + 1 + kPathMax == kExtensionField, "the extension follows the path");
static_assert(kExtensionField + 1 + kExtensionMax == kHighestZoneField);
static_assert(kHighestZoneField + 2 == kTableEntrySize, "HighestZone ends the entry");
}  // namespace index_layout

// What an IndexHeader says of the table behind it.
struct IndexHeaderFields {
  int32_t FirstEntryOffset = 0;
  int32_t table_entries = 0;  // whole 47-byte entries before the flag
  int32_t table_slack = 0;    // bytes left over after them (0 in a sound index)
};

// Decodes the 12 header bytes. False when FirstEntryOffset is below 13, so
// that the header gives no table at all; the caller judges a table of more
// than 255 entries.
bool DecodeIndexHeader(const uint8_t* header, IndexHeaderFields* fields);
// Writes FirstEntryOffset into the 12 header bytes, the others untouched.
void SetFirstEntryOffset(uint8_t* header, int32_t first_entry_offset);

// The path and extension of a table entry, cut to their fields' capacity.
std::string EntryPath(const uint8_t* entry);
std::string EntryExtension(const uint8_t* entry);

// A table entry (NodelistEntry), decoded. A slot with an empty path is
// cleared: it names no nodelist.
struct TableEntryFields {
  std::string path, extension;  // cut to their fields' capacity
  uint16_t highest_zone = 0;
  bool cleared() const { return path.empty(); }
  // A path of 4 characters or fewer, which a compile clears to zero bytes.
  bool short_path() const { return path.size() <= 4; }
  // The name the compiler opens: the path, a dot and the extension.
  std::string file() const { return path + "." + extension; }
};
TableEntryFields DecodeTableEntry(const uint8_t* entry);

// Single fields of an entry, read without decoding the rest.
bool EntryCleared(const uint8_t* entry);
uint16_t EntryHighestZone(const uint8_t* entry);

// The encoders. A text longer than its field is cut to the field's
// capacity, as the decoder cuts it.
//
// The whole 47 bytes: the fields, and zero in every byte they leave over.
void EncodeTableEntry(const TableEntryFields& fields, uint8_t* entry);
// The extension's length byte and characters; the field's bytes past them
// keep what they held.
void SetEntryExtension(uint8_t* entry, const std::string& extension);
void SetEntryHighestZone(uint8_t* entry, uint16_t zone);
// Zero in all 47 bytes: a slot that names no nodelist.
void ClearTableEntry(uint8_t* entry);

}  // namespace kelpie
