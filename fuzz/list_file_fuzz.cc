// Fuzzes kelpiehistory's reading of a full list (ReadListFile): the file
// is written as NODELIST.362 in the scratch directory and read through the
// host layer, as an import reads it.
//
// Input: byte 0 holds flags, the bytes after it are the file.
//   bit 0  the CRC is made to fit: the list's first line is given, after
//          its last colon (one is added when it has none), the CRC of the
//          bytes from its second line to the first Ctrl-Z, so that the
//          reading gets past the CRC check to the year and the nodes.
//
// What is checked, for a plain file against a second reading of the same
// bytes in memory:
// - the file is refused exactly when the model refuses it, for the same
//   reason, in the reader's order: empty; no day number in its first
//   line; no CRC stated; a CRC other than that of its bytes from the
//   second line to the first Ctrl-Z (counted here bit by bit); no year
//   (four digits 1980-2999 standing alone) or a day past the year's end;
//   no node line;
// - a list taken states that CRC, its year and day, and the digest of
//   all its bytes (those after the Ctrl-Z too); its first line is the
//   file's up to its first LF or Ctrl-Z, without one or two CRs before it
//   (one when the file ends in its first line), cut to its first 255
//   characters;
// - its nodes are the model's, in file order. The text is divided into
//   lines a byte at a time, as the compile's reference reader divides it
//   (a line ends at CR, CR LF or LF; the first Ctrl-Z ends the text), and
//   each line after the first is cut at its first 255 characters and split
//   by the commas' positions (line_model.h). Every line the split takes is
//   a node, whatever its keyword: ZONE n is node 0 of net n of zone n,
//   HOST n and REGION n node 0 of net n of the zone, any other (none, HUB,
//   PVT, HOLD, DOWN, POINT, one unknown) node n of the net; n is the
//   number field's value when it is all digits, else 0, cut to its low 16
//   bits. Each keeps its line's first 255 characters, and each repeat of
//   an address is counted 1, 2, ... in file order.
// For a file that is an archive the list is whatever its member holds;
// only what holds of any list taken is checked: a year of 1980-2999, a
// day of the year, at least one node, each address's repeats counted
// from 0 in order.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "files/crc.h"
#include "files/list_file.h"
#include "files/packed.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/line_model.h"
#include "lists/report.h"
#include "platform/platform.h"
#include "platform/profiles.h"

namespace {

using kelpie::fuzz::Require;
using kelpie::history::ListProblem;

bool Digit(char c) { return c >= '0' && c <= '9'; }

KELPIE_FUZZ_UNTRACED int YearOf(const std::string& line) {
  for (size_t i = 0; i + 4 <= line.size(); ++i) {
    if (!Digit(line[i]) || !Digit(line[i + 1]) || !Digit(line[i + 2]) || !Digit(line[i + 3]))
      continue;
    if ((i > 0 && Digit(line[i - 1])) || (i + 4 < line.size() && Digit(line[i + 4]))) continue;
    const int year = std::stoi(line.substr(i, 4));
    if (year >= 1980 && year <= 2999) return year;
  }
  return 0;
}

int DaysIn(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 366 : 365; }

// The end of the first line's text in bytes (before its CRs), and the end
// of the line (its LF, a Ctrl-Z or the end of the bytes).
KELPIE_FUZZ_UNTRACED size_t FirstLineEnd(const std::string& bytes, size_t* text_end) {
  size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\x1a') ++end;
  *text_end = end;
  while (*text_end > 0 && bytes[*text_end - 1] == '\r') --*text_end;
  return end;
}

KELPIE_FUZZ_UNTRACED std::string Body(const std::string& bytes) {
  size_t text_end = 0;
  const size_t end = FirstLineEnd(bytes, &text_end);
  if (end >= bytes.size() || bytes[end] != '\n') return "";
  const size_t stop = bytes.find('\x1a', end + 1);
  return bytes.substr(end + 1, stop == std::string::npos ? std::string::npos : stop - end - 1);
}

KELPIE_FUZZ_UNTRACED void FitCrc(std::string* bytes) {
  size_t text_end = 0;
  FirstLineEnd(*bytes, &text_end);
  const std::string line = bytes->substr(0, text_end);
  const size_t colon = line.rfind(':');
  const std::string fitted =
      (colon == std::string::npos ? line + " :" : line.substr(0, colon + 1)) + " " +
      kelpie::nodediff::FormatCrc(kelpie::fuzz::ModelBitCrc(Body(*bytes)));
  bytes->replace(0, text_end, fitted);
}

// What the history keeps of a line: its first 255 characters.
constexpr size_t kKept = 255;

// The lines of the text, divided a byte at a time: a line ends at CR (and
// an LF straight after it), or at LF; the first Ctrl-Z ends the text, and
// an empty line there or at the end is none.
KELPIE_FUZZ_UNTRACED std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < bytes.size() && bytes[at] != '\x1a') {
    const char c = bytes[at++];
    if (c != '\r' && c != '\n') {
      line.push_back(c);
      continue;
    }
    if (c == '\r' && at < bytes.size() && bytes[at] == '\n') ++at;
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct Node {
  uint16_t zone, net, node, occurrence;
  std::string line;
};

// The node lines after the first line, with their addresses.
KELPIE_FUZZ_UNTRACED std::vector<Node> Nodes(const std::string& bytes) {
  const std::vector<std::string> lines = Lines(bytes);
  std::vector<Node> nodes;
  std::map<std::tuple<int, int, int>, uint16_t> seen;
  uint16_t zone = 0, net = 0, node = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string kept = lines[i].substr(0, kKept);
    const auto* line = reinterpret_cast<const uint8_t*>(kept.data());
    const kelpie::fuzz::LineModel m = kelpie::fuzz::ModelLine(line, static_cast<int>(kept.size()));
    if (m.rejected) continue;
    const std::string word = kelpie::fuzz::ModelField(line, m.keyword_from, m.keyword_to, false);
    const auto n = static_cast<uint16_t>(kelpie::fuzz::ModelNumber(
        kelpie::fuzz::ModelField(line, m.number_from, m.number_to, false)));
    if (word == "ZONE") {
      zone = net = n;
      node = 0;
    } else if (word == "HOST" || word == "REGION") {
      net = n;
      node = 0;
    } else {
      node = n;
    }
    const uint16_t occurrence = seen[{zone, net, node}]++;
    nodes.push_back({zone, net, node, occurrence, kept});
  }
  return nodes;
}

struct Expected {
  ListProblem problem = ListProblem::kNone;
  int year = 0, day = 0;
  uint16_t crc = 0;
  std::vector<Node> nodes;
};

KELPIE_FUZZ_UNTRACED Expected Model(const std::string& bytes, const std::string& first_line) {
  Expected e;
  if (bytes.empty()) {
    e.problem = ListProblem::kNotNodelist;
    return e;
  }
  e.day = kelpie::nodediff::ParseDayNumber(first_line);
  if (e.day == 0) {
    e.problem = ListProblem::kNotNodelist;
    return e;
  }
  const std::optional<uint16_t> stated = kelpie::fuzz::ModelStatedCrc(first_line);
  e.crc = kelpie::fuzz::ModelBitCrc(Body(bytes));
  if (!stated || *stated != e.crc) {
    e.problem = ListProblem::kCrcFails;
    return e;
  }
  e.year = YearOf(first_line);
  if (e.year == 0 || e.day > DaysIn(e.year)) {
    e.problem = ListProblem::kNoYear;
    return e;
  }
  e.nodes = Nodes(bytes);
  if (e.nodes.empty()) e.problem = ListProblem::kNotNodelist;
  return e;
}

kelpie::Platform& Host() {
  static std::unique_ptr<kelpie::Platform> host;
  if (!host) {
    kelpie::HostOptions options;
    options.profile = kelpie::HostProgramProfile("kelpiehistory");
    options.base_dir = kelpie::fuzz::Scratch();
    Require(kelpie::MakeHostPlatform(options, &host) == 0, "the host platform starts");
  }
  return *host;
}

KELPIE_FUZZ_UNTRACED void CheckAnyList(const kelpie::history::ListFile& list) {
  Require(list.year >= 1980 && list.year <= 2999 && list.day >= 1 && list.day <= DaysIn(list.year),
          "a list taken has a year and a day of it");
  Require(!list.nodes.empty(), "a list taken has nodes");
  std::map<std::tuple<int, int, int>, uint16_t> seen;
  for (const kelpie::history::NodeLine& n : list.nodes) {
    Require(n.occurrence == seen[{n.zone, n.net, n.node}]++,
            "the repeats of an address are counted from 0 in file order");
  }
}

KELPIE_FUZZ_UNTRACED void CheckPlain(const std::string& bytes,
                                     const kelpie::history::ListRead& read,
                                     const kelpie::history::ListFile& list) {
  size_t text_end = 0;
  const size_t end = FirstLineEnd(bytes, &text_end);
  std::string first = bytes.substr(0, end);
  // A CR before the line's end is dropped, and one more of those left; a
  // file that ends in its first line has no line end, and only the second
  // is dropped.
  const int crs = end < bytes.size() ? 2 : 1;
  for (int cr = 0; cr < crs && !first.empty() && first.back() == '\r'; ++cr) first.pop_back();
  const bool first_ok = list.first_line == first.substr(0, kKept);
  const Expected e = Model(bytes, bytes.empty() ? "" : list.first_line);
  Require(bytes.empty() || first_ok,
          "the list's first line is the file's first 255 characters, without its line end");
  Require(read.problem == e.problem, "the list is refused for the model's reason, or taken");
  if (e.problem != ListProblem::kNone) return;
  Require(list.crc == e.crc && list.year == e.year && list.day == e.day,
          "a list taken states its CRC, year and day");
  Require(list.digest == kelpie::nodediff::HashOf(bytes),
          "a list's digest is that of all its bytes, those after its Ctrl-Z too");
  Require(list.nodes.size() == e.nodes.size(), "a list has the model's nodes");
  for (size_t i = 0; i < e.nodes.size(); ++i) {
    const kelpie::history::NodeLine& n = list.nodes[i];
    const Node& m = e.nodes[i];
    Require(n.zone == m.zone && n.net == m.net && n.node == m.node &&
                n.occurrence == m.occurrence && n.line == m.line,
            "each node line has the model's address, repeat and text");
  }
}

}  // namespace

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) FitCrc(&bytes);
  const std::string path = kelpie::fuzz::Scratch() + "/NODELIST.362";
  kelpie::fuzz::WriteHostFile(path, bytes);
  kelpie::history::ListFile list;
  const kelpie::history::ListRead read =
      kelpie::history::ReadListFile(Host(), "NODELIST.362", &list);
  const bool plain =
      kelpie::nodediff::ProbeBytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   std::min(bytes.size(), kelpie::nodediff::kProbeBytes))
          .packing == kelpie::nodediff::Packing::kPlain;
  Require(read.problem != ListProblem::kReadFailed, "a file that is there can be read");
  if (plain) CheckPlain(bytes, read, list);
  if (read.problem == ListProblem::kNone) CheckAnyList(list);
  return 0;
}
