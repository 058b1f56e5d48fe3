#include "nodelist/line_reader.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nodelist/split_line.h"
#include "run/end.h"

namespace kelpie {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCtrlZ = 26;

bool Refill(RunContext& run, TextReader& reader, FileHandle file, const std::string& name) {
  if (reader.at_end) return false;
  uint32_t got = 0;
  StopOnError(run, run.os.Read(file, reader.buffer, reader.capacity, &got), "reading", name);
  reader.position = 0;
  reader.filled = got;
  if (got == 0) reader.at_end = true;
  return got > 0;
}

// The first CR, LF or Ctrl-Z from p on, or end. Sixteen bytes at a time
// where the processor has SSE2, else eight at a time in a word (a byte equal
// to one of the three shows as a zero byte of the word xor'ed with it, and
// the lowest such is exact).
inline const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i eof = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_cmpeq_epi8(bytes, eof));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const uint64_t c = word ^ (kOnes * kCr);
    const uint64_t l = word ^ (kOnes * kLf);
    const uint64_t z = word ^ (kOnes * kCtrlZ);
    const uint64_t hit = (((c - kOnes) & ~c) | ((l - kOnes) & ~l) | ((z - kOnes) & ~z)) & kHighs;
    if (hit != 0) return p + (__builtin_ctzll(hit) >> 3);
    p += 8;
  }
  while (p < end && *p != kCr && *p != kLf && *p != kCtrlZ) ++p;
  return p;
}

// NextLine's way for a line that does not end inside the buffered bytes:
// the line is copied into line (length-prefixed, at most 255 characters)
// across as many reads as it takes; returns the bytes it consumed: the
// line, anything past its 255th character, and its line end.
uint32_t CopyLineAcrossBuffers(RunContext& run, TextReader& reader, FileHandle file,
                               const std::string& name, uint8_t* line) {
  uint32_t length = 0;
  uint32_t consumed = 0;
  for (;;) {
    if (reader.position == reader.filled && !Refill(run, reader, file, name)) break;
    // Scan the buffered stretch for the line's end.
    const uint8_t* start = reader.buffer + reader.position;
    const uint8_t* end = reader.buffer + reader.filled;
    const uint8_t* p = FindLineEnd(start, end);
    uint32_t run_length = static_cast<uint32_t>(p - start);
    if (length < kLineMax) {
      uint32_t keep = std::min<uint32_t>(run_length, kLineMax - length);
      std::memcpy(line + 1 + length, start, keep);
      length += keep;
    }
    consumed += run_length;
    reader.position += run_length;
    if (p == end) continue;   // the line goes on in the next buffer
    if (*p == kCtrlZ) break;  // never passed over
    ++reader.position;
    ++consumed;
    if (*p == kCr) {
      // A line feed directly after the CR belongs to the same line end.
      if (reader.position == reader.filled) Refill(run, reader, file, name);
      if (reader.position < reader.filled && reader.buffer[reader.position] == kLf) {
        ++reader.position;
        ++consumed;
      }
    }
    break;
  }
  line[0] = static_cast<uint8_t>(length);
  return consumed;
}

}  // namespace

uint32_t NextLine(RunContext& run, TextReader& reader, FileHandle file, const std::string& name,
                  uint8_t* spare, const uint8_t** line, uint32_t* length) {
  const uint8_t* start = reader.buffer + reader.position;
  const uint8_t* end = reader.buffer + reader.filled;
  const uint8_t* p = FindLineEnd(start, end);
  // A line reaching the buffer's end, or a CR there whose LF may follow in
  // the next read, takes the copying way.
  if (p == end || (*p == kCr && p + 1 == end)) {
    const uint32_t consumed = CopyLineAcrossBuffers(run, reader, file, name, spare);
    *line = spare + 1;
    *length = spare[0];
    return consumed;
  }
  const uint32_t run_length = static_cast<uint32_t>(p - start);
  *line = start;
  *length = std::min<uint32_t>(run_length, kLineMax);
  uint32_t consumed = run_length;
  if (*p != kCtrlZ) {  // a Ctrl-Z is never passed over
    ++consumed;
    if (*p == kCr && p[1] == kLf) ++consumed;
  }
  reader.position += consumed;
  return consumed;
}

bool AtEndOfText(RunContext& run, TextReader& reader, FileHandle file, const std::string& name) {
  if (reader.position == reader.filled && !Refill(run, reader, file, name)) return true;
  return reader.buffer[reader.position] == kCtrlZ;
}

}  // namespace kelpie
