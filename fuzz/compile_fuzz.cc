// Fuzzes CompileNodelist on any file contents, in-process: the input is
// written as a nodelist and compiled as a run would, over the real host
// layer in one scratch directory made once per process.
//
// Input: byte 0 holds flags, the bytes after it are the nodelist text.
//   bit 0   the text is preceded by a comment line of 65521 - d bytes, its
//           CR LF included, d = byte 0 >> 4: with d = 0 its CR is the last
//           byte of the first text-buffer read and its LF the first of the
//           next; otherwise the text starts d - 1 bytes before that refill;
//   bit 1   the text after its first LF is repeated (the whole text when
//           nothing follows one) until the file holds at least 64 KiB
//           (kelpie) or 136 KiB (kelpieos2): enough for the build's net and
//           node limits, and in kelpieos2 with bit 2 for a second block of
//           the letter chain;
//   bit 2   the table names the file twice (nodelists 1 and 2), so the
//           current net runs on from one nodelist into the next;
//   bit 3   zone 2 is excluded.
// The seeds start with '@' (0x40): none of the flags.
//
// What is checked after the compile:
// - it ends normally or through RunEnd with the exit code a second,
//   plain reading of the same bytes predicts (4 too many nets, 5 too many
//   nodes in a net); no other end is legitimate here (1 and 3 need a short
//   pool or a failed write, and the pool is 64 MiB). After an abort the
//   work file is deleted and the nodelist file closed;
// - after a normal end, the NetTable, the node total, every work record, the
//   letter chain and each entry's HighestZone are exactly those of that
//   second reading, which splits the whole file into lines in memory (CR,
//   CR LF and LF end a line, a Ctrl-Z ends the text, 255 characters kept)
//   and takes each line's fields and rest from its commas (line_model.h),
//   without SplitLine;
// - and, stated on their own, whatever the second reading says:
//   * the nets tile the ordinals: net 1 starts at an ordinal (the nodes
//     before it belong to no net), each next net's first is the previous first
//     plus the previous count, the last one ends at NodeTotal, and every
//     count is 1..WorkCapacity; with no zone excluded, a record's zone and
//     net are those of the net whose range holds its ordinal (0 and 0
//     before net 1). An excluded ZONE line sets the zone in force without
//     starting a net, so the next nodelist's first nodes, counted into the
//     current net, carry the excluded zone: the rule then does not hold;
//   * the LetterCounts sum to NodeTotal and count the letters of the
//     chain, which holds, for each ordinal, the first character of its
//     record's sysop name (0 for none);
//   * the work file holds exactly NodeTotal records, and WorkCount is 0;
//   * every record's rest lies in the file: 1 <= RestOffset,
//     RestOffset + RestLength <= the file's length and the text before its
//     first Ctrl-Z; the byte at RestOffset - 1 is a comma (the number's, or
//     for a line that ends right after its keyword's comma, where RestLength
//     is 0 and RestOffset is the end of the line, the keyword's); the rest
//     holds no CR, LF or Ctrl-Z; and it ends at its line's end, unless the
//     line was cut at 255 characters, where it ends at the cut;
// - the compile's reading, line by line, is exactly the reference one: the
//   file read once more with NextLine and SplitLineKeys (which leave a line
//   where it lies in the read buffer) and once with ReadLine and SplitLine
//   (which copy it) gives, for every line, the same bytes consumed, the
//   same characters, the same end of text, and on every accepted line the
//   same keyword, number, RestLength and name room;
// - the walk of the lines that the report and the history take (the file's
//   bytes divided by TextLines, handed over in pieces of every size, each
//   line's first 255 bytes stepped over) gives every node line the kind,
//   address, start and rest offset the walk over the compile's reader
//   gives it, and on every line the split takes the field cutter puts the
//   keyword and number fields where the split found them.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builds/build.h"
#include "driver/run.h"
#include "format/bytes.h"
#include "format/index_layout.h"
#include "format/work_record.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/line_model.h"
#include "index/index.h"
#include "nodelist/compiler.h"
#include "nodelist/line_walk.h"
#include "nodelist/split_line.h"
#include "platform/fault_platform.h"
#include "platform/platform.h"
#include "run/context.h"
#include "run/end.h"
#include "store/letter_chain.h"
#include "store/work_file.h"
#include "tests/reference_line_reader.h"
#include "tests/reference_split_line.h"

namespace {

using kelpie::Build;
using kelpie::fuzz::Require;
using kelpie::fuzz::Scratch;

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCtrlZ = 26;
constexpr size_t kRepeatedBytes = (sizeof(Build::Number) == 4 ? 136 : 64) * 1024;
constexpr int64_t kPool = int64_t{64} << 20;
constexpr const char* kNodelistPath = "NODELIST";
constexpr const char* kNodelistExtension = "001";

// ---- The second reading

struct Net {
  uint16_t zone = 0, net = 0, count = 0;
  int32_t first = 0;
};

struct Record {
  uint8_t nodelist = 0;
  uint16_t zone = 0, net = 0, node = 0;
  uint8_t rest_length = 0;
  int32_t rest_offset = 0;
  std::string name;  // the first 25 characters of the sysop name
  uint8_t letter = 0;
};

struct Outcome {
  int exit_code = 0;  // 0 for a normal end
  std::vector<Net> nets;
  std::vector<Record> records;
  std::vector<uint16_t> highest_zone;  // per table entry
};

class Reference {
 public:
  Reference(int lists, bool exclude_zone_2) : exclude_(exclude_zone_2) {
    out_.highest_zone.assign(static_cast<size_t>(lists), 0);
  }

  // False when the run ends (out_.exit_code says how).
  KELPIE_FUZZ_UNTRACED bool Compile(const std::string& file, uint8_t nodelist) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    const size_t n = file.size();
    size_t pos = 0;
    skipping_ = false;
    do {
      const size_t start = pos;
      while (pos < n && bytes[pos] != kCr && bytes[pos] != kLf && bytes[pos] != kCtrlZ) ++pos;
      const int kept = pos - start > static_cast<size_t>(kelpie::kLineMax)
                           ? kelpie::kLineMax
                           : static_cast<int>(pos - start);
      if (pos < n && bytes[pos] != kCtrlZ) {
        if (bytes[pos++] == kCr && pos < n && bytes[pos] == kLf) ++pos;
      }
      if (!Line(bytes + start, kept, static_cast<int32_t>(start), nodelist)) return false;
    } while (pos < n && bytes[pos] != kCtrlZ);
    return CloseNet();
  }

  const Outcome& outcome() const { return out_; }

 private:
  KELPIE_FUZZ_UNTRACED bool Line(const uint8_t* line, int kept, int32_t start, uint8_t nodelist) {
    using kelpie::fuzz::ModelField;
    const kelpie::fuzz::LineModel m = kelpie::fuzz::ModelLine(line, kept);
    if (m.rejected) return true;
    const std::string keyword = ModelField(line, m.keyword_from, m.keyword_to, false);
    const bool zone_line = keyword == "ZONE";
    const bool host_line = keyword == "HOST" || keyword == "REGION";
    const bool passed_over = keyword == "PVT" || keyword == "HOLD" || keyword == "DOWN";
    if (skipping_ && !zone_line) return true;

    const Build::Number value = static_cast<Build::Number>(
        kelpie::fuzz::ModelNumber(ModelField(line, m.number_from, m.number_to, false)));
    if (host_line) {
      net_ = value;
      if (!StartNet()) return false;
    } else if (zone_line) {
      skipping_ = false;
      zone_ = value;
      net_ = zone_;
      uint16_t& highest = out_.highest_zone[nodelist - 1];
      if (static_cast<Build::Number>(highest) < zone_) highest = static_cast<uint16_t>(zone_);
      if (exclude_ && static_cast<Build::ExcludedZone>(zone_) == 2) skipping_ = true;
      if (!skipping_ && !StartNet()) return false;
    } else {
      node_ = value;
    }
    if (passed_over || skipping_) return true;

    Record r;
    r.nodelist = nodelist;
    r.zone = static_cast<uint16_t>(zone_);
    r.net = static_cast<uint16_t>(net_);
    r.node = static_cast<uint16_t>(node_);
    // The rest starts behind the number's comma; a line that ends at its
    // keyword's comma has none, and its rest starts at its end.
    r.rest_offset = start + (m.keyword_only ? kept : m.number_to + 1);
    r.rest_length = static_cast<uint8_t>(m.keyword_only ? 0 : m.rest_length);
    const std::string name = ModelField(line, m.sysop_from, m.sysop_to, true);
    r.letter = name.empty() ? 0 : static_cast<uint8_t>(name[0]);
    r.name = name.substr(0, kelpie::work_record::kSysopNameMax);
    out_.records.push_back(r);
    ++net_nodes_;
    return true;
  }

  KELPIE_FUZZ_UNTRACED bool StartNet() {
    if (static_cast<int32_t>(out_.nets.size()) >= Build::kNetRoom) {
      out_.exit_code = 4;
      return false;
    }
    if (!CloseNet()) return false;
    net_nodes_ = 0;
    node_ = 0;
    Net net;
    net.zone = static_cast<uint16_t>(zone_);
    net.net = static_cast<uint16_t>(net_);
    net.first = static_cast<int32_t>(out_.records.size());
    out_.nets.push_back(net);
    return true;
  }

  KELPIE_FUZZ_UNTRACED bool CloseNet() {
    if (out_.nets.empty()) return true;
    out_.nets.back().count = static_cast<uint16_t>(net_nodes_);
    if (net_nodes_ > Build::kWorkCapacity) {
      out_.exit_code = 5;
      return false;
    }
    return true;
  }

  bool exclude_;
  bool skipping_ = false;
  Build::Number zone_ = 0, net_ = 0, node_ = 0;
  int64_t net_nodes_ = 0;
  Outcome out_;
};

// ---- The checks

// text_end: the offset of the file's first Ctrl-Z, or its length.
KELPIE_FUZZ_UNTRACED void CheckRest(const std::string& file, int64_t text_end, int32_t rest_offset,
                                    uint8_t rest_length) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  const int64_t size = static_cast<int64_t>(file.size());
  const int64_t from = rest_offset;
  const int64_t to = from + rest_length;
  Require(from >= 1 && to <= size && to <= text_end, "the rest lies in the text");
  Require(bytes[from - 1] == ',', "a comma stands right before the rest");
  for (int64_t i = from; i < to; ++i) {
    Require(bytes[i] != kCr && bytes[i] != kLf && bytes[i] != kCtrlZ, "the rest is in one line");
  }
  if (to < size && bytes[to] != kCr && bytes[to] != kLf && bytes[to] != kCtrlZ) {
    int64_t line_start = from - 1;
    while (line_start > 0 && bytes[line_start - 1] != kCr && bytes[line_start - 1] != kLf) {
      --line_start;
    }
    Require(to - line_start == kelpie::kLineMax, "the rest ends at its line's end or the cut");
  }
}

KELPIE_FUZZ_UNTRACED void CheckNormalEnd(kelpie::Run& run, const std::vector<std::string>& files,
                                         bool zone_excluded, const Outcome& want) {
  const kelpie::CompileState& compile = run.compile;
  Require(compile.nodelist_file == kelpie::kNoFile, "the nodelist file is closed");
  Require(run.work.WorkCount == 0, "every record is in the work file");

  // The NetTable on its own terms.
  const int32_t total = compile.NodeTotal;
  Require(compile.NetCount >= 0 && compile.NetCount <= Build::kNetRoom, "NetCount in room");
  std::vector<Net> nets;
  for (int32_t k = 1; k <= compile.NetCount; ++k) {
    const uint8_t* entry = kelpie::NetEntryAt(run.compile, k);
    Net net;
    net.zone = kelpie::GetU16(entry + kelpie::net_entry::kZone);
    net.net = kelpie::GetU16(entry + kelpie::net_entry::kNet);
    net.count = kelpie::GetU16(entry + kelpie::net_entry::kCount);
    net.first = kelpie::GetI32(entry + kelpie::net_entry::kFirst);
    Require(net.count >= 1 && net.count <= Build::kWorkCapacity,
            "a net's count is 1..WorkCapacity");
    if (!nets.empty()) {
      Require(net.first == nets.back().first + nets.back().count, "the nets tile the ordinals");
    }
    nets.push_back(net);
  }
  Require(nets.empty() || nets.back().first + nets.back().count == total,
          "the last net ends at NodeTotal");
  Require(nets.empty() || nets.front().first >= 0, "net 1 starts at an ordinal");

  uint64_t letters = 0;
  for (uint32_t count : run.chain.LetterCounts) letters += count;
  Require(letters == static_cast<uint64_t>(total), "the LetterCounts sum to NodeTotal");

  std::string work;
  Require(kelpie::fuzz::ReadHostFile(Scratch() + "/" + kelpie::kWorkFileName, &work),
          "the work file exists");
  Require(work.size() == static_cast<size_t>(total) * kelpie::work_record::kRecordSize,
          "the work file holds NodeTotal records");
  std::vector<int64_t> text_ends;
  for (const std::string& file : files) {
    size_t ctrl_z = file.find(static_cast<char>(kCtrlZ));
    text_ends.push_back(static_cast<int64_t>(ctrl_z == std::string::npos ? file.size() : ctrl_z));
  }
  std::vector<kelpie::NodeFields> records;
  uint32_t chain_letters[256] = {};
  size_t in_net = 0;
  for (int32_t ordinal = 0; ordinal < total; ++ordinal) {
    const auto* raw =
        reinterpret_cast<const uint8_t*>(work.data()) + ordinal * kelpie::work_record::kRecordSize;
    kelpie::NodeFields r = kelpie::DecodeWorkRecord(raw);
    Require(r.nodelist >= 1 && static_cast<size_t>(r.nodelist) <= files.size(),
            "a record names a compiled nodelist");
    while (in_net < nets.size() && ordinal >= nets[in_net].first + nets[in_net].count) ++in_net;
    const bool before_nets = nets.empty() || ordinal < nets.front().first;
    const uint16_t zone = before_nets ? 0 : nets[in_net].zone;
    const uint16_t net = before_nets ? 0 : nets[in_net].net;
    Require(zone_excluded || (r.zone == zone && r.net == net),
            "a record is filed under the net that holds it");
    CheckRest(files[r.nodelist - 1], text_ends[r.nodelist - 1], r.rest_offset, r.rest_length);
    const uint8_t* block = run.chain.blocks[ordinal / kelpie::kLettersPerBlock];
    const uint8_t letter = block[ordinal % kelpie::kLettersPerBlock];
    Require(r.name_length == 0 || letter == r.name[0], "the chain holds the name's first letter");
    ++chain_letters[letter];
    records.push_back(r);
  }
  for (int letter = 0; letter < 256; ++letter) {
    Require(chain_letters[letter] == run.chain.LetterCounts[letter],
            "the LetterCounts count the chain");
  }

  // Exactly what the second reading gives.
  Require(nets.size() == want.nets.size(), "NetCount as read a second way");
  for (size_t k = 0; k < nets.size(); ++k) {
    const Net& a = nets[k];
    const Net& b = want.nets[k];
    Require(a.zone == b.zone && a.net == b.net && a.count == b.count && a.first == b.first,
            "a net as read a second way");
  }
  Require(records.size() == want.records.size(), "NodeTotal as read a second way");
  for (size_t i = 0; i < records.size(); ++i) {
    const kelpie::NodeFields& a = records[i];
    const Record& b = want.records[i];
    Require(a.nodelist == b.nodelist && a.zone == b.zone && a.net == b.net && a.node == b.node,
            "a record's numbers as read a second way");
    Require(a.rest_offset == b.rest_offset && a.rest_length == b.rest_length,
            "a record's rest as read a second way");
    Require(std::string(reinterpret_cast<const char*>(a.name), a.name_length) == b.name,
            "a record's sysop name as read a second way");
    const uint8_t* block = run.chain.blocks[i / kelpie::kLettersPerBlock];
    Require(block[i % kelpie::kLettersPerBlock] == b.letter,
            "a node's letter as read a second way");
  }
  for (size_t k = 0; k < files.size(); ++k) {
    const uint8_t* entry = kelpie::TableEntry(run.index, static_cast<int>(k + 1));
    Require(kelpie::GetU16(entry + kelpie::index_layout::kHighestZoneField) == want.highest_zone[k],
            "HighestZone as read a second way");
  }
}

std::string TableEntry() {
  std::string entry(kelpie::index_layout::kTableEntrySize, '\0');
  const std::string path = kNodelistPath;
  const std::string extension = kNodelistExtension;
  entry[kelpie::index_layout::kPathField] = static_cast<char>(path.size());
  entry.replace(kelpie::index_layout::kPathField + 1, path.size(), path);
  entry[kelpie::index_layout::kExtensionField] = static_cast<char>(extension.size());
  entry.replace(kelpie::index_layout::kExtensionField + 1, extension.size(), extension);
  return entry;
}

// The compile's way of reading the file against the copying one.
void CheckReadingAgainstReference(kelpie::Run& run, const std::string& path) {
  std::vector<uint8_t> buffer_fast(kelpie::kTextBufferBytes), buffer_copy(kelpie::kTextBufferBytes);
  kelpie::FileHandle fast_file = kelpie::kNoFile, copy_file = kelpie::kNoFile;
  Require(run.os.OpenReadOnly(path, &fast_file) == 0, "the nodelist opens again");
  Require(run.os.OpenReadOnly(path, &copy_file) == 0, "the nodelist opens a third time");
  kelpie::TextReader fast, copy;
  fast.buffer = buffer_fast.data();
  copy.buffer = buffer_copy.data();
  std::unique_ptr<kelpie::LineFields> fields(new kelpie::LineFields);
  uint8_t spare[kelpie::kLineMax + 1];
  kelpie::LineKeys keys;
  for (;;) {
    const uint8_t* line = nullptr;
    uint32_t length = 0;
    const uint32_t fast_bytes = kelpie::NextLine(run, fast, fast_file, path, spare, &line, &length);
    const uint32_t copy_bytes = kelpie::ReadLine(run, copy, copy_file, path, fields->CurrentLine);
    Require(fast_bytes == copy_bytes, "NextLine consumes what ReadLine does");
    Require(
        length == fields->CurrentLine[0] && std::memcmp(line, fields->CurrentLine + 1, length) == 0,
        "NextLine's line is ReadLine's");
    kelpie::SplitLineKeys(line, static_cast<int>(length), keys);
    kelpie::SplitLine(*fields);
    Require(keys.rejected == fields->line_rejected, "SplitLineKeys rejects as SplitLine");
    if (!keys.rejected) {
      Require(keys.keyword == kelpie::Classify(fields->keyword), "SplitLineKeys's keyword");
      Require(keys.number == kelpie::ParseNumber(*fields), "SplitLineKeys's number");
      Require(keys.rest_length == fields->rest_length, "SplitLineKeys's RestLength");
      uint8_t name[1 + kelpie::kKeptNameMax] = {};
      name[0] = std::min<uint8_t>(fields->sysop_name[0], kelpie::kKeptNameMax);
      std::memcpy(name + 1, fields->sysop_name + 1, name[0]);
      Require(std::memcmp(keys.name, name, sizeof name) == 0, "SplitLineKeys's name room");
    }
    const bool fast_end = kelpie::AtEndOfText(run, fast, fast_file, path);
    Require(fast_end == kelpie::AtEndOfText(run, copy, copy_file, path), "the text ends in both");
    if (fast_end) break;
  }
  Require(fast.position == copy.position, "both readers stand at the same byte");
  run.os.Close(fast_file);
  run.os.Close(copy_file);
}

// What the walk says of a line, as one row.
struct WalkedLine {
  kelpie::LineKind kind;
  uint16_t zone, net, node;
  int64_t start, rest_offset;
  bool operator==(const WalkedLine& o) const {
    return kind == o.kind && zone == o.zone && net == o.net && node == o.node && start == o.start &&
           rest_offset == o.rest_offset;
  }
};

WalkedLine RowOf(const kelpie::LineWalk& walk) {
  return {walk.kind, walk.zone, walk.net, walk.node, walk.start, walk.rest_offset};
}

// The walk over the compile's reader against the walk over whole lines.
KELPIE_FUZZ_UNTRACED void CheckWalkOfWholeLines(kelpie::Run& run, const std::string& path,
                                                const std::string& file) {
  std::vector<uint8_t> buffer(kelpie::kTextBufferBytes);
  kelpie::FileHandle handle = kelpie::kNoFile;
  Require(run.os.OpenReadOnly(path, &handle) == 0, "the nodelist opens once more");
  kelpie::TextReader reader;
  reader.buffer = buffer.data();
  uint8_t spare[kelpie::kLineMax + 1];
  std::vector<WalkedLine> compiled;
  kelpie::LineWalk walk;
  int64_t offset = 0;
  do {
    const uint8_t* line = nullptr;
    uint32_t length = 0;
    const int64_t start = offset;
    offset += kelpie::NextLine(run, reader, handle, path, spare, &line, &length);
    if (!walk.Step(line, length, start)) continue;
    compiled.push_back(RowOf(walk));
    const kelpie::LineFieldCut cut =
        kelpie::CutLineFields(std::string_view(reinterpret_cast<const char*>(line), length));
    Require(cut.field[0].size() + 1 == walk.keys.number_start &&
                cut.field[1].size() == walk.keys.number_length,
            "the field cutter's keyword and number are the split's");
  } while (!kelpie::AtEndOfText(run, reader, handle, path));
  run.os.Close(handle);

  std::vector<WalkedLine> whole;
  kelpie::LineWalk lines_walk;
  kelpie::TextLines lines;
  auto each = [&](const std::string& line, uint64_t start) {
    const size_t kept = std::min<size_t>(line.size(), kelpie::kLineMax);
    if (lines_walk.Step(reinterpret_cast<const uint8_t*>(line.data()), static_cast<uint32_t>(kept),
                        static_cast<int64_t>(start))) {
      whole.push_back(RowOf(lines_walk));
    }
  };
  // Pieces of every size from 1 byte on, so that a line end falls across
  // two of them somewhere.
  size_t piece = 1;
  for (size_t at = 0; at < file.size(); at += piece, piece = piece % 331 + 1) {
    if (!lines.Feed(file.data() + at, std::min(piece, file.size() - at), each)) break;
  }
  lines.Finish(each);
  Require(whole == compiled, "the walk of whole lines is the compile's");
}

}  // namespace

const char* const kelpie::fuzz::kTargetName = KELPIE_FUZZ_TARGET;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  const uint8_t flags = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string file;
  if (flags & 1) {
    const size_t line = static_cast<size_t>(kelpie::kTextBufferBytes) + 1 - (flags >> 4);
    file = ";" + std::string(line - 3, 'p') + "\r\n";
  }
  if ((flags & 2) && !text.empty()) {
    size_t lf = text.find('\n');
    std::string tail = lf == std::string::npos ? std::string() : text.substr(lf + 1);
    if (tail.empty()) {
      tail = text;
    } else {
      file += text.substr(0, lf + 1);
    }
    while (file.size() < kRepeatedBytes) file += tail;
  } else {
    file += text;
  }
  const int lists = (flags & 4) ? 2 : 1;
  const bool exclude_zone_2 = (flags & 8) != 0;

  const std::string& dir = Scratch();
  kelpie::fuzz::WriteHostFile(dir + "/" + kNodelistPath + "." + kNodelistExtension, file);
  unlink((dir + "/" + kelpie::kWorkFileName).c_str());

  Reference reference(lists, exclude_zone_2);
  for (int k = 1; k <= lists; ++k) {
    if (!reference.Compile(file, static_cast<uint8_t>(k))) break;
  }

  std::map<std::string, std::string> env;
  kelpie::HostOptions options;
  options.profile = kelpie::BuildProfile();
  options.base_dir = dir;
  options.env = &env;
  std::unique_ptr<kelpie::Platform> host;
  Require(kelpie::MakeHostPlatform(options, &host) == 0, "the host platform starts");
  kelpie::FaultPlatform platform(host.get());
  platform.SetPoolBytes(kPool);

  std::string table;
  for (int k = 0; k < lists; ++k) table += TableEntry();
  {
    kelpie::Run run(platform);
    run.index.NodelistCount = lists;
    run.index.NodelistTable = reinterpret_cast<uint8_t*>(table.data());
    if (exclude_zone_2) {
      run.command.ExcludedZones[0] = 2;
      run.command.ExcludedCount = 1;
    }
    Require(kelpie::ReserveWorkingMemory(run), "the working memory fits the pool");
    kelpie::StartLetterChain(run.chain, run.memory.first_chain_block);
    kelpie::CreateWorkFile(run, run.work);

    int exit_code = 0;
    try {
      kelpie::CompileAll(run);
    } catch (const kelpie::RunEnd& end) {
      exit_code = end.exit_code;
    }
    Require(exit_code == reference.outcome().exit_code, "the run ends as read a second way");
    if (exit_code == 0) {
      std::vector<std::string> files(static_cast<size_t>(lists), file);
      CheckNormalEnd(run, files, exclude_zone_2, reference.outcome());
      CheckReadingAgainstReference(run, kNodelistPath + std::string(".") + kNodelistExtension);
      CheckWalkOfWholeLines(run, kNodelistPath + std::string(".") + kNodelistExtension, file);
    } else {
      Require(run.compile.nodelist_file == kelpie::kNoFile, "an abort closes the nodelist");
      Require(run.work.file == kelpie::kNoFile, "an abort closes the work file");
      Require(access((dir + "/" + kelpie::kWorkFileName).c_str(), F_OK) != 0,
              "an abort deletes the work file");
    }
  }
  return 0;
}
