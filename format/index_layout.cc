#include "format/index_layout.h"

#include <algorithm>

#include "format/bytes.h"

namespace kelpie {

using namespace index_layout;

bool DecodeIndexHeader(const uint8_t* header, IndexHeaderFields* fields) {
  fields->FirstEntryOffset = GetI32(header + kFirstEntryOffsetField);
  if (fields->FirstEntryOffset < kFirstEntryMinimum) return false;
  const int32_t table_bytes = fields->FirstEntryOffset - kFirstEntryMinimum;
  fields->table_entries = table_bytes / kTableEntrySize;
  fields->table_slack = table_bytes % kTableEntrySize;
  return true;
}

std::string EntryPath(const uint8_t* entry) {
  int length = std::min<int>(entry[kPathField], kPathMax);
  return std::string(reinterpret_cast<const char*>(entry + kPathField + 1), length);
}

std::string EntryExtension(const uint8_t* entry) {
  int length = std::min<int>(entry[kExtensionField], kExtensionMax);
  return std::string(reinterpret_cast<const char*>(entry + kExtensionField + 1), length);
}

TableEntryFields DecodeTableEntry(const uint8_t* entry) {
  TableEntryFields fields;
  fields.path = EntryPath(entry);
  fields.extension = EntryExtension(entry);
  fields.highest_zone = GetU16(entry + kHighestZoneField);
  return fields;
}

}  // namespace kelpie
