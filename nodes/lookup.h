// Looking nodes up in an index the way the BBS does: by address in the node
// section, by the start of a sysop name in the name section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodes/command.h"
#include "nodes/index_view.h"

namespace kelpie::view {

// A node found: its entry's position (from 0 at FirstEntryOffset), the
// entry, and the rest of its line.
struct FoundNode {
  int64_t position = 0;
  Entry entry;
  std::string rest;
};
// The nodes of the node section at that address: the entry range of its
// net found by binary search (about 2 log2(A) single-entry reads), then
// read in one piece, and one nodelist read per node found.
std::vector<FoundNode> FindAddress(IndexView& index, const Address& address);
// The nodes of the name section whose sort name begins with the query's,
// by binary search, each probe reading its entry and its rest of line; a
// page of them: the matches skip to skip + limit - 1, and in
// *more whether another follows. The matches stand together, so the page is
// found by the same binary search and costs limit + 1 reads more.
std::vector<FoundNode> FindSysopPage(IndexView& index, const std::string& query, int64_t skip,
                                     int64_t limit, bool* more);

// Every node of a net in node-section order (a net listed twice gives two
// runs), a page of them as FindSysopPage gives it: the entry range found
// by binary search, the page read in one piece.
std::vector<FoundNode> FindNetPage(IndexView& index, uint16_t zone, uint16_t net, int64_t skip,
                                   int64_t limit, bool* more);

// The entry range of a zone in the node section (net < 0) or of one net,
// in node-section order, their rests not read: found by binary search and
// read in pieces.
std::vector<FoundNode> FindEntryRange(IndexView& index, uint16_t zone, int32_t net);

// A zone or a net and the number of node-section entries it has.
struct Count {
  uint16_t number = 0;
  int64_t entries = 0;
};
// The zones of the node section: one binary search per zone.
std::vector<Count> ListZones(IndexView& index);
// The nets of a zone: its entry range found by binary search, read in pieces.
std::vector<Count> ListNets(IndexView& index, uint16_t zone);

}  // namespace kelpie::view
