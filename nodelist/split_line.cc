// Splitting a nodelist line into the three fields the index needs.
#include "nodelist/split_line.h"

#include <algorithm>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text.h"

namespace kelpie {

namespace {

// The most characters of a field the split looks at.
constexpr int kFieldMax = 127;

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

}  // namespace kelpie

namespace kelpie {

namespace {

// Where the first max commas of line[0, length) stand; returns how many
// there are. Sixteen bytes at a time where the processor has SSE2.
inline int FindCommas(const uint8_t* line, int length, int* commas, int max) {
  int found = 0;
  int offset = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  for (; offset + 16 <= length; offset += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + offset));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)));
    while (mask != 0) {
      commas[found++] = offset + __builtin_ctz(mask);
      if (found == max) return found;
      mask &= mask - 1;
    }
  }
#endif
  for (; offset < length; ++offset) {
    if (line[offset] != ',') continue;
    commas[found++] = offset;
    if (found == max) return found;
  }
  return found;
}

// A keyword of at most eight characters, upper-cased, as one word.
constexpr uint64_t WordOf(const char* text) {
  uint64_t word = 0;
  for (int i = 0; text[i] != 0; ++i)
    word |= static_cast<uint64_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  return word;
}

// Classify on a keyword's bytes as they stand in the line: only a keyword
// of at most six characters can be one of the words, so only those are
// upper-cased.
inline Keyword ClassifyBytes(const uint8_t* p, int length) {
  if (length == 0 || length > 6) return Keyword::kNode;
  uint64_t word = 0;
  for (int i = 0; i < length; ++i) word |= static_cast<uint64_t>(kTables.plain[p[i]]) << (8 * i);
  switch (length) {
    case 3:
      if (word == WordOf("PVT")) return Keyword::kSkipped;
      return Keyword::kNode;  // HUB and any other
    case 4:
      if (word == WordOf("HOST")) return Keyword::kHost;
      if (word == WordOf("ZONE")) return Keyword::kZone;
      if (word == WordOf("HOLD") || word == WordOf("DOWN")) return Keyword::kSkipped;
      return Keyword::kNode;
    case 6:
      return word == WordOf("REGION") ? Keyword::kHost : Keyword::kNode;
    default:
      return Keyword::kNode;
  }
}

// ParseNumber on the number field's first 127 bytes (upper-casing leaves
// digits and non-digits as they are), and the field's fault. The value is
// the true one until it first passes 65535 (the step that passes it cannot
// wrap), so a number past 65535 is known even where 32 bits wrap.
inline Build::Number ParseBytes(const uint8_t* p, int length, NumberFault* fault) {
  if (length > kFieldMax) length = kFieldMax;
  if (length == 0) {
    *fault = NumberFault::kEmpty;
    return 0;
  }
  uint32_t value = 0;
  bool past = false;
  for (int i = 0; i < length; ++i) {
    const uint32_t digit = static_cast<uint32_t>(p[i]) - '0';
    if (digit > 9) {
      *fault = NumberFault::kNotANumber;
      return 0;
    }
    value = value * 10 + digit;
    past |= value > 0xFFFF;
  }
  *fault = past ? NumberFault::kPastLimit : NumberFault::kNone;
  return static_cast<Build::Number>(value);
}

#if defined(__SSE2__)
// Sixteen bytes folded as the sysop table folds each.
inline __m128i FoldSixteen(__m128i bytes) {
  // Signed compares: a byte of 0x80 or more is below 'a' here.
  const __m128i small = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('a' - 1)),
                                      _mm_cmpgt_epi8(_mm_set1_epi8('z' + 1), bytes));
  const __m128i under = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'));
  bytes = _mm_xor_si128(bytes, _mm_and_si128(small, _mm_set1_epi8(0x20)));
  return _mm_xor_si128(bytes, _mm_and_si128(under, _mm_set1_epi8('_' ^ ' ')));
}
#endif

// Folds a name room's 25 name bytes in place as the sysop table does
// (the zeros after the name stay zeros). With SSE2 the room is taken as two
// overlapping pieces of 16 bytes, both read before either is written:
// folding is the same done twice, so the bytes they share agree.
inline void FoldSysopName(uint8_t* room) {
  static_assert(1 + kKeptNameMax == 26 && kKeptNameMax <= 32, "two pieces cover the name");
#if defined(__SSE2__)
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(room + 1));
  const __m128i high =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(room + 1 + kKeptNameMax - 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(room + 1), FoldSixteen(low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(room + 1 + kKeptNameMax - 16), FoldSixteen(high));
#else
  for (int i = 1; i <= kKeptNameMax; ++i) room[i] = kTables.sysop[room[i]];
#endif
}

// Puts the kept name's bytes (kept of them from p, where readable bytes
// may be read) folded into the name room, whose bytes after the name are
// zeros. Where the 25 bytes from p are all in the line, they are taken
// straight from it as two overlapping pieces, the bytes past the name
// cleared, so that the room is not written twice over.
inline void PutSysopName(uint8_t* room, const uint8_t* p, int kept, int readable) {
#if defined(__SSE2__)
  if (readable >= kKeptNameMax) {
    constexpr int kHigh = kKeptNameMax - 16;
    const __m128i count = _mm_set1_epi8(static_cast<char>(kept));
    const __m128i low_places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i high_places = _mm_add_epi8(low_places, _mm_set1_epi8(kHigh));
    const __m128i low = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                      _mm_cmpgt_epi8(count, low_places));
    const __m128i high = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kHigh)),
                                       _mm_cmpgt_epi8(count, high_places));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(room + 1), FoldSixteen(low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(room + 1 + kHigh), FoldSixteen(high));
    return;
  }
#else
  (void)readable;
#endif
  std::memcpy(room + 1, p, static_cast<size_t>(kept));
  FoldSysopName(room);
}

}  // namespace

void SplitLineKeys(const uint8_t* line, int length, LineKeys& keys) {
  std::memset(keys.name, 0, sizeof keys.name);
  keys.number = 0;
  keys.keyword = Keyword::kNode;
  if (length <= 2 || line[0] == ';') {
    keys.rejected = 1;
    return;
  }
  // The fields end at the first five commas: keyword, number, system name,
  // location, sysop name.
  int commas[5];
  const int found = FindCommas(line, length, commas, 5);
  if (found == 0) {
    keys.rejected = 1;
    return;
  }
  keys.keyword = ClassifyBytes(line, commas[0]);
  keys.rejected = 0;
  keys.number_start = static_cast<uint8_t>(commas[0] + 1);
  if (commas[0] + 1 == length) {  // no number and no rest
    keys.number_fault = NumberFault::kEmpty;
    keys.number_length = 0;
    keys.rest_length = 0;
    return;
  }
  if (found == 1) {
    keys.rejected = 1;
    return;
  }
  keys.number_length = static_cast<uint8_t>(commas[1] - commas[0] - 1);
  keys.number = ParseBytes(line + commas[0] + 1, keys.number_length, &keys.number_fault);
  keys.rest_length = static_cast<uint8_t>(length - commas[1] - 1);
  // System name and location are passed over; the sysop name follows them
  // and must end at its own comma.
  if (found < 4 || commas[3] + 1 == length) return;  // no sysop name
  if (found == 4) {
    keys.rejected = 1;
    return;
  }
  const uint8_t* p = line + commas[3] + 1;
  const int kept = std::min<int>(commas[4] - commas[3] - 1, kKeptNameMax);
  keys.name[0] = static_cast<uint8_t>(kept);
  PutSysopName(keys.name, p, kept, length - commas[3] - 1);
}

}  // namespace kelpie

namespace kelpie {

std::string NumberFaultText(const uint8_t* line, const LineKeys& keys) {
  constexpr int kShownMax = 32;
  const char* kind = keys.keyword == Keyword::kZone   ? "zone number"
                     : keys.keyword == Keyword::kHost ? "net number"
                                                      : "node number";
  const int shown = std::min<int>(keys.number_length, kShownMax);
  std::string text = std::string(kind) + " ";
  if (keys.number_fault == NumberFault::kEmpty) return text + "is empty (indexed as 0)";
  text += '"';
  text::AppendEscaped(std::string(reinterpret_cast<const char*>(line + keys.number_start),
                                  static_cast<size_t>(shown)),
                      text::HighBytes::kEscaped, &text);
  if (keys.number_length > shown) text += "...";
  text += '"';
  if (keys.number_fault == NumberFault::kNotANumber)
    return text + " is not a number (indexed as 0)";
  return text + " is past 65535 (indexed as " + std::to_string(static_cast<uint16_t>(keys.number)) +
         ")";
}

}  // namespace kelpie
