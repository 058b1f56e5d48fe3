// Verifying a whole index against its nodelists.
//
// The check keeps the entries as they stand in the file (12 bytes each), a
// byte of marks and a 4-byte place in an order by line for each, the first
// eight bytes of each name entry's name as the scan of its nodelist finds
// it, and never a string per entry or per line: the names whose first eight
// bytes do not settle their order are read back from the nodelists in order
// by line, into one array of bounded room, and problems and notes beyond the
// first hundred are only counted.
#include "view/check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "format/bytes.h"
#include "format/index_layout.h"
#include "format/name_key.h"
#include "format/work_record.h"
#include "index/index.h"
#include "index/location.h"
#include "nodelist/line_reader.h"
#include "nodelist/line_walk.h"
#include "nodelist/split_line.h"
#include "nodes/command.h"
#include "nodes/index_view.h"
#include "run/end.h"
#include "view/line_order.h"

namespace kelpie::view {

namespace {

// The marks of an entry.
constexpr uint8_t kBadByte0 = 1;      // byte 0 does not fit its section
constexpr uint8_t kNameKnown = 2;     // it points at a line of its nodelist
constexpr uint8_t kHeader = 4;        // that line is a ZONE, REGION or HOST line
constexpr uint8_t kUnpaired = 8;      // the other section holds no entry of its node
constexpr uint8_t kNameScanned = 16;  // a name entry whose line gave its name's first bytes
// The pair of a name entry and the name entry before it (among those whose
// lines were found):
constexpr uint8_t kPairLess = 32;   // their first bytes put it before that one
constexpr uint8_t kPairOpen = 64;   // their first bytes agree, or were not kept
constexpr uint8_t kNameRead = 128;  // a name entry of such a pair: its whole name is read

// How far ahead of a walk in order by line its entries are fetched.
constexpr size_t kAhead = 16;

// A sort name: its length, then its bytes, zeros after them.
using CountedName = std::array<uint8_t, 1 + work_record::kSysopNameMax>;

// The lines of one zone of a nodelist (key -1: the lines before its first
// ZONE line) that the compile indexes.
struct ZoneLines {
  int64_t lines = 0;
  int64_t found = 0;
  int64_t missing = 0;
};

// A header entry of the node section: where a listing of its net begins.
struct Header {
  uint16_t zone, net;
  uint8_t nodelist;
  int32_t rest_offset;
  auto Key() const { return std::tie(zone, net, nodelist, rest_offset); }
  bool operator<(const Header& other) const { return Key() < other.Key(); }
};

// What the scan of one nodelist gathers as it goes.
struct NodelistScan {
  std::map<int64_t, ZoneLines> zones;
  // The lines of the zone counted last (a map's elements stay put).
  int64_t counted_zone = -2;
  ZoneLines* counted = nullptr;
  // The first lines in neither section, with their zones.
  std::vector<std::pair<int64_t, std::string>> missing;
  int64_t zone = -1;          // the zone of the lines read, -1 before the first ZONE line
  uint16_t highest_zone = 0;  // the highest number of its ZONE lines
  size_t next = 0;            // its entries in order of RestOffset: the next to match
  size_t end = 0;             // and the end of them
};

class Checker {
 public:
  Checker(IndexView& index, CheckResult& result, size_t names_at_once)
      : index_(index), result_(result), names_at_once_(names_at_once) {}

  void Run() {
    const Layout& layout = index_.layout();
    for (const std::string& problem : layout.problems) Problem(problem);
    if (!layout.usable) return;
    a_ = layout.node_count;
    total_ = layout.entry_count;
    if (total_ > std::numeric_limits<uint32_t>::max()) {
      Problem("sections: " + std::to_string(total_) + " entries, more than can be checked");
      return;
    }
    CheckSplit();
    ReadEntries();
    CheckNodelists();
    CheckNodeOrder();
    CheckNameOrder();
    CheckSameNodes();
  }

 private:
  void Problem(const std::string& text) {
    if (result_.problems.size() < kShownProblems) result_.problems.push_back(text);
    ++result_.problem_count;
  }
  void Note(const std::string& text) {
    if (result_.notes.size() < kShownProblems) result_.notes.push_back(text);
    ++result_.note_count;
  }

  Entry At(int64_t i) const {
    return DecodeEntry(entries_[static_cast<size_t>(i)].data(), i >= a_);
  }
  uint8_t& Marks(int64_t i) { return marks_[static_cast<size_t>(i)]; }
  // Brings entry i and its marks towards the processor, for a walk that
  // reaches it soon.
  void Prefetch(uint32_t i) const {
    __builtin_prefetch(entries_[i].data());
    __builtin_prefetch(&marks_[i]);
  }

  std::string Where(int64_t i) const {
    const Entry e = At(i);
    return Position(i) + " (" + FormatAddress(e.zone, e.net, e.node) + ")";
  }
  std::string Position(int64_t i) const {
    return i < a_ ? "node section #" + std::to_string(i + 1)
                  : "name section #" + std::to_string(i - a_ + 1);
  }

  void CheckSplit() {
    const Layout& layout = index_.layout();
    if (!layout.split_found) {
      Problem("sections: no front part of the " + std::to_string(total_) +
              " entries has all its nodes in the part behind it");
    }
    // An index that no compile has filled yet (no nodelist in its table,
    // no entries) is sound; one with nodelists to index needs its nodes.
    bool any_nodelist = false;
    for (int k = 1; k <= index_.nodelist_count(); ++k) {
      if (!index_.NodelistFile(k).empty()) any_nodelist = true;
    }
    if (a_ == 0 && (total_ != 0 || any_nodelist)) {
      Problem("sections: the node section is empty");
    } else if (a_ > layout.name_count) {
      Problem("sections: the node section holds " + std::to_string(a_) +
              " entries, the name section only " + std::to_string(layout.name_count));
    }
  }

  // Whether table slot k (1..nodelist_count) names no file; asked once a
  // slot.
  bool ClearedSlot(int k) {
    int8_t& known = cleared_[static_cast<size_t>(k)];
    if (known < 0) known = index_.NodelistFile(k).empty() ? 1 : 0;
    return known == 1;
  }

  void ReadEntries() {
    const Layout& layout = index_.layout();
    entries_ = index_.ReadAllEntries();
    marks_.assign(entries_.size(), 0);
    name_starts_.assign(static_cast<size_t>(total_ - a_), 0);
    for (int64_t i = 0; i < total_; ++i) {
      const bool name_section = i >= a_;
      const Entry e = At(i);
      if (layout.split_by_sign) {
        const bool fits = name_section ? e.byte0 > 128 : (e.byte0 >= 1 && e.byte0 <= 127);
        if (!fits) {
          Problem(
              Where(i) + ": byte 0 is " + std::to_string(e.byte0) + ", not a " +
              (name_section ? "name-section value (129 to 255)" : "node-section value (1 to 127)"));
          Marks(i) |= kBadByte0;
          continue;
        }
      }
      if (e.nodelist == 0 || e.nodelist > index_.nodelist_count()) {
        Problem(Where(i) + ": byte 0 is " + std::to_string(e.byte0) + ", nodelist " +
                std::to_string(e.nodelist) + ", which is not in the table of " +
                std::to_string(index_.nodelist_count()));
      } else if (ClearedSlot(e.nodelist)) {
        Problem(Where(i) + ": nodelist " + std::to_string(e.nodelist) +
                " is a cleared slot of the table");
      }
    }
    SortByLine(entries_, a_, order_);
  }

  // Every slot of the table, whether or not an entry points at it.
  void CheckNodelists() {
    ViewRun& run = index_.run();
    for (int k = 1; k <= index_.nodelist_count(); ++k) {
      const std::string file = index_.NodelistFile(k);
      auto by_nodelist = [this](uint32_t i, int n) { return At(i).nodelist < n; };
      const size_t lo = static_cast<size_t>(
          std::lower_bound(order_.begin(), order_.end(), k, by_nodelist) - order_.begin());
      const size_t hi = static_cast<size_t>(
          std::lower_bound(order_.begin(), order_.end(), k + 1, by_nodelist) - order_.begin());
      if (file.empty()) continue;  // its entries were reported with the others
      int64_t referring = 0;
      for (size_t p = lo; p < hi; ++p) referring += (Marks(order_[p]) & kBadByte0) ? 0 : 1;
      if (!FileExists(run, file)) {
        // A nodelist that is gone has no lines that must be indexed.
        if (referring > 0) {
          Problem("table entry " + std::to_string(k) + ": " + file + " does not exist, and " +
                  std::to_string(referring) +
                  (referring == 1 ? " entry refers" : " entries refer") + " to it");
        }
        continue;
      }
      FileHandle handle = kNoFile;
      StopOnError(run, run.os.OpenReadOnly(file, &handle), "opening", file);
      ScanNodelist(k, file, handle, lo, hi);
    }
  }

  // Reads nodelist k line by line with the compiler's own line reader and
  // splitter, so that every offset is counted and every line
  // taken or left out exactly as the compile did, alongside its entries in
  // order of RestOffset.
  void ScanNodelist(int k, const std::string& file, FileHandle handle, size_t lo, size_t hi) {
    ViewRun& run = index_.run();
    const int64_t length = FileLength(run, handle, file);
    StopOnError(run, run.os.Seek(handle, 0), "seeking", file);
    std::vector<uint8_t> buffer(kTextBufferBytes);
    TextReader reader;
    reader.buffer = buffer.data();
    const uint16_t highest_zone = index_.Nodelist(k).highest_zone;

    NodelistScan scan;
    scan.next = lo;
    scan.end = hi;
    uint8_t spare[kLineMax + 1];
    const LineKeys& keys = lines_.keys;
    int64_t offset = 0;
    int64_t line_number = 0;
    do {
      const int64_t line_start = offset;
      const uint8_t* line = nullptr;
      uint32_t line_length = 0;
      offset += NextLine(run, reader, handle, file, spare, &line, &line_length);
      ++line_number;
      if (!lines_.Step(line, line_length, line_start)) continue;
      FollowZones(keys.keyword, keys.number, scan);
      const bool indexed =
          MatchEntries(scan, file, length, keys, static_cast<int32_t>(lines_.rest_offset));
      // An indexed line whose number field is not a plain number up to
      // 65535 is indexed as the compile made it, and told about then: a
      // note, as the compile's warning says it, built only to be shown.
      if (indexed && keys.number_fault != NumberFault::kNone) {
        if (result_.notes.size() < kShownProblems) {
          Note(file + " line " + std::to_string(line_number) + ": " + NumberFaultText(line, keys));
        } else {
          ++result_.note_count;
        }
      }
      if (!lines_.Indexed()) continue;
      CountLine(scan, indexed, file, line_start);
    } while (!AtEndOfText(run, reader, handle, file));
    for (; scan.next < scan.end; ++scan.next) Stray(order_[scan.next], file, length);
    StopOnError(run, run.os.Close(handle), "closing", file);
    ReportScan(k, file, highest_zone, scan);
  }

  // The zone of the lines read so far, at the width the compile compares
  // it with, and the highest of its ZONE lines.
  void FollowZones(Keyword keyword, Build::Number number, NodelistScan& scan) {
    if (keyword != Keyword::kZone) return;
    scan.zone = static_cast<int64_t>(number);
    scan.highest_zone = std::max(scan.highest_zone, static_cast<uint16_t>(number));
  }

  // The entries up to a line's rest: those before it point at no line's
  // rest, those at it are checked against the line. True when one of them
  // is an entry of the line.
  bool MatchEntries(NodelistScan& scan, const std::string& file, int64_t length,
                    const LineKeys& keys, int32_t rest_offset) {
    size_t& p = scan.next;
    for (; p < scan.end && At(order_[p]).rest_offset < rest_offset; ++p) {
      Stray(order_[p], file, length);
    }
    bool indexed = false;
    for (; p < scan.end && At(order_[p]).rest_offset == rest_offset; ++p) {
      if (p + kAhead < scan.end) Prefetch(order_[p + kAhead]);
      const int64_t i = order_[p];
      if (Marks(i) & kBadByte0) continue;
      const bool of_line = CheckLine(i, file, length, keys.rest_length,
                                     static_cast<uint16_t>(keys.number), keys.keyword);
      indexed |= of_line;
      // The rest of such an entry is the rest of this line, so the name
      // the line gives is the one its rest gives.
      if (of_line && i >= a_) {
        name_starts_[static_cast<size_t>(i - a_)] = BigEndian64(keys.name + 1);
        Marks(i) |= kNameScanned;
      }
    }
    return indexed;
  }

  // A line the compile indexes, counted in its zone; one in neither section
  // is kept to be shown, while few are.
  void CountLine(NodelistScan& scan, bool indexed, const std::string& file, int64_t line_start) {
    if (scan.zone != scan.counted_zone) {
      scan.counted_zone = scan.zone;
      scan.counted = &scan.zones[scan.zone];
    }
    ZoneLines& lines = *scan.counted;
    ++lines.lines;
    if (indexed) {
      ++lines.found;
      return;
    }
    ++lines.missing;
    if (scan.missing.size() < kShownProblems) {
      scan.missing.emplace_back(scan.zone, file + ", byte " + std::to_string(line_start) + " (" +
                                               FormatAddress(lines_.zone, lines_.net, lines_.node) +
                                               "): the line is in neither section");
    }
  }

  // What the scan of nodelist k found missing, by zone.
  void ReportScan(int k, const std::string& file, uint16_t highest_zone, NodelistScan& scan) {
    // A nodelist the compile read has its HighestZone raised by its ZONE
    // lines, even those of zones left out; one it could not open keeps 0.
    if (highest_zone == 0 && scan.highest_zone != 0) {
      Problem("table entry " + std::to_string(k) + ": " + file +
              " was not read when the index was compiled: its HighestZone is 0, but its ZONE "
              "lines go up to " +
              std::to_string(scan.highest_zone));
      return;
    }
    // A zone of which no line is indexed was left out on the command line,
    // which the index does not record: a note. A line missing in a zone that
    // is there is a problem.
    for (const auto& [number, lines] : scan.zones) {
      if (number >= 0 && lines.found == 0) {
        Note(file + ": zone " + std::to_string(number) + " (" + std::to_string(lines.lines) +
             (lines.lines == 1 ? " line" : " lines") +
             ") is not in the index; it was left out when compiling");
      }
    }
    // The lines kept one by one are those of the first zones in file
    // order; the count of the others is exact.
    int64_t shown = 0;
    for (const auto& [number, line] : scan.missing) {
      if (number >= 0 && scan.zones[number].found == 0) continue;
      Problem(line);
      ++shown;
    }
    for (const auto& [number, lines] : scan.zones) {
      if (number < 0 || lines.found > 0) result_.problem_count += lines.missing;
    }
    result_.problem_count -= shown;
  }

  static std::string RestAt(const Entry& e) {
    return "rest at byte " + std::to_string(e.rest_offset);
  }

  void Stray(int64_t i, const std::string& file, int64_t length) {
    if (Marks(i) & kBadByte0) return;
    const Entry e = At(i);
    const std::string rest = RestAt(e);
    if (e.rest_offset < 0 || e.rest_offset + static_cast<int64_t>(e.rest_length) > length) {
      Problem(Where(i) + ": " + rest + ", " + std::to_string(e.rest_length) +
              " bytes, lies outside " + file + " (" + std::to_string(length) + " bytes)");
      return;
    }
    Problem(Where(i) + ": " + rest + " does not begin right after the number field of a line of " +
            file);
  }

  // Checks entry i against the line its RestOffset begins in; true when it
  // is an entry of that line (its RestLength is the line's).
  bool CheckLine(int64_t i, const std::string& file, int64_t length, uint8_t line_rest_length,
                 uint16_t number, Keyword keyword) {
    const Entry e = At(i);
    if (e.rest_offset + static_cast<int64_t>(e.rest_length) > length) {
      Problem(Where(i) + ": " + RestAt(e) + ", " + std::to_string(e.rest_length) +
              " bytes, lies outside " + file + " (" + std::to_string(length) + " bytes)");
      return false;
    }
    const bool same_length = line_rest_length == e.rest_length;
    if (!same_length) {
      Problem(Where(i) + ": " + RestAt(e) + " is " + std::to_string(e.rest_length) +
              " bytes, but the rest of its line is " + std::to_string(line_rest_length));
    }
    // A node line's number is its node; a ZONE, REGION or HOST line, node 0
    // of its net, has the zone's or the net's number.
    const bool agrees = number == e.node || (e.node == 0 && (number == e.net || number == e.zone));
    if (!agrees) {
      Problem(Where(i) + ": the number field of its line is " + std::to_string(number));
    }
    Marks(i) |= kNameKnown;
    if (keyword == Keyword::kHost || keyword == Keyword::kZone) Marks(i) |= kHeader;
    return same_length;
  }

  void CheckNodeOrder() {
    // Zone and net order throughout; node order within each listing of a
    // net. In compile order a listing runs from its header line to the
    // net's next header line. A net listed again (in another nodelist, or
    // later in the same one) starts over at the header of another listing,
    // node 0; the listings of a net may stand in either order.
    std::vector<Header> headers;
    for (int64_t i = 0; i < a_; ++i) {
      const Entry e = At(i);
      if ((Marks(i) & kHeader) && e.node == 0) {
        headers.push_back({e.zone, e.net, e.nodelist, e.rest_offset});
      }
    }
    std::sort(headers.begin(), headers.end());
    for (int64_t i = 1; i < a_; ++i) {
      const Entry x = At(i - 1);
      const Entry y = At(i);
      if (std::tie(y.zone, y.net, y.node) >= std::tie(x.zone, x.net, x.node)) continue;
      const bool listed_again = std::tie(y.zone, y.net) == std::tie(x.zone, x.net) && y.node == 0 &&
                                (Marks(i) & kHeader) && !InListingOf(x, y, headers);
      if (listed_again) continue;
      Problem(Position(i - 1) + " and #" + std::to_string(i + 1) + ": " +
              FormatAddress(x.zone, x.net, x.node) + " comes before " +
              FormatAddress(y.zone, y.net, y.node));
    }
  }

  // Whether the line of x lies in the listing that header y begins: after
  // y in the same nodelist, with no header of y's net between them.
  static bool InListingOf(const Entry& x, const Entry& y, const std::vector<Header>& headers) {
    if (x.nodelist != y.nodelist || x.rest_offset <= y.rest_offset) return false;
    const Header after{y.zone, y.net, y.nodelist, y.rest_offset + 1};
    auto next = std::lower_bound(headers.begin(), headers.end(), after);
    const bool next_before_x = next != headers.end() && next->zone == y.zone &&
                               next->net == y.net && next->nodelist == y.nodelist &&
                               next->rest_offset <= x.rest_offset;
    return !next_before_x;
  }

  // Entries whose lines could not be found are passed over: the others, in
  // a sound section, are in order among themselves. Two names whose first
  // eight bytes, kept from the scan of the nodelists, differ are ordered by
  // those; the whole names of the others are read back from their
  // nodelists, those of one batch of the section at a time, each batch
  // in one walk of the entries in order by line, so that the reads run
  // forward through each nodelist. Then the pairs are told in the order of
  // the section.
  void CheckNameOrder() {
    files_.assign(257, std::string());
    file_known_.assign(257, false);
    MarkNamePairs();
    // The first bytes are no longer needed. The room of the batch: what
    // they took, and the order by line its second array while it was
    // sorted, less a text buffer for the reads and two for what the heap
    // keeps of what was given back, so that the check holds no more at once
    // than then.
    const uint64_t freed =
        name_starts_.size() * sizeof(uint64_t) + static_cast<uint64_t>(total_) * sizeof(uint32_t);
    std::vector<uint64_t>().swap(name_starts_);
    const uint64_t spare = 3 * static_cast<uint64_t>(kTextBufferBytes);
    window_.assign(kTextBufferBytes, 0);
    window_nodelist_ = -1;
    // A small index has at least a text buffer's worth, so that it is not
    // read back in many small batches.
    const uint64_t room = names_at_once_ != 0 ? std::max<size_t>(names_at_once_, 2)
                                              : std::max(freed > spare ? freed - spare : 0,
                                                         uint64_t{kTextBufferBytes}) /
                                                    sizeof(CountedName);
    names_.assign(static_cast<size_t>(std::min<uint64_t>(room, static_cast<uint64_t>(total_ - a_))),
                  CountedName{});
    batch_start_ = -1;
    ReportNameOrder();
    std::vector<CountedName>().swap(names_);
    std::vector<uint8_t>().swap(window_);
  }

  // Marks each pair of name entries that follow one another: ordered wrong
  // by their first bytes, or to be ordered by whole names, whose entries
  // then have their names read.
  void MarkNamePairs() {
    int64_t previous = -1;
    for (int64_t i = a_; i < total_; ++i) {
      if (!(Marks(i) & kNameKnown)) continue;
      if (previous >= 0) {
        if ((Marks(i) & kNameScanned) && (Marks(previous) & kNameScanned) &&
            NameStart(i) != NameStart(previous)) {
          if (NameStart(i) < NameStart(previous)) Marks(i) |= kPairLess;
        } else {
          Marks(i) |= kPairOpen | kNameRead;
          Marks(previous) |= kNameRead;
        }
      }
      previous = i;
    }
  }

  void ReportNameOrder() {
    int64_t previous = -1;
    uint8_t record[work_record::kRecordSize];
    uint8_t previous_record[work_record::kRecordSize];
    const int64_t room = static_cast<int64_t>(names_.size());
    for (int64_t i = a_; i < total_; ++i) {
      if (!(Marks(i) & kNameKnown)) continue;
      if (previous >= 0) {
        const bool whole = (Marks(i) & kPairOpen) != 0;
        bool less = (Marks(i) & kPairLess) != 0;
        if (whole && i - previous >= room) {
          // Too far apart for one batch: read one by one.
          NameRecord(previous, previous_record);
          NameRecord(i, record);
        } else if (whole) {
          if (previous < batch_start_ || i >= batch_start_ + room) LoadNames(previous);
          MakeNameRecordCounted(At(previous), NameIn(previous), previous_record);
          MakeNameRecordCounted(At(i), NameIn(i), record);
        }
        if (whole) less = NameKeyLess(record, previous_record);
        if (less) NamePairProblem(previous, i, whole ? record : nullptr, previous_record);
      }
      previous = i;
    }
  }

  const uint8_t* NameIn(int64_t i) const {
    return names_[static_cast<size_t>(i - batch_start_)].data();
  }

  // The names of the entries read in the batch of the section from place
  // first on, read in order by line.
  void LoadNames(int64_t first) {
    batch_start_ = first;
    const uint64_t room = names_.size();
    const size_t n = order_.size();
    for (size_t p = 0; p < n; ++p) {
      // The entries lie in the file's order, not the walk's: each is asked
      // for a little ahead of its turn.
      if (p + kAhead < n) Prefetch(order_[p + kAhead]);
      const uint32_t i = order_[p];
      const uint64_t at = static_cast<uint64_t>(i) - static_cast<uint64_t>(first);
      if (at < room && (Marks(i) & kNameRead)) {
        const Entry e = At(i);
        SortNameOfRestCounted(RestInWindow(e), e.rest_length, names_[at].data());
      }
    }
  }

  // The rest of an entry whose line was found, from the window: a piece of
  // its nodelist read from the rest on when the window does not hold it.
  const uint8_t* RestInWindow(const Entry& e) {
    if (e.nodelist != window_nodelist_ || e.rest_offset < window_start_ ||
        e.rest_offset + static_cast<int64_t>(e.rest_length) > window_start_ + window_length_) {
      ViewRun& run = index_.run();
      const std::string& file = FileOf(e.nodelist);
      const FileHandle handle = index_.NodelistHandle(e.nodelist);
      StopOnError(run, run.os.Seek(handle, e.rest_offset), "seeking", file);
      uint32_t got = 0;
      StopOnError(run,
                  run.os.Read(handle, window_.data(), static_cast<uint32_t>(window_.size()), &got),
                  "reading", file);
      if (got < e.rest_length) ErrorStop(run, kErrReadShort, "reading", file);
      window_nodelist_ = e.nodelist;
      window_start_ = e.rest_offset;
      window_length_ = got;
    }
    return window_.data() + (e.rest_offset - window_start_);
  }

  // Name entry i comes before previous. The message is built (with the
  // records read back, when they were not) only while it is shown.
  void NamePairProblem(int64_t previous, int64_t i, const uint8_t* record,
                       uint8_t* previous_record) {
    if (result_.problems.size() >= kShownProblems) {
      ++result_.problem_count;
      return;
    }
    uint8_t read[work_record::kRecordSize];
    if (record == nullptr) {
      NameRecord(i, read);
      NameRecord(previous, previous_record);
      record = read;
    }
    Problem(Position(previous) + " and #" + std::to_string(i - a_ + 1) + ": " +
            Named(At(previous), previous_record + work_record::kSysopName) + " comes before " +
            Named(At(i), record + work_record::kSysopName));
  }

  uint64_t NameStart(int64_t i) const { return name_starts_[static_cast<size_t>(i - a_)]; }

  // The sort name of name entry i as a counted string, read back from its
  // nodelist.
  void ReadName(int64_t i, uint8_t* counted) {
    const Entry e = At(i);
    uint8_t rest[255];
    index_.ReadRestInto(e, FileOf(e.nodelist), rest);
    SortNameOfRestCounted(rest, e.rest_length, counted);
  }

  // The file of nodelist k, built once.
  const std::string& FileOf(int k) {
    if (!file_known_[static_cast<size_t>(k)]) {
      files_[static_cast<size_t>(k)] = index_.NodelistFile(k);
      file_known_[static_cast<size_t>(k)] = true;
    }
    return files_[static_cast<size_t>(k)];
  }

  // The name record of name entry i, its name read back from its nodelist.
  void NameRecord(int64_t i, uint8_t* record) {
    uint8_t name[1 + work_record::kSysopNameMax];
    ReadName(i, name);
    MakeNameRecordCounted(At(i), name, record);
  }

  static std::string Named(const Entry& e, const uint8_t* counted) {
    return Named(e, std::string(reinterpret_cast<const char*>(counted + 1), counted[0]));
  }
  static std::string Named(const Entry& e, const std::string& name) {
    return (name.empty() ? std::string("(no name)") : name) + " " +
           FormatAddress(e.zone, e.net, e.node);
  }

  void CheckSameNodes() {
    // The node of an entry: its nodelist number and bytes 1 to 11. The
    // order by line holds the entries of one node side by side, those of
    // the node section first; each is paired with one of the other section.
    // Two words: nodelist, RestOffset and RestLength; zone, net and node.
    auto key = [this](uint32_t i) {
      const Entry e = At(i);
      return std::pair<uint64_t, uint64_t>(
          static_cast<uint64_t>(e.nodelist) << 40 |
              static_cast<uint64_t>(static_cast<uint32_t>(e.rest_offset)) << 8 | e.rest_length,
          static_cast<uint64_t>(e.zone) << 32 | static_cast<uint64_t>(e.net) << 16 | e.node);
    };
    for (size_t p = 0; p < order_.size();) {
      const std::pair<uint64_t, uint64_t> node_of_p = key(order_[p]);
      size_t q = p;
      size_t nodes = 0;
      while (q < order_.size() && key(order_[q]) == node_of_p) {
        nodes += order_[q] < a_ ? 1 : 0;
        ++q;
      }
      const size_t names = q - p - nodes;
      // The surplus of the larger side: its last entries.
      if (nodes > names) {
        for (size_t r = p + names; r < p + nodes; ++r) Marks(order_[r]) |= kUnpaired;
      } else {
        for (size_t r = p + nodes + nodes; r < q; ++r) Marks(order_[r]) |= kUnpaired;
      }
      p = q;
    }
    // The first node compiled into a net: nodes compiled before it (in
    // table order, then file order) belong to no net and stand only in
    // the name section.
    std::pair<int, int32_t> first_in_net(256, 0);
    for (int64_t i = 0; i < a_; ++i) {
      const Entry e = At(i);
      first_in_net = std::min(first_in_net, std::pair<int, int32_t>(e.nodelist, e.rest_offset));
    }
    for (int64_t i = 0; i < a_; ++i) {
      if (Marks(i) & kUnpaired) Problem(Where(i) + ": not in the name section");
    }
    for (int64_t i = a_; i < total_; ++i) {
      if (!(Marks(i) & kUnpaired)) continue;
      const Entry e = At(i);
      if (std::pair<int, int32_t>(e.nodelist, e.rest_offset) >= first_in_net) {
        Problem(Where(i) + ": not in the node section, and compiled after the first net began");
      }
    }
  }

  IndexView& index_;
  CheckResult& result_;
  int64_t a_ = 0;
  int64_t total_ = 0;
  std::vector<EntryBytes> entries_;
  std::vector<uint8_t> marks_;
  std::vector<uint32_t> order_;
  // Of each name entry marked kNameScanned: its name's first eight bytes
  // (zeros after a shorter name) as a big-endian number, until the pairs
  // are marked.
  std::vector<uint64_t> name_starts_;
  // The whole names read of the batch of the section from place batch_start_
  // on, one room for each place.
  size_t names_at_once_ = 0;  // 0: as many as the room allows
  std::vector<CountedName> names_;
  int64_t batch_start_ = -1;
  // A piece of nodelist window_nodelist_ (-1: none yet) from byte
  // window_start_ on, window_length_ bytes, for the names of a batch.
  std::vector<uint8_t> window_;
  int window_nodelist_ = -1;
  int64_t window_start_ = 0;
  int64_t window_length_ = 0;
  // The file of each nodelist, built once rather than once an entry.
  std::vector<std::string> files_;
  std::vector<bool> file_known_;
  std::vector<int8_t> cleared_ = std::vector<int8_t>(257, -1);  // -1 not yet asked
  // The walk of the lines, which gives each the address the compile gives
  // it, carried from one nodelist into the next as the compile carries it.
  LineWalk lines_;
};

}  // namespace

CheckResult CheckIndex(IndexView& index, size_t names_at_once) {
  CheckResult result;
  Checker(index, result, names_at_once).Run();
  return result;
}

}  // namespace kelpie::view
