// Compiling one nodelist file into node records, nets and letters.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/console.h"
#include "driver/failures.h"
#include "driver/run.h"
#include "index/index.h"
#include "nodelist/nodelist.h"
#include "store/store.h"

namespace kelpie {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCtrlZ = 26;

bool Refill(Run& run) {
  CompileState& compile = run.compile;
  TextReader& reader = compile.reader;
  if (reader.at_end) return false;
  uint32_t got = 0;
  Check(run, run.os.Read(compile.nodelist_file, reader.buffer, Build::kTextBufferBytes, &got),
        "reading", compile.NodelistName);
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
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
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

namespace {

void CloseNodelistFile(Run& run) {
  CompileState& compile = run.compile;
  if (compile.nodelist_file == kNoFile) return;
  Check(run, run.os.Close(compile.nodelist_file), "closing", compile.NodelistName);
  compile.nodelist_file = kNoFile;
}

[[noreturn]] void CompileAbort(Run& run, const char* message, int exit_code) {
  CloseNodelistFile(run);
  Say(run, kLineBreak);
  Say(run, message);
  SayChar(run, kBel);
  Say(run, kLineBreak);
  AbortRun(run, exit_code);
}

void ZoneSteps(Run& run) {
  CompileState& compile = run.compile;
  compile.skipping_zone = false;
  compile.current_zone = ParseNumber(compile.fields);
  // Five backspaces step back over the last five blanks of "... Zone      ".
  Say(run, "\b\b\b\b\b");
  SayNumber(run, compile.current_zone, 5);
  compile.current_net = compile.current_zone;

  uint8_t* entry = TableEntry(run, compile.NodelistNumber);
  uint16_t highest = GetU16(entry + index_layout::kHighestZoneField);
  // kelpie compares 16-bit unsigned values; kelpieos2 the widened
  // HighestZone with its signed 32-bit zone.
  if (static_cast<Build::Number>(highest) < compile.current_zone) {
    PutU16(entry + index_layout::kHighestZoneField, static_cast<uint16_t>(compile.current_zone));
  }

  const CommandLine& command = run.command;
  for (int i = 0; i < command.ExcludedCount; ++i) {
    if (static_cast<Build::ExcludedZone>(compile.current_zone) == command.ExcludedZones[i]) {
      compile.skipping_zone = true;
    }
  }
  if (!compile.skipping_zone) StartNet(run);
}

void IndexLine(Run& run) {
  CompileState& compile = run.compile;
  const LineFields& fields = compile.fields;
  // A node without a sysop name has the letter 0, so it stands at the very
  // start of the name section, where its empty name sorts.
  uint8_t letter = fields.sysop_name[0] > 0 ? fields.sysop_name[1] : 0;
  AppendLetter(run, letter);
  compile.net_node_count += 1;
  AppendWork(run, compile.NodelistNumber, static_cast<uint16_t>(compile.current_zone),
             static_cast<uint16_t>(compile.current_net),
             static_cast<uint16_t>(compile.current_node), fields.rest_length,
             compile.rest_offset, fields.sysop_name);
}

}  // namespace

uint8_t* NetEntryAt(Run& run, int32_t number) {
  return run.compile.net_table + (number - 1) * net_entry::kSize;
}

uint32_t ReadLine(Run& run) {
  CompileState& compile = run.compile;
  TextReader& reader = compile.reader;
  uint8_t* line = compile.fields.current_line;
  uint32_t length = 0;
  uint32_t consumed = 0;
  for (;;) {
    if (reader.position == reader.filled && !Refill(run)) break;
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
    if (p == end) continue;  // the line goes on in the next buffer
    if (*p == kCtrlZ) break;  // never passed over
    ++reader.position;
    ++consumed;
    if (*p == kCr) {
      // A line feed directly after the CR belongs to the same line end.
      if (reader.position == reader.filled) Refill(run);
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

bool AtEndOfText(Run& run) {
  TextReader& reader = run.compile.reader;
  if (reader.position == reader.filled && !Refill(run)) return true;
  return reader.buffer[reader.position] == kCtrlZ;
}

void StartNet(Run& run) {
  CompileState& compile = run.compile;
  if (compile.net_count >= Build::kNetRoom) CompileAbort(run, "Too many nets", 4);
  CloseNet(run);
  compile.net_node_count = 0;
  compile.current_node = 0;
  compile.net_count += 1;
  uint8_t* entry = NetEntryAt(run, compile.net_count);
  PutU16(entry + net_entry::kZone, static_cast<uint16_t>(compile.current_zone));
  PutU16(entry + net_entry::kNet, static_cast<uint16_t>(compile.current_net));
  PutU16(entry + net_entry::kCount, 0);
  PutI32(entry + net_entry::kFirst, compile.node_total);
}

void CloseNet(Run& run) {
  CompileState& compile = run.compile;
  if (compile.net_count == 0) return;
  PutU16(NetEntryAt(run, compile.net_count) + net_entry::kCount,
         static_cast<uint16_t>(compile.net_node_count));
  if (compile.net_node_count > Build::kWorkCapacity) {
    CompileAbort(run, "Too many nodes in net", 5);
  }
}

void CompileNodelist(Run& run) {
  CompileState& compile = run.compile;
  LineFields& fields = compile.fields;
  compile.next_line_offset = 0;
  compile.skipping_zone = false;

  int error = run.os.OpenReadOnly(compile.NodelistName, &compile.nodelist_file);
  if (error != 0) {
    compile.nodelist_file = kNoFile;
    Say(run, "Nodelist ");
    Say(run, EntryPath(TableEntry(run, compile.NodelistNumber)));
    Say(run, " not found");
    SayChar(run, kBel);
    Say(run, kLineBreak);
    return;
  }
  compile.reader.filled = 0;
  compile.reader.position = 0;
  compile.reader.at_end = false;

  Say(run, "Reading ");
  Say(run, compile.NodelistName);
  Say(run, "... Zone      ");

  do {
    const int32_t line_start = compile.next_line_offset;
    compile.next_line_offset += static_cast<int32_t>(ReadLine(run));
    SplitLine(fields);
    if (fields.line_rejected) continue;
    Keyword keyword = Classify(fields.keyword);
    if (compile.skipping_zone && keyword != Keyword::kZone) continue;
    // The rest of the line starts where its characters after the number's
    // comma start, counted in the bytes really read.
    compile.rest_offset = RestOffsetOf(line_start, fields);
    switch (keyword) {
      case Keyword::kNode:
      case Keyword::kSkipped:
        compile.current_node = ParseNumber(fields);
        break;
      case Keyword::kHost:
        compile.current_net = ParseNumber(fields);
        StartNet(run);
        break;
      case Keyword::kZone:
        ZoneSteps(run);
        break;
    }
    if (keyword != Keyword::kSkipped && !compile.skipping_zone) IndexLine(run);
  } while (!AtEndOfText(run));

  CloseNet(run);
  CloseNodelistFile(run);
  if (run.work.count > 0) FlushWork(run);
  Say(run, kLineBreak);
}

}  // namespace kelpie
