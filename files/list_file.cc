// Reading a full list for the history.
#include "files/list_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>

#include "files/crc.h"
#include "files/lines.h"
#include "files/packed.h"
#include "lists/names.h"
#include "lists/report.h"
#include "nodelist/line_walk.h"

namespace kelpie::history {

namespace {

// Turns a file into a checked list with an address for each node line. ReadListFile has ReadBytes
// load the whole content into memory, unpacking it if needed, then checks the first line, the CRC
// and the date, and last lets CollectNodes build the node lines. The first check that fails
// decides the ListProblem, and ListReadCode turns that into an exit code. The order of the checks
// therefore decides what a file with several faults is reported as.
constexpr uint32_t kChunk = 64 * 1024;

// The name's stem: what a packed list's member is named after.
std::string Stem(const std::string& path) {
  // Both kinds of slash count, and the name is cut at its first dot: "lists/NODELIST.Z23" gives
  // "NODELIST", and PackedFile then looks for a member NODELIST.nnn.
  size_t slash = path.find_last_of("/\\");
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = leaf.find('.');
  return dot == std::string::npos ? leaf : leaf.substr(0, dot);
}

// Every byte of the source, at most kMemberCap of them.
int ReadAll(nodediff::ByteSource& source, std::string* bytes, bool* too_long) {
  std::vector<char> buffer(kChunk);
  *too_long = false;
  for (;;) {
    uint32_t got = 0;
    int error = source.Read(buffer.data(), kChunk, &got);
    if (error != kOk) return error;
    if (got == 0) return kOk;
    bytes->append(buffer.data(), got);
    // The size is checked after the append, so bytes can pass the cap by at most one chunk.
    // Exactly kMemberCap bytes still pass, and too long is not an error in the return value.
    if (bytes->size() > nodediff::kMemberCap) {
      *too_long = true;
      return kOk;
    }
  }
}

ListRead Problem(ListProblem problem, const std::string& message, int error = 0) {
  ListRead read;
  read.problem = problem;
  read.error = error;
  read.message = message;
  return read;
}

}  // namespace

// Both outputs are set even when the answer is false; ReadListFile uses them to word its message.
bool ListDay(const std::string& first_line, int* year, int* day) {
  *day = nodediff::ParseDayNumber(first_line);
  *year = nodediff::ParseYear(first_line);
  return *day != 0 && *year != 0 && *day <= DaysInYear(*year);
}

namespace {

// The bytes of the list a file holds, unpacked when packed.
ListRead ReadBytes(Platform& os, const std::string& path, std::string* bytes) {
  FileHandle file = kNoFile;
  int error = os.OpenReadOnly(path, &file);
  if (error != kOk) return Problem(ListProblem::kReadFailed, "cannot open it", error);
  // Failures are noted in error, refused and too_long instead of returned at once, so that every
  // path after the open reaches the one Close below.
  bool too_long = false;
  std::string refused;
  {
    nodediff::FileSource plain(os, file);
    std::vector<unsigned char> probe(nodediff::kProbeBytes);
    uint32_t got = 0;
    error = plain.Read(probe.data(), static_cast<uint32_t>(probe.size()), &got);
    nodediff::Probed probed = nodediff::ProbeBytes(probe.data(), got);
    // The probe has moved the file position, and a plain list must be read again from its first
    // byte.
    if (error == kOk) error = os.Seek(file, 0);
    if (error == kOk && probed.packing == nodediff::Packing::kArc) {
      refused = "an ARC archive, which kelpiehistory does not unpack (unpack it first)";
    } else if (error == kOk && probed.packing == nodediff::Packing::kArchive) {
      nodediff::PackedFile packed(os, file, Stem(path));
      // Check must come first: it picks the member's name, which OpenMember then looks for from
      // the start of the archive.
      error = packed.Check();
      if (error == kOk) error = packed.OpenMember();
      if (error == kOk) error = ReadAll(packed, bytes, &too_long);
      // kRefused is not a DOS error. Clearing it here makes the file count as not a nodelist
      // rather than as a failed read. It may also come from ReadAll, as when the member unpacks
      // past the cap.
      if (error == nodediff::PackedFile::kRefused) {
        refused = "a refused archive: " + packed.problem();
        error = kOk;
      }
    } else if (error == kOk) {
      error = ReadAll(plain, bytes, &too_long);
    }
  }
  os.Close(file);
  if (error != kOk) return Problem(ListProblem::kReadFailed, "cannot read it", error);
  if (!refused.empty()) return Problem(ListProblem::kNotNodelist, "not a nodelist: " + refused);
  if (too_long) return Problem(ListProblem::kNotNodelist, "not a nodelist: larger than 64 MiB");
  return ListRead{};
}

// The node lines after the first line, each with its address and the
// occurrence of its address.
void CollectNodes(std::string bytes, ListFile* list) {
  list->nodes.clear();
  // Divided into lines, and each given its address, as the compile does.
  TextLines lines;
  LineWalk walk;
  bool first = true;
  auto each = [&](const std::string& line, uint64_t start) {
    if (first) {
      first = false;
      return;
    }
    // One walk serves all the lines, so they must pass through it in file order; the address is
    // read from it after the step.
    if (!nodediff::StepNodeLine(walk, line, start)) return;
    NodeLine node;
    node.zone = walk.zone;
    node.net = walk.net;
    node.node = walk.node;
    node.line = line.size() > kLineKept ? line.substr(0, kLineKept) : line;
    list->nodes.push_back(std::move(node));
  };
  lines.Feed(bytes.data(), bytes.size(), each);
  lines.Finish(each);
  std::vector<size_t> order(list->nodes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indexes are sorted, so nodes keeps the file's order. The sort must be stable, so that lines of
  // one address are numbered in the order they stand in the list.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const NodeLine& x = list->nodes[a];
    const NodeLine& y = list->nodes[b];
    return std::tie(x.zone, x.net, x.node) < std::tie(y.zone, y.net, y.node);
  });
  for (size_t i = 1; i < order.size(); ++i) {
    const NodeLine& x = list->nodes[order[i - 1]];
    NodeLine& y = list->nodes[order[i]];
    // Each line builds on the one sorted before it, so three lines of one address get 0, 1 and 2.
    if (x.zone == y.zone && x.net == y.net && x.node == y.node) y.occurrence = x.occurrence + 1;
  }
}

}  // namespace

// The fields of list are filled as the checks pass, and nodes is not cleared until the last step.
// After a failure list may hold a mix of new and earlier values, so callers must look at the
// problem first.
ListRead ReadListFile(Platform& os, const std::string& path, ListFile* list) {
  std::string bytes;
  ListRead read = ReadBytes(os, path, &bytes);
  if (read.problem != ListProblem::kNone) return read;
  // For a packed list this is the first look at the unpacked bytes; it turns away an empty member
  // or an archive within the archive.
  const std::string content = nodediff::ContentProblem(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "the file");
  if (!content.empty()) return Problem(ListProblem::kNotNodelist, "not a nodelist: " + content);

  nodediff::ListCrc crc;
  crc.Feed(bytes.data(), bytes.size());
  list->first_line = crc.first_line();
  // ListCrc drops the CR only when it meets an LF or a Ctrl-Z; a file with neither still has it
  // here.
  if (!list->first_line.empty() && list->first_line.back() == '\r') list->first_line.pop_back();
  // The cut comes before the parsing, so a day number or CRC past the 255th character does not
  // count.
  if (list->first_line.size() > kLineKept) list->first_line.resize(kLineKept);
  if (nodediff::ParseDayNumber(list->first_line) == 0) {
    return Problem(ListProblem::kNotNodelist, "not a nodelist: its first line has no day number");
  }
  uint16_t stated = 0;
  if (!nodediff::ParseStatedCrc(list->first_line, &stated)) {
    return Problem(ListProblem::kCrcFails, "its first line states no CRC");
  }
  if (stated != crc.crc()) {
    return Problem(ListProblem::kCrcFails, "CRC " + nodediff::FormatCrc(stated) +
                                               " in its first line, " +
                                               nodediff::FormatCrc(crc.crc()) + " computed");
  }
  list->crc = stated;
  if (!ListDay(list->first_line, &list->year, &list->day)) {
    // The day is known not to be 0 by now, so with a year present the day must lie past that
    // year's end.
    return Problem(ListProblem::kNoYear, list->year == 0 ? "its first line names no year"
                                                         : "day " + std::to_string(list->day) +
                                                               " does not fit the year " +
                                                               std::to_string(list->year));
  }
  // The digest must be taken before bytes is moved away below. Unlike the CRC, it covers the first
  // line and anything after a Ctrl-Z.
  list->digest = nodediff::HashOf(bytes);

  CollectNodes(std::move(bytes), list);
  if (list->nodes.empty())
    return Problem(ListProblem::kNotNodelist, "not a nodelist: no node line");
  return ListRead{};
}

int ListReadCode(const ListRead& read) {
  switch (read.problem) {
    case ListProblem::kNone:
      return 0;
    case ListProblem::kReadFailed:
      return read.error;
    case ListProblem::kCrcFails:
      return kExitCrcFails;
    case ListProblem::kNoYear:
      return kExitNoYear;
    case ListProblem::kNotNodelist:
      return kExitNotNodelist;
  }
  // Reached only by a value that is none of the enumerators.
  return kExitNotNodelist;
}

}  // namespace kelpie::history
