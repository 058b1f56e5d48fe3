// WorkRecord: the work file's record of one node, 38 bytes, little-endian,
// no gaps. Bytes 0 to 11 are exactly the node's IndexEntry in NLINDEX.SL2.
//
//   offset size field
//   0      1    nodelist number (1-based place of its table entry)
//   1      2    zone
//   3      2    net
//   5      2    node
//   7      1    RestLength: characters of the line after the number's comma
//   8      4    RestOffset: byte offset of those characters in the nodelist
//   12     26   sysop name: length byte (0..25), then the characters, then
//               zeros to the end of the record
#pragma once

#include <cstdint>
#include <cstring>

#include "format/bytes.h"
#include "format/index_layout.h"

namespace kelpie {

namespace work_record {
constexpr int kRecordSize = 38;
constexpr int kNodelist = 0;
constexpr int kZone = 1;
constexpr int kNet = 3;
constexpr int kNode = 5;
constexpr int kRestLength = 7;
constexpr int kRestOffset = 8;
constexpr int kSysopName = 12;
constexpr int kSysopNameMax = 25;

static_assert(kSysopName == index_layout::kIndexEntrySize,
              "the IndexEntry is the record up to the sysop name");
static_assert(kSysopName + 1 + kSysopNameMax == kRecordSize, "the name room ends the record");
}  // namespace work_record

// The first 12 bytes, which are also the node's IndexEntry, decoded. In
// the name section of NLINDEX.SL2 byte 0 stands negated; nodelist is the
// byte as it stands.
struct IndexEntryFields {
  uint8_t nodelist = 0;
  uint16_t zone = 0, net = 0, node = 0;
  uint8_t rest_length = 0;
  int32_t rest_offset = 0;
};

// The one codec of those 12 bytes, used by the compile's records, the
// index's entries and every reader of them.
inline void EncodeIndexEntry(uint8_t* bytes, const IndexEntryFields& f) {
  using namespace work_record;
  bytes[kNodelist] = f.nodelist;
  PutU16(bytes + kZone, f.zone);
  PutU16(bytes + kNet, f.net);
  PutU16(bytes + kNode, f.node);
  bytes[kRestLength] = f.rest_length;
  PutI32(bytes + kRestOffset, f.rest_offset);
}
inline IndexEntryFields DecodeIndexEntry(const uint8_t* bytes) {
  using namespace work_record;
  IndexEntryFields f;
  f.nodelist = bytes[kNodelist];
  f.zone = GetU16(bytes + kZone);
  f.net = GetU16(bytes + kNet);
  f.node = GetU16(bytes + kNode);
  f.rest_length = bytes[kRestLength];
  f.rest_offset = GetI32(bytes + kRestOffset);
  return f;
}

// One node's record, decoded (for tests and tools; the passes work on bytes).
struct NodeFields : IndexEntryFields {
  uint8_t name_length = 0;
  uint8_t name[work_record::kSysopNameMax] = {};
};

// The record from a name room laid out as the record keeps it: the length
// (at most 25), the characters and zeros to the 26th byte, as the line
// split leaves it. The room is copied whole, so the record is written with
// fixed-size stores only.
inline void EncodeWorkRecordFromRoom(uint8_t* record, const IndexEntryFields& entry,
                                     const uint8_t* room) {
  EncodeIndexEntry(record, entry);
  std::memcpy(record + work_record::kSysopName, room, 1 + work_record::kSysopNameMax);
}
inline void EncodeWorkRecordFromRoom(uint8_t* record, uint8_t nodelist, uint16_t zone, uint16_t net,
                                     uint16_t node, uint8_t rest_length, int32_t rest_offset,
                                     const uint8_t* room) {
  EncodeWorkRecordFromRoom(record, {nodelist, zone, net, node, rest_length, rest_offset}, room);
}

// The same from a name that is only length-prefixed (name[0] the length):
// it is cut to its first 25 characters and the room after it zeroed, then
// encoded as above.
void EncodeWorkRecord(uint8_t* record, const IndexEntryFields& entry, const uint8_t* name);
inline void EncodeWorkRecord(uint8_t* record, uint8_t nodelist, uint16_t zone, uint16_t net,
                             uint16_t node, uint8_t rest_length, int32_t rest_offset,
                             const uint8_t* name) {
  EncodeWorkRecord(record, {nodelist, zone, net, node, rest_length, rest_offset}, name);
}
NodeFields DecodeWorkRecord(const uint8_t* record);

}  // namespace kelpie
