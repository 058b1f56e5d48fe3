#include "format/node_record.h"

#include <algorithm>
#include <cstring>

#include "format/bytes.h"

namespace kelpie {

using namespace node_record;

void EncodeNodeRecord(uint8_t* record, uint8_t nodelist, uint16_t zone, uint16_t net,
                      uint16_t node, uint8_t rest_length, int32_t rest_offset,
                      const uint8_t* name) {
  record[kNodelist] = nodelist;
  PutU16(record + kZone, zone);
  PutU16(record + kNet, net);
  PutU16(record + kNode, node);
  record[kRestLength] = rest_length;
  PutI32(record + kRestOffset, rest_offset);
  uint8_t length = std::min<uint8_t>(name[0], kSysopNameMax);
  record[kSysopName] = length;
  std::memcpy(record + kSysopName + 1, name + 1, length);
  // The bytes after the name are zeros: the work file holds nothing of
  // earlier records, and the name pass compares the name's whole room.
  std::memset(record + kSysopName + 1 + length, 0, kSysopNameMax - length);
}

NodeFields DecodeNodeRecord(const uint8_t* record) {
  NodeFields f;
  f.nodelist = record[kNodelist];
  f.zone = GetU16(record + kZone);
  f.net = GetU16(record + kNet);
  f.node = GetU16(record + kNode);
  f.rest_length = record[kRestLength];
  f.rest_offset = GetI32(record + kRestOffset);
  f.name_length = std::min<uint8_t>(record[kSysopName], kSysopNameMax);
  std::memcpy(f.name, record + kSysopName + 1, f.name_length);
  return f;
}

}  // namespace kelpie
