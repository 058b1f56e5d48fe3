// Whether what an answer shows from an index whose nodelists changed after
// it is still what the lists say. The index's entries point into the bytes
// each list had when it was compiled; an entry still holds when the line at
// its offset, in the lists as they are now, is its own line: a walk of the
// lists gives that line the entry's node number, net and zone, and its rest
// the entry's length. Anything else an answer shows of a node (its role,
// hub and region) is read from the same lists, so it holds with it.
#pragma once

#include <memory>
#include <vector>

#include "nodes/index_view.h"
#include "nodes/listing.h"

namespace kelpie::view {

// The stamps of an index and of each nodelist of its table as opened (a
// default stamp for a cleared slot or a list that is not there): one
// pairing of an index with its lists.
std::vector<FileStamp> StampsOf(IndexView& index);

class LineCheck {
 public:
  // One walk of every list and one read of the whole index, or what the
  // cache keeps of the same pairing (by StampsOf). A pairing whose stamps
  // moved while it was walked is not kept.
  LineCheck(IndexView& index, ListingCache* cache);

  // Whether the node is shown right: an index node whose entry still
  // holds, or a line the index leaves out that the compile passes over
  // (Pvt, Hold, Down) where the walk finds it, that no entry points at.
  bool ShownRight(const ListedNode& node) const;
  // Whether an entry of the index still holds.
  bool Holds(const Entry& entry) const;
  // Whether every header entry (node 0) of a net's entry range in the node
  // section holds, or of a zone's (net < 0): the lines a lookup walks
  // from, for a node's hub and region and a net's role.
  bool HeadersHold(IndexView& index, uint16_t zone, int32_t net) const;
  // Whether every node is shown right, with the headers of its net; the
  // first that is not in *wrong.
  bool AllShownRight(IndexView& index, const std::vector<ListedNode>& nodes, Address* wrong) const;

 private:
  const ListingCache::CheckedLine* At(const Entry& entry) const;

  std::shared_ptr<const ListingCache::CheckedLines> lines_;
};

}  // namespace kelpie::view
