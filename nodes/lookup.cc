// Looking nodes up by address in the node section and by the start of a
// sysop name in the name section, and the pages and counts kelpieweb shows
// (a net's nodes, the zones, a zone's nets). A binary search over single
// entries finds where a net, a zone or a name's matches begin and end; a
// net's or a zone's entry range is then read in pieces of many entries, a
// name's matches entry by entry, each with its rest of line.
#include "nodes/lookup.h"

#include <algorithm>
#include <tuple>

#include "format/bytes.h"
#include "format/name_key.h"
#include "format/work_record.h"
#include "nodes/index_view.h"

namespace kelpie::view {

namespace {

// The first node-section entry whose key is not below key (or_equal: not
// at or below it), key_of giving an entry's key.
template <typename Key, typename KeyOf>
int64_t FirstNodeAfter(IndexView& index, const Key& key, KeyOf key_of, bool or_equal,
                       int64_t lo = 0, int64_t hi = -1) {
  if (hi < 0) hi = index.layout().node_count;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const auto probe = key_of(index.ReadEntry(mid));
    if (probe < key || (or_equal && probe == key)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The same from lo for a key whose entries end soon after it (a net's): the
// end is bracketed by steps doubling from lo, then found by binary search
// between them, so that a net's few entries cost probes near where it
// starts, not across the section. In a section in order it is the entry
// FirstNodeAfter finds.
template <typename Key, typename KeyOf>
int64_t FirstNodeAfterNear(IndexView& index, const Key& key, KeyOf key_of, bool or_equal,
                           int64_t lo) {
  const int64_t end = index.layout().node_count;
  for (int64_t step = 1; lo < end; step *= 2) {
    const int64_t probe = std::min(end, lo + step) - 1;
    const auto at = key_of(index.ReadEntry(probe));
    if (!(at < key || (or_equal && at == key)))
      return FirstNodeAfter(index, key, key_of, or_equal, lo, probe);
    lo = probe + 1;
  }
  return lo;
}

// The entries of a net: [*first, *last).
void NetBounds(IndexView& index, uint16_t zone, uint16_t net, int64_t* first, int64_t* last) {
  const auto key = std::make_tuple(zone, net);
  auto net_of = [](const Entry& e) { return std::make_tuple(e.zone, e.net); };
  *first = FirstNodeAfter(index, key, net_of, false);
  *last = FirstNodeAfterNear(index, key, net_of, true, *first);
}

}  // namespace

std::vector<FoundNode> FindAddress(IndexView& index, const Address& address) {
  // The node section is in zone and net order, and in node order within
  // each listing of a net. A net listed twice (the same zone:net in two
  // nodelists, or twice in one) stands as two runs, each in node order, so
  // the net's entry range is found by binary search and then read whole,
  // in one read.
  int64_t first = 0;
  int64_t last = 0;
  NetBounds(index, address.zone, address.net, &first, &last);
  std::vector<FoundNode> found;
  const std::vector<EntryBytes> range = index.ReadEntries(first, last - first);
  for (int64_t i = first; i < last; ++i) {
    Entry entry = DecodeEntry(range[static_cast<size_t>(i - first)].data(), false);
    if (entry.node == address.node) found.push_back({i, entry, index.ReadRest(entry)});
  }
  return found;
}

namespace {

// The first name-section entry whose sort name is not below wanted's.
int64_t FirstName(IndexView& index, const std::string& wanted) {
  // Zone, net and node 0 put the query before every node of that name.
  uint8_t wanted_record[work_record::kRecordSize];
  MakeNameRecord(Entry(), wanted, wanted_record);
  int64_t lo = index.layout().node_count;
  int64_t hi = index.layout().entry_count;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const Entry entry = index.ReadEntry(mid);
    uint8_t record[work_record::kRecordSize];
    MakeNameRecord(entry, SortNameOfRest(index.ReadRest(entry)), record);
    if (NameKeyLess(record, wanted_record)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

std::vector<FoundNode> FindSysopPage(IndexView& index, const std::string& query, int64_t skip,
                                     int64_t limit, bool* more) {
  const std::string wanted = SortNameOfQuery(query);
  const int64_t end = index.layout().entry_count;
  std::vector<FoundNode> found;
  *more = false;
  for (int64_t i = FirstName(index, wanted) + skip; i < end; ++i) {
    FoundNode node{i, index.ReadEntry(i), ""};
    node.rest = index.ReadRest(node.entry);
    if (SortNameOfRest(node.rest).compare(0, wanted.size(), wanted) != 0) break;
    if (static_cast<int64_t>(found.size()) == limit) {
      *more = true;
      break;
    }
    found.push_back(node);
  }
  return found;
}

std::vector<FoundNode> FindNetPage(IndexView& index, uint16_t zone, uint16_t net, int64_t skip,
                                   int64_t limit, bool* more) {
  int64_t first = 0;
  int64_t last = 0;
  NetBounds(index, zone, net, &first, &last);
  const int64_t from = std::min(last, first + skip);
  const int64_t to = std::min(last, from + limit);
  *more = to < last;
  std::vector<FoundNode> found;
  const std::vector<EntryBytes> page = index.ReadEntries(from, to - from);
  for (int64_t i = from; i < to; ++i) {
    Entry entry = DecodeEntry(page[static_cast<size_t>(i - from)].data(), false);
    found.push_back({i, entry, index.ReadRest(entry)});
  }
  return found;
}

std::vector<FoundNode> FindEntryRange(IndexView& index, uint16_t zone, int32_t net) {
  int64_t first = 0;
  int64_t last = 0;
  if (net < 0) {
    auto zone_of = [](const Entry& e) { return e.zone; };
    first = FirstNodeAfter(index, zone, zone_of, false);
    last = FirstNodeAfter(index, zone, zone_of, true, first);
  } else {
    NetBounds(index, zone, static_cast<uint16_t>(net), &first, &last);
  }
  std::vector<FoundNode> found;
  found.reserve(static_cast<size_t>(last - first));
  constexpr int64_t kPiece = 4096;
  for (int64_t at = first; at < last; at += kPiece) {
    const std::vector<EntryBytes> piece = index.ReadEntries(at, std::min(kPiece, last - at));
    for (size_t i = 0; i < piece.size(); ++i) {
      FoundNode& node = found.emplace_back();  // its rest left empty, not made from ""
      node.position = at + static_cast<int64_t>(i);
      node.entry = DecodeEntry(piece[i].data(), false);
    }
  }
  return found;
}

std::vector<Count> ListZones(IndexView& index) {
  std::vector<Count> zones;
  auto zone_of = [](const Entry& e) { return e.zone; };
  const int64_t end = index.layout().node_count;
  for (int64_t i = 0; i < end;) {
    const uint16_t zone = index.ReadEntry(i).zone;
    const int64_t next = FirstNodeAfter(index, zone, zone_of, true, i);
    // A node section out of order could give no progress; step on anyway.
    zones.push_back({zone, std::max<int64_t>(next, i + 1) - i});
    i = std::max<int64_t>(next, i + 1);
  }
  return zones;
}

std::vector<Count> ListNets(IndexView& index, uint16_t zone) {
  auto zone_of = [](const Entry& e) { return e.zone; };
  const int64_t first = FirstNodeAfter(index, zone, zone_of, false);
  const int64_t last = FirstNodeAfter(index, zone, zone_of, true, first);
  std::vector<Count> nets;
  constexpr int64_t kPiece = 4096;
  for (int64_t at = first; at < last; at += kPiece) {
    const std::vector<EntryBytes> piece = index.ReadEntries(at, std::min(kPiece, last - at));
    for (const EntryBytes& bytes : piece) {
      const Entry entry = DecodeEntry(bytes.data(), false);
      if (nets.empty() || nets.back().number != entry.net) nets.push_back({entry.net, 0});
      ++nets.back().entries;
    }
  }
  return nets;
}

}  // namespace kelpie::view
