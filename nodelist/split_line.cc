// Splitting a nodelist line into the three fields the index needs.
#include "nodelist/nodelist.h"

namespace kelpie {

namespace {

enum Field { kKeyword, kNumber, kSysop };

inline uint8_t Upper(uint8_t c) { return (c >= 0x61 && c <= 0x7A) ? static_cast<uint8_t>(c & 0xDF) : c; }

}  // namespace

void SplitLine(LineFields& fields) {
  fields.keyword[0] = 0;
  fields.number_text[0] = 0;
  fields.sysop_name[0] = 0;
  const uint8_t* line = fields.current_line + 1;
  const int length = fields.current_line[0];
  if (length <= 2 || line[0] == ';') {
    fields.line_rejected = 1;
    return;
  }
  uint8_t* targets[3] = {fields.keyword, fields.number_text, fields.sysop_name};
  int i = 0;
  for (int field = kKeyword; field <= kSysop; ++field) {
    uint8_t* target = targets[field];
    int copied = 0;
    // A field longer than its room keeps its first 127 characters and still
    // ends at its comma.
    while (i < length && line[i] != ',') {
      uint8_t c = Upper(line[i]);
      if (field == kSysop && c == '_') c = ' ';
      if (copied < kFieldMax) target[1 + copied++] = c;
      ++i;
    }
    if (i == length) {  // the line ended before the field's comma
      fields.line_rejected = 1;
      return;
    }
    ++i;  // the comma
    if (field == kNumber) {
      fields.rest_length = static_cast<uint8_t>(length - i);
      // System name and location are passed over.
      for (int skip = 0; skip < 2; ++skip) {
        while (i < length && line[i] != ',') ++i;
        if (i < length) ++i;
      }
    }
    target[0] = static_cast<uint8_t>(copied);
    if (field == kSysop) break;
    if (i == length) {
      // A line that ends directly after its keyword's comma has no rest.
      if (field == kKeyword) fields.rest_length = 0;
      break;
    }
  }
  fields.line_rejected = 0;
}

Build::Number ParseNumber(const LineFields& fields) {
  uint32_t value = 0;
  const int length = fields.number_text[0];
  for (int i = 1; i <= length; ++i) {
    uint8_t c = fields.number_text[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  // kelpie's numbers wrap at 16 bits, kelpieos2's at 32.
  return static_cast<Build::Number>(value);
}

}  // namespace kelpie
