// A nodelist line's fields worked out a second way, from the positions of
// its commas c1 < c2 < c3 < ... (L the line's length, at most 255):
//
//   L <= 2 or a ';' first        rejected; all three fields empty
//   no c1                        rejected; all three fields empty
//   c1 = L - 1                   accepted; keyword only, RestLength 0
//   no c2                        rejected; keyword, the others empty
//   then RestLength = L - c2 - 1, and with c3, c4 the next two commas:
//   no c3 or no c4, or c4 = L-1  accepted; keyword and number, no sysop
//   no comma c5 after c4         rejected; keyword and number, no sysop
//   otherwise                    accepted with the sysop name s[c4+1..c5)
//
// A field holds the first 127 bytes of its stretch, a-z upper-cased and, in
// the sysop name only, '_' as a blank.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "tests/reference_split_line.h"

namespace kelpie::fuzz {

struct LineModel {
  bool rejected = true;
  // Stretches of the line, [from, to); an empty one is a field of length 0.
  int keyword_from = 0, keyword_to = 0;
  int number_from = 0, number_to = 0;
  int sysop_from = 0, sysop_to = 0;
  int rest_length = -1;       // -1: the line leaves RestLength as it was
  bool keyword_only = false;  // accepted right after the keyword's comma
};

KELPIE_FUZZ_UNTRACED inline LineModel ModelLine(const uint8_t* line, int length) {
  LineModel m;
  if (length <= 2 || line[0] == ';') return m;
  int commas[5];
  int n = 0;
  for (int i = 0; i < length && n < 5; ++i) {
    if (line[i] == ',') commas[n++] = i;
  }
  if (n < 1) return m;
  m.keyword_to = commas[0];
  if (commas[0] == length - 1) {
    m.rejected = false;
    m.keyword_only = true;
    m.rest_length = 0;
    return m;
  }
  if (n < 2) return m;
  m.number_from = commas[0] + 1;
  m.number_to = commas[1];
  m.rest_length = length - commas[1] - 1;
  if (n < 4 || commas[3] == length - 1) {
    m.rejected = false;
    return m;
  }
  if (n < 5) return m;  // the sysop name is not closed by a comma
  m.sysop_from = commas[3] + 1;
  m.sysop_to = commas[4];
  m.rejected = false;
  return m;
}

// The field SplitLine fills from line[from, to).
KELPIE_FUZZ_UNTRACED inline std::string ModelField(const uint8_t* line, int from, int to,
                                                   bool sysop) {
  std::string field;
  for (int i = from; i < to && i - from < kFieldMax; ++i) {
    uint8_t c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (sysop && c == '_') c = ' ';
    field.push_back(static_cast<char>(c));
  }
  return field;
}

// The number's value modulo 2^32 when it is all digits, else 0 (also when
// it is empty); either build's width is this taken modulo its own.
KELPIE_FUZZ_UNTRACED inline uint32_t ModelNumber(const std::string& text) {
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10u + static_cast<uint32_t>(c - '0');
  }
  return value;
}

}  // namespace kelpie::fuzz
