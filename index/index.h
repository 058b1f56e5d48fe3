// The index file NLINDEX.SL2: finding it, its layout, and writing the new
// index beside it as NLINDEX.BAR before it takes the old one's place.
//
// Layout, all numbers little-endian:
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
// NodelistEntry, 47 bytes:
//   0   41  path: length byte and up to 40 characters, without extension
//   41  4   extension: length byte and up to 3 characters, without the dot
//   45  2   HighestZone: the highest zone of a ZONE line in the last compile
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace kelpie {

struct Run;

namespace index_layout {
constexpr int kHeaderSize = 12;
constexpr int kFirstEntryOffsetField = 4;
constexpr int kEntrySize = 47;
constexpr int kPathField = 0;
constexpr int kPathMax = 40;
constexpr int kExtensionField = 41;
constexpr int kExtensionMax = 3;
constexpr int kHighestZoneField = 45;
constexpr int kMaxEntries = 255;
constexpr int kIndexEntrySize = 12;
constexpr uint8_t kIndexFlag = 1;
// CONFIG.SL2: the directory of NLINDEX.SL2 at byte 155, a length byte and up
// to 45 characters.
constexpr int kConfigRecordOffset = 155;
constexpr int kConfigRecordSize = 46;
constexpr int kIndexDirMax = 45;
}  // namespace index_layout

constexpr const char* kIndexName = "NLINDEX.SL2";
constexpr const char* kNewIndexName = "NLINDEX.BAR";
constexpr const char* kConfigName = "CONFIG.SL2";

struct IndexState {
  std::string IndexDir;  // a prefix put before the file names
  uint8_t header[index_layout::kHeaderSize] = {};
  int32_t NodelistCount = 0;
  uint8_t* NodelistTable = nullptr;  // NodelistCount * 47 bytes
  // The mode existing files are opened in: read and write, deny none.
  int OpenMode = kOpenModeReadWriteDenyNone;
  FileHandle new_index = kNoFile;  // NLINDEX.BAR while it is written
  uint8_t* output = nullptr;       // OutputBuffer (block 2)
  int32_t output_count = 0;        // OutputCount
};

// Entry k (1-based) of the table in memory.
uint8_t* TableEntry(Run& run, int k);
// The path and extension of an entry, cut to their fields' capacity.
std::string EntryPath(const uint8_t* entry);
std::string EntryExtension(const uint8_t* entry);

// True when a search for name finds anything, whatever its attributes.
bool FileExists(Run& run, const std::string& name);
// Finds NLINDEX.SL2 in the current directory, or through RIVUV and CONFIG.SL2.
bool FindIndex(Run& run);
// Reads the IndexHeader and the nodelist table.
void ReadIndex(Run& run);
// Creates NLINDEX.BAR with the header, the table and the IndexFlag.
void CreateNewIndex(Run& run);
// Puts one 12-byte entry into the OutputBuffer, writing it out when full.
void EmitEntry(Run& run, const uint8_t* entry);
void FlushOutput(Run& run);
// Commits and closes NLINDEX.BAR and renames it over NLINDEX.SL2.
void ReplaceIndex(Run& run);

}  // namespace kelpie
