// Looking nodes up in an index the way the BBS does: by address in the node
// section, by the start of a sysop name in the name section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/command.h"
#include "view/index_view.h"

namespace kelpie::view {

// A node found: its entry's position (from 0 at FirstEntryOffset), the
// entry, and the rest of its line.
struct FoundNode {
  int64_t position = 0;
  Entry entry;
  std::string rest;
};
// The nodes of the node section at that address: the stretch of its net
// found by binary search (about 2 log2(A) single-entry reads), then read in
// one piece, and one nodelist read per node found.
std::vector<FoundNode> FindAddress(IndexView& index, const Address& address);
// The nodes of the name section whose sort name begins with the query's,
// by binary search, each probe reading its entry and its rest of line.
std::vector<FoundNode> FindSysop(IndexView& index, const std::string& query);

}  // namespace kelpie::view
