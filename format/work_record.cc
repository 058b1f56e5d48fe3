#include "format/work_record.h"

#include <algorithm>
#include <cstring>

#include "format/bytes.h"

namespace kelpie {

using namespace work_record;

void EncodeWorkRecord(uint8_t* record, const IndexEntryFields& entry, const uint8_t* name) {
  // The bytes after the name are zeros: the work file holds nothing of
  // earlier records, and the name pass compares the name's whole room.
  uint8_t room[1 + kSysopNameMax] = {};
  const uint8_t length = std::min<uint8_t>(name[0], kSysopNameMax);
  room[0] = length;
  std::memcpy(room + 1, name + 1, length);
  EncodeWorkRecordFromRoom(record, entry, room);
}

NodeFields DecodeWorkRecord(const uint8_t* record) {
  NodeFields f;
  static_cast<IndexEntryFields&>(f) = DecodeIndexEntry(record);
  f.name_length = std::min<uint8_t>(record[kSysopName], kSysopNameMax);
  std::memcpy(f.name, record + kSysopName + 1, f.name_length);
  return f;
}

}  // namespace kelpie
