// The order by line in which --check walks the entries: nodelist and
// RestOffset, then RestLength, then zone, net and node, then the place in
// the file (so that a node's entry in the node section comes before its
// entry in the name section). Every place has its own key, so the order is
// total and any sound sort gives the same one.
#pragma once

#include <cstdint>
#include <vector>

#include "nodes/index_view.h"

namespace kelpie::view {

// The places 0 .. entries.size() - 1 in order by line; the entries from
// node_count on are those of the name section. A radix sort on the line
// key, then each run of one line ordered by node and place.
void SortByLine(const std::vector<EntryBytes>& entries, int64_t node_count,
                std::vector<uint32_t>& order);

// The same order by comparing whole keys; the reference for the radix sort.
void SortByLineByComparing(const std::vector<EntryBytes>& entries, int64_t node_count,
                           std::vector<uint32_t>& order);

}  // namespace kelpie::view
