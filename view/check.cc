// Verifying a whole index against its nodelists.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "view/check.h"

#include "format/bytes.h"
#include "format/name_key.h"
#include "format/node_record.h"
#include "index/index.h"
#include "index/location.h"
#include "nodelist/line_reader.h"
#include "nodelist/split_line.h"
#include "run/end.h"
#include "view/command.h"
#include "view/index_view.h"

namespace kelpie::view {

namespace {

// What one accepted line of a nodelist gives an entry that points at it.
struct LineRest {
  int32_t rest_offset = 0;
  uint8_t rest_length = 0;
  uint16_t number = 0;  // the number field's value, in 16 bits as entries hold it
  std::string name;     // the sysop name as the index orders it
};

// Reads a nodelist line by line with the compiler's own line reader and
// splitter, so that every offset is counted exactly as the compile counted
// it. Lines are returned in file order, so by increasing RestOffset.
std::vector<LineRest> ScanNodelist(ViewRun& run, const std::string& name, int64_t* length) {
  std::vector<uint8_t> buffer(kTextBufferBytes);
  FileHandle file = kNoFile;
  Check(run, run.os.OpenReadOnly(name, &file), "opening", name);
  *length = FileLength(run, file, name);
  Check(run, run.os.Seek(file, 0), "seeking", name);
  TextReader reader;
  reader.buffer = buffer.data();

  std::vector<LineRest> lines;
  LineFields fields;
  int64_t offset = 0;
  do {
    const int64_t line_start = offset;
    offset += ReadLine(run, reader, file, name, fields.CurrentLine);
    SplitLine(fields);
    if (fields.line_rejected) continue;
    LineRest line;
    line.rest_offset = RestOffsetOf(static_cast<int32_t>(line_start), fields);
    line.rest_length = fields.rest_length;
    line.number = static_cast<uint16_t>(ParseNumber(fields));
    const int name_length = std::min<int>(fields.sysop_name[0], node_record::kSysopNameMax);
    line.name.assign(reinterpret_cast<const char*>(fields.sysop_name + 1), name_length);
    lines.push_back(std::move(line));
  } while (!AtEndOfText(run, reader, file, name));

  Check(run, run.os.Close(file), "closing", name);
  return lines;
}

struct Item {
  Entry entry;
  bool name_section = false;
  bool name_known = false;  // its line was found: name and number below
  std::string name;
  uint16_t line_number = 0;
};

class Checker {
 public:
  Checker(IndexView& index, CheckResult& result) : index_(index), result_(result) {}

  void Run() {
    const Layout& layout = index_.layout();
    result_.problems = layout.problems;
    if (!layout.usable) return;
    a_ = layout.node_count;
    total_ = layout.entry_count;
    CheckSplit();
    ReadEntries();
    CheckNodelists();
    CheckNodeOrder();
    CheckNameOrder();
    CheckSameNodes();
  }

 private:
  void Problem(const std::string& text) { result_.problems.push_back(text); }

  std::string Where(int64_t i) const {
    const Entry& e = items_[static_cast<size_t>(i)].entry;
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
    if (a_ == 0) {
      Problem("sections: the node section is empty");
    } else if (a_ > layout.name_count) {
      Problem("sections: the node section holds " + std::to_string(a_) +
              " entries, the name section only " + std::to_string(layout.name_count));
    }
  }

  void ReadEntries() {
    const Layout& layout = index_.layout();
    const std::vector<EntryBytes> entries = index_.ReadAllEntries();
    items_.resize(entries.size());
    for (int64_t i = 0; i < total_; ++i) {
      Item& item = items_[static_cast<size_t>(i)];
      item.name_section = i >= a_;
      item.entry = DecodeEntry(entries[static_cast<size_t>(i)].data(), item.name_section);
      const Entry& e = item.entry;
      if (layout.split_by_sign) {
        const bool fits = item.name_section ? e.byte0 > 128 : (e.byte0 >= 1 && e.byte0 <= 127);
        if (!fits) {
          Problem(Where(i) + ": byte 0 is " + std::to_string(e.byte0) + ", not a " +
                  (item.name_section ? "name-section value (129 to 255)"
                                     : "node-section value (1 to 127)"));
          continue;
        }
      }
      if (e.nodelist == 0 || e.nodelist > index_.nodelist_count()) {
        Problem(Where(i) + ": byte 0 is " + std::to_string(e.byte0) + ", nodelist " +
                std::to_string(e.nodelist) + ", which is not in the table of " +
                std::to_string(index_.nodelist_count()));
      } else if (index_.NodelistFile(e.nodelist).empty()) {
        Problem(Where(i) + ": nodelist " + std::to_string(e.nodelist) +
                " is a cleared slot of the table");
      } else {
        by_nodelist_[e.nodelist].push_back(i);
      }
    }
  }

  void CheckNodelists() {
    ViewRun& run = index_.run();
    for (const auto& [k, positions] : by_nodelist_) {
      const std::string file = index_.NodelistFile(k);
      if (!FileExists(run, file)) {
        Problem("table entry " + std::to_string(k) + ": " + file + " does not exist, and " +
                std::to_string(positions.size()) +
                (positions.size() == 1 ? " entry refers" : " entries refer") + " to it");
        continue;
      }
      int64_t length = 0;
      const std::vector<LineRest> lines = ScanNodelist(run, file, &length);
      for (int64_t i : positions) CheckLine(i, file, length, lines);
    }
  }

  void CheckLine(int64_t i, const std::string& file, int64_t length,
                 const std::vector<LineRest>& lines) {
    Item& item = items_[static_cast<size_t>(i)];
    const Entry& e = item.entry;
    const std::string rest = "rest at byte " + std::to_string(e.rest_offset);
    if (e.rest_offset < 0 || e.rest_offset + static_cast<int64_t>(e.rest_length) > length) {
      Problem(Where(i) + ": " + rest + ", " + std::to_string(e.rest_length) +
              " bytes, lies outside " + file + " (" + std::to_string(length) + " bytes)");
      return;
    }
    auto line = std::lower_bound(
        lines.begin(), lines.end(), e.rest_offset,
        [](const LineRest& l, int32_t offset) { return l.rest_offset < offset; });
    if (line == lines.end() || line->rest_offset != e.rest_offset) {
      Problem(Where(i) + ": " + rest + " does not begin right after the number field of a line of " +
              file);
      return;
    }
    if (line->rest_length != e.rest_length) {
      Problem(Where(i) + ": " + rest + " is " + std::to_string(e.rest_length) +
              " bytes, but the rest of its line is " + std::to_string(line->rest_length));
    }
    // A node line's number is its node; a ZONE, REGION or HOST line, node 0
    // of its net, has the zone's or the net's number.
    const bool agrees = line->number == e.node ||
                        (e.node == 0 && (line->number == e.net || line->number == e.zone));
    if (!agrees) {
      Problem(Where(i) + ": the number field of its line is " + std::to_string(line->number));
    }
    item.name = line->name;
    item.line_number = line->number;
    item.name_known = true;
  }

  void CheckNodeOrder() {
    // Zone and net order throughout; node order within each listing of a
    // net. A net listed again (in another nodelist, or later in the same
    // one) starts over at its header line, node 0, whose number field is
    // the net's.
    for (int64_t i = 1; i < a_; ++i) {
      const Entry& x = items_[static_cast<size_t>(i - 1)].entry;
      const Item& item = items_[static_cast<size_t>(i)];
      const Entry& y = item.entry;
      if (std::tie(y.zone, y.net, y.node) >= std::tie(x.zone, x.net, x.node)) continue;
      const bool listed_again = std::tie(y.zone, y.net) == std::tie(x.zone, x.net) &&
                                y.node == 0 && item.name_known && item.line_number == y.net;
      if (listed_again) continue;
      Problem(Position(i - 1) + " and #" + std::to_string(i + 1) + ": " +
              FormatAddress(x.zone, x.net, x.node) + " comes before " +
              FormatAddress(y.zone, y.net, y.node));
    }
  }

  void CheckNameOrder() {
    // Entries whose names could not be read are passed over: the others,
    // in a sound section, are in order among themselves.
    int64_t previous = -1;
    uint8_t previous_record[node_record::kRecordSize] = {};
    for (int64_t i = a_; i < total_; ++i) {
      const Item& item = items_[static_cast<size_t>(i)];
      if (!item.name_known) continue;
      uint8_t record[node_record::kRecordSize];
      MakeNameRecord(item.entry, item.name, record);
      if (previous >= 0 && NameKeyLess(record, previous_record)) {
        const Item& before = items_[static_cast<size_t>(previous)];
        Problem(Position(previous) + " and #" + std::to_string(i - a_ + 1) + ": " +
                Named(before) + " comes before " + Named(item));
      }
      previous = i;
      std::memcpy(previous_record, record, sizeof record);
    }
  }

  static std::string Named(const Item& item) {
    const Entry& e = item.entry;
    return (item.name.empty() ? std::string("(no name)") : item.name) + " " +
           FormatAddress(e.zone, e.net, e.node);
  }

  void CheckSameNodes() {
    // The node of an entry: its nodelist number and bytes 1 to 11.
    auto key = [](const Entry& e) {
      return std::make_tuple(e.nodelist, e.zone, e.net, e.node, e.rest_length, e.rest_offset);
    };
    using Key = decltype(key(Entry()));
    std::vector<std::pair<Key, int64_t>> nodes, names;
    for (int64_t i = 0; i < total_; ++i) {
      const Entry& e = items_[static_cast<size_t>(i)].entry;
      (i < a_ ? nodes : names).emplace_back(key(e), i);
    }
    // The first node compiled into a net: nodes compiled before it (in
    // table order, then file order) belong to no net and stand only in
    // the name section.
    std::pair<int, int32_t> first_in_net(256, 0);
    for (const auto& node : nodes) {
      const Key& k = node.first;
      first_in_net = std::min(first_in_net, std::pair<int, int32_t>(std::get<0>(k), std::get<5>(k)));
    }
    std::sort(nodes.begin(), nodes.end());
    std::sort(names.begin(), names.end());
    size_t x = 0, y = 0;
    std::vector<int64_t> only_nodes, only_names;
    while (x < nodes.size() || y < names.size()) {
      if (y == names.size() || (x < nodes.size() && nodes[x].first < names[y].first)) {
        only_nodes.push_back(nodes[x++].second);
      } else if (x == nodes.size() || names[y].first < nodes[x].first) {
        const Entry& e = items_[static_cast<size_t>(names[y].second)].entry;
        if (std::pair<int, int32_t>(e.nodelist, e.rest_offset) >= first_in_net) {
          only_names.push_back(names[y].second);
        }
        ++y;
      } else {
        ++x;
        ++y;
      }
    }
    std::sort(only_nodes.begin(), only_nodes.end());
    std::sort(only_names.begin(), only_names.end());
    for (int64_t i : only_nodes) Problem(Where(i) + ": not in the name section");
    for (int64_t i : only_names) {
      Problem(Where(i) + ": not in the node section, and compiled after the first net began");
    }
  }

  IndexView& index_;
  CheckResult& result_;
  int64_t a_ = 0;
  int64_t total_ = 0;
  std::vector<Item> items_;
  std::map<int, std::vector<int64_t>> by_nodelist_;
};

}  // namespace

CheckResult CheckIndex(IndexView& index) {
  CheckResult result;
  Checker(index, result).Run();
  return result;
}

}  // namespace kelpie::view
