/*
 * Converts the index file's header and table entries between raw bytes and decoded fields, in
 * buffers the caller owns. No function checks a buffer's length, so the caller must supply all 12
 * header bytes or 47 entry bytes.
 */
#include "format/index_layout.h"

#include <algorithm>
#include <cstring>

#include "format/bytes.h"

namespace kelpie {

using namespace index_layout;

bool DecodeIndexHeader(const uint8_t* header, IndexHeaderFields* fields) {
  fields->FirstEntryOffset = GetI32(header + kFirstEntryOffsetField);
  // Also stops negative offsets, so the division below never sees a negative table size; on false,
  // table_entries and table_slack keep their earlier values.
  if (fields->FirstEntryOffset < kFirstEntryMinimum) return false;
  // An offset of 110 leaves 97 bytes: two entries and a slack of 3.
  const int32_t table_bytes = fields->FirstEntryOffset - kFirstEntryMinimum;
  fields->table_entries = table_bytes / kTableEntrySize;
  fields->table_slack = table_bytes % kTableEntrySize;
  return true;
}

void SetFirstEntryOffset(uint8_t* header, int32_t first_entry_offset) {
  PutI32(header + kFirstEntryOffsetField, first_entry_offset);
}

std::string EntryPath(const uint8_t* entry) {
  // A length byte can say up to 255; unclamped, the read would run on into the extension.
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

bool EntryCleared(const uint8_t* entry) { return entry[kPathField] == 0; }

uint16_t EntryHighestZone(const uint8_t* entry) { return GetU16(entry + kHighestZoneField); }

namespace {

// A length byte and up to `capacity` characters of `text`.
void PutText(uint8_t* field, int capacity, const std::string& text) {
  // Cut before narrowing to a byte: 260 characters would otherwise become a length of 4.
  const size_t length = std::min<size_t>(text.size(), static_cast<size_t>(capacity));
  field[0] = static_cast<uint8_t>(length);
  std::memcpy(field + 1, text.data(), length);
}

}  // namespace

void EncodeTableEntry(const TableEntryFields& fields, uint8_t* entry) {
  // Must come first, since PutText leaves the bytes after a short text untouched.
  ClearTableEntry(entry);
  PutText(entry + kPathField, kPathMax, fields.path);
  PutText(entry + kExtensionField, kExtensionMax, fields.extension);
  SetEntryHighestZone(entry, fields.highest_zone);
}

void SetEntryExtension(uint8_t* entry, const std::string& extension) {
  PutText(entry + kExtensionField, kExtensionMax, extension);
}

void SetEntryHighestZone(uint8_t* entry, uint16_t zone) { PutU16(entry + kHighestZoneField, zone); }

void ClearTableEntry(uint8_t* entry) { std::memset(entry, 0, kTableEntrySize); }

}  // namespace kelpie
