// Fuzzes kelpiediff's reading of a nodediff and its apply: an old list and
// a diff, as they arrive, to ApplyDiff through line readers and a list
// writer whose buffers the input chooses, so that lines cross every refill.
//
// Input: byte 0 holds flags, then the old list, two NUL bytes, the diff
// (no NUL pair: all of it is the old list and the diff is empty).
//   bits 0-2  the old list reader's buffer: 16, 17, 23, 64, 255, 4096,
//             65536 or 65536 bytes;
//   bits 3-5  the diff reader's buffer, from the same sizes;
//   bit 6     the writer's buffer is 16 bytes (else 65536);
//   bit 7     the CRC is made to fit: where the model's new list has a
//             first line, the input line it comes from (a line the diff
//             adds, or one the old list gives; for the old list's first
//             line the diff's copy of it too) is given, after its last
//             colon, the CRC of the new list's body, so that the apply
//             gets past the CRC check.
//
// What is checked, against a second reading of the same bytes in memory
// (lines cut at LF, a CR before the LF or at the end dropped, the first
// Ctrl-Z ending the text; the commands An, Cn, Dn with their counts,
// blank lines only at the end):
// - the status (done, diff for another list, past the list's end, a bad
//   diff, a CRC that does not verify) is the model's, and so are the diff
//   line the failure is about, the old and new lines counted, and the
//   new list's first line;
// - what the writer passed on is the start of the model's new list: CR LF
//   after every line and one Ctrl-Z at the end, nothing else;
// - a diff applied ends with a list that verifies as kelpiediff checks
//   one: the CRC its first line states is that of its bytes from the
//   second line to the Ctrl-Z, counted here bit by bit, and read back
//   through ListCrc the same list gives the same first line and CRC.
// Reads and writes out of bounds are AddressSanitizer's to find.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/crc.h"
#include "files/lines.h"
#include "fuzz/fuzz_util.h"
#include "nodediff/apply.h"
#include "nodediff/exit_codes.h"

namespace {

using kelpie::fuzz::Require;
using namespace kelpie::nodediff;

constexpr size_t kBufferSizes[8] = {16, 17, 23, 64, 255, 4096, 65536, 65536};

// A line of an input: its text, where it starts in the input's bytes.
struct Line {
  std::string text;
  size_t at = 0;
};

// The lines as the line reader means to give them.
KELPIE_FUZZ_UNTRACED std::vector<Line> LinesOf(const std::string& bytes) {
  const size_t end = std::min(bytes.find('\x1a'), bytes.size());
  std::vector<Line> lines;
  size_t at = 0;
  while (at < end) {
    size_t lf = bytes.find('\n', at);
    const bool last = lf == std::string::npos || lf >= end;
    if (last) lf = end;
    Line line{bytes.substr(at, lf - at), at};
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    lines.push_back(line);
    at = lf + 1;
    if (last) break;
  }
  return lines;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// An, Cn or Dn, n from 1 to 2^32 - 1 (leading zeros allowed), blanks after.
KELPIE_FUZZ_UNTRACED bool CommandOf(const std::string& line, char* op, uint64_t* count) {
  if (line.empty() || (line[0] != 'A' && line[0] != 'C' && line[0] != 'D')) return false;
  size_t at = 1;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  if (at == 1) return false;
  size_t first = 1;
  while (first + 1 < at && line[first] == '0') ++first;
  if (at - first > 10) return false;
  *count = std::stoull(line.substr(first, at - first));
  if (*count == 0 || *count > 0xffffffffu) return false;
  for (size_t i = at; i < line.size(); ++i) {
    if (!Blank(line[i])) return false;
  }
  *op = line[0];
  return true;
}

struct Outcome {
  int status = kExitOk;
  uint32_t diff_line = 0;
  uint32_t old_lines = 0;
  std::vector<std::string> out;
  // Where the new list's first line comes from: a diff line, or the old
  // list's first line (-1); none while the list is empty.
  std::optional<long> first_from;
  std::string first_line;
  uint16_t crc = 0;
};

// The lines no command reaches stay unread: the counts are those read.
KELPIE_FUZZ_UNTRACED Outcome Model(const std::vector<Line>& old_list,
                                   const std::vector<Line>& diff) {
  Outcome o;
  if (diff.empty()) {
    o.status = kExitBadDiff;
    return o;
  }
  o.diff_line = 1;
  o.old_lines = old_list.empty() ? 0 : 1;
  if (old_list.empty() || old_list[0].text != diff[0].text) {
    o.status = kExitDiffMismatch;
    return o;
  }
  size_t next_old = 0;  // the old list's first line is the first a command takes
  size_t d = 1;
  bool blank_seen = false;
  for (; d < diff.size(); ++d) {
    const std::string& line = diff[d].text;
    o.diff_line = static_cast<uint32_t>(d + 1);
    if (line.find_first_not_of(" \t") == std::string::npos) {
      blank_seen = true;
      continue;
    }
    char op = 0;
    uint64_t count = 0;
    if (blank_seen || !CommandOf(line, &op, &count)) {
      o.status = kExitBadDiff;
      return o;
    }
    const size_t command_at = d;
    for (uint64_t i = 0; i < count; ++i) {
      if (op == 'A') {
        if (++d >= diff.size()) {
          o.diff_line = static_cast<uint32_t>(command_at + 1);
          o.status = kExitBadDiff;
          return o;
        }
        if (o.out.empty()) o.first_from = static_cast<long>(d);
        o.out.push_back(diff[d].text);
        continue;
      }
      if (next_old >= old_list.size()) {
        o.status = kExitPastEnd;
        return o;
      }
      o.old_lines = static_cast<uint32_t>(std::max<size_t>(next_old + 1, 1));
      if (op == 'C') {
        if (o.out.empty()) o.first_from = next_old == 0 ? -1 : -2 - static_cast<long>(next_old);
        o.out.push_back(old_list[next_old].text);
      }
      ++next_old;
    }
  }
  std::string body;
  for (size_t i = 1; i < o.out.size(); ++i) body += o.out[i] + "\r\n";
  o.crc = kelpie::fuzz::ModelBitCrc(body);
  if (!o.out.empty()) {
    o.first_line = (o.out[0] + "\r").substr(0, 64 * 1024);
    if (o.first_line.back() == '\r') o.first_line.pop_back();
  }
  const std::optional<uint16_t> stated = kelpie::fuzz::ModelStatedCrc(o.first_line);
  o.status = stated && *stated == o.crc ? kExitOk : kExitCrcMismatch;
  return o;
}

KELPIE_FUZZ_UNTRACED std::string ListBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The line with the CRC after its last colon (one added when it has none).
KELPIE_FUZZ_UNTRACED std::string WithCrc(const std::string& line, uint16_t crc) {
  const size_t colon = line.rfind(':');
  const std::string front = colon == std::string::npos ? line + " :" : line.substr(0, colon + 1);
  return front + " " + FormatCrc(crc);
}

KELPIE_FUZZ_UNTRACED void Splice(std::string* bytes, const Line& line, const std::string& text) {
  bytes->replace(line.at, line.text.size(), text);
}

// Makes the CRC fit where the model's new list has a first line of its own
// from the diff, or the old list's first line.
KELPIE_FUZZ_UNTRACED void FitCrc(std::string* old_bytes, std::string* diff_bytes) {
  const std::vector<Line> old_list = LinesOf(*old_bytes);
  const std::vector<Line> diff = LinesOf(*diff_bytes);
  const Outcome o = Model(old_list, diff);
  if (o.status != kExitCrcMismatch || !o.first_from) return;
  const long from = *o.first_from;
  if (from >= 0) {
    Splice(diff_bytes, diff[static_cast<size_t>(from)], WithCrc(o.out[0], o.crc));
  } else if (from == -1) {
    // The diff's first line is the old list's: both change alike.
    const std::string text = WithCrc(o.out[0], o.crc);
    Splice(old_bytes, old_list[0], text);
    Splice(diff_bytes, diff[0], text);
  } else {
    Splice(old_bytes, old_list[static_cast<size_t>(-2 - from)], WithCrc(o.out[0], o.crc));
  }
}

KELPIE_FUZZ_UNTRACED void Check(const Outcome& o, const ApplyResult& result,
                                const std::string& written) {
  Require(result.status == o.status, "the status is the model's");
  Require(result.diff_line == o.diff_line, "the diff line of the outcome is the model's");
  Require(result.old_lines == o.old_lines, "the old lines read are the model's");
  const std::string whole = ListBytes(o.out) + "\x1a";
  Require(written.size() <= whole.size() && whole.compare(0, written.size(), written) == 0,
          "what was written is the start of the model's new list");
  if (o.status != kExitOk && o.status != kExitCrcMismatch) return;
  Require(result.new_lines == o.out.size(), "the new list has the model's lines");
  Require(written == whole, "the new list is the model's, CR LF and one Ctrl-Z");
  Require(result.first_line == o.first_line, "the new list's first line is the model's");
  Require(result.computed_crc == o.crc, "the CRC computed is that of the body");
  if (o.status != kExitOk) return;
  // Read back as a list is checked: its first line states its CRC.
  ListCrc again;
  again.Feed(written.data(), written.size());
  uint16_t stated = 0;
  Require(again.ended() && again.first_line() == result.first_line,
          "the new list reads back with its first line and its Ctrl-Z");
  Require(ParseStatedCrc(again.first_line(), &stated) && stated == again.crc() &&
              stated == kelpie::fuzz::ModelBitCrc(written.substr(
                            written.find('\n') + 1, written.size() - written.find('\n') - 2)),
          "the new list verifies against the CRC its first line states");
}

}  // namespace

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t split = input.find(std::string("\0\0", 2));
  std::string old_bytes = input.substr(0, split);
  std::string diff_bytes = split == std::string::npos ? "" : input.substr(split + 2);
  if (flags & 0x80) FitCrc(&old_bytes, &diff_bytes);
  const Outcome o = Model(LinesOf(old_bytes), LinesOf(diff_bytes));

  StringSource old_source(old_bytes);
  StringSource diff_source(diff_bytes);
  LineReader old_lines(old_source, kBufferSizes[flags & 7]);
  LineReader diff_lines(diff_source, kBufferSizes[(flags >> 3) & 7]);
  StringSink sink;
  ListWriter writer(sink, flags & 0x40 ? 16 : 65536);
  const ApplyResult result = ApplyDiff(old_lines, diff_lines, writer);
  Check(o, result, sink.bytes());
  return 0;
}
