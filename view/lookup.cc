// Looking nodes up by address in the node section and by sysop name in the
// name section, both by binary search over single entries.
#include <tuple>

#include "view/lookup.h"

#include "format/bytes.h"
#include "format/name_key.h"
#include "format/node_record.h"
#include "view/index_view.h"

namespace kelpie::view {

std::vector<FoundNode> FindAddress(IndexView& index, const Address& address) {
  // The node section is in zone and net order, and in node order within
  // each listing of a net. A net listed twice (the same zone:net in two
  // nodelists, or twice in one) stands as two runs, each in node order, so
  // the net's stretch is found by binary search and then read whole, in
  // one read.
  const auto net = std::make_tuple(address.zone, address.net);
  auto net_of = [](const Entry& e) { return std::make_tuple(e.zone, e.net); };
  const int64_t end = index.layout().node_count;
  auto first_after = [&](bool or_equal) {
    int64_t lo = 0;
    int64_t hi = end;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      const auto probe = net_of(index.ReadEntry(mid));
      if (probe < net || (or_equal && probe == net)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  const int64_t first = first_after(false);
  const int64_t last = first == end ? end : first_after(true);
  std::vector<FoundNode> found;
  const std::vector<EntryBytes> stretch = index.ReadEntries(first, last - first);
  for (int64_t i = first; i < last; ++i) {
    Entry entry = DecodeEntry(stretch[static_cast<size_t>(i - first)].data(), false);
    if (entry.node == address.node) found.push_back({i, entry, index.ReadRest(entry)});
  }
  return found;
}

std::vector<FoundNode> FindSysop(IndexView& index, const std::string& query) {
  const std::string wanted = SortNameOfQuery(query);
  // Zone, net and node 0 put the query before every node of that name.
  uint8_t wanted_record[node_record::kRecordSize];
  MakeNameRecord(Entry(), wanted, wanted_record);
  const int64_t begin = index.layout().node_count;
  const int64_t end = index.layout().entry_count;
  int64_t lo = begin;
  int64_t hi = end;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    const Entry entry = index.ReadEntry(mid);
    uint8_t record[node_record::kRecordSize];
    MakeNameRecord(entry, SortNameOfRest(index.ReadRest(entry)), record);
    if (NameKeyLess(record, wanted_record)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  std::vector<FoundNode> found;
  for (int64_t i = lo; i < end; ++i) {
    FoundNode node{i, index.ReadEntry(i), ""};
    node.rest = index.ReadRest(node.entry);
    if (SortNameOfRest(node.rest).compare(0, wanted.size(), wanted) != 0) break;
    found.push_back(node);
  }
  return found;
}

}  // namespace kelpie::view
