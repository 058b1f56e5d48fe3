// The reference split: see reference_split_line.h.
#include "tests/reference_split_line.h"

#include <algorithm>
#include <cstring>

namespace kelpie {

namespace {

enum Field { kKeyword, kNumber, kSysop };

// What a byte becomes in a field: small letters a to z become capitals, and
// in the sysop name an underscore becomes a blank; every other byte stays.
struct FieldTables {
  uint8_t plain[256];
  uint8_t sysop[256];
  constexpr FieldTables() : plain(), sysop() {
    for (int c = 0; c < 256; ++c) {
      plain[c] = static_cast<uint8_t>(c >= 0x61 && c <= 0x7A ? (c & 0xDF) : c);
      sysop[c] = c == '_' ? ' ' : plain[c];
    }
  }
};
constexpr FieldTables kTables;

}  // namespace

void SplitLine(LineFields& fields) {
  fields.keyword[0] = 0;
  fields.number_text[0] = 0;
  fields.sysop_name[0] = 0;
  const uint8_t* line = fields.CurrentLine + 1;
  const int length = fields.CurrentLine[0];
  if (length <= 2 || line[0] == ';') {
    fields.line_rejected = 1;
    return;
  }
  const uint8_t* const end = line + length;
  uint8_t* targets[3] = {fields.keyword, fields.number_text, fields.sysop_name};
  const uint8_t* p = line;
  for (int field = kKeyword; field <= kSysop; ++field) {
    const uint8_t* comma =
        static_cast<const uint8_t*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
    if (comma == nullptr) {  // the line ended before the field's comma
      fields.line_rejected = 1;
      return;
    }
    // A field longer than its room keeps its first 127 characters and still
    // ends at its comma.
    uint8_t* target = targets[field];
    const int copied = std::min<int>(static_cast<int>(comma - p), kFieldMax);
    const uint8_t* table = field == kSysop ? kTables.sysop : kTables.plain;
    for (int i = 0; i < copied; ++i) target[1 + i] = table[p[i]];
    p = comma + 1;
    if (field == kNumber) {
      fields.rest_length = static_cast<uint8_t>(end - p);
      // System name and location are passed over.
      for (int skip = 0; skip < 2 && p < end; ++skip) {
        const void* next = std::memchr(p, ',', static_cast<size_t>(end - p));
        p = next ? static_cast<const uint8_t*>(next) + 1 : end;
      }
    }
    target[0] = static_cast<uint8_t>(copied);
    if (field == kSysop) break;
    if (p == end) {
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

namespace {

bool KeywordIs(const uint8_t* keyword, const char* word) {
  size_t length = std::strlen(word);
  return keyword[0] == length && std::memcmp(keyword + 1, word, length) == 0;
}

}  // namespace

Keyword Classify(const uint8_t* keyword) {
  if (keyword[0] == 0 || KeywordIs(keyword, "HUB")) return Keyword::kNode;
  if (KeywordIs(keyword, "HOST") || KeywordIs(keyword, "REGION")) return Keyword::kHost;
  if (KeywordIs(keyword, "ZONE")) return Keyword::kZone;
  if (KeywordIs(keyword, "PVT") || KeywordIs(keyword, "HOLD") || KeywordIs(keyword, "DOWN")) {
    return Keyword::kSkipped;
  }
  return Keyword::kNode;  // any other keyword, such as POINT
}

}  // namespace kelpie
