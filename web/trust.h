// Whether an answer from a nodelist that changed after the index shows
// what it shows right.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nodes/index_view.h"
#include "nodes/line_check.h"
#include "nodes/query.h"
#include "platform/platform.h"

namespace kelpie::web {

// What one answer knows of the lists it reads: whether one changed after
// the index, and then whether everything it shows is shown right. A body
// tells it what it shows; the first thing that cannot be shown right is
// kept, and the answer is then a 503 instead.
class Trust {
 public:
  // index: null for an answer that shows no node (nothing is checked).
  Trust(Platform& host, view::IndexView* index, view::ListingCache* cache);
  bool changed() const { return !changed_.empty(); }
  // The nodes the answer shows.
  void Nodes(const std::vector<view::ListedNode>& nodes);
  // The nets of a zone the answer shows, by their header lines.
  void Nets(uint16_t zone, const std::vector<view::NetInfo>& nets);
  // An answer of everything the index holds, which is not checked line by
  // line: not given from a list that changed.
  void Whole();
  // The answer lists what the index holds (a search, a net, a zone, or
  // nothing found): that nothing is missing cannot be shown.
  void MayMissNodes() { may_miss_nodes_ = true; }
  bool may_miss_nodes() const { return may_miss_nodes_; }
  // After the body: the lists must still be the ones it read.
  void Unmoved();
  // What the operator is told, or "" when everything shown is right.
  const std::string& problem() const { return problem_; }

 private:
  // A list written moments ago may still be being written under the same
  // stamp (the host stamps writes at its clock's tick): nothing read from
  // it can be shown right until it has settled.
  void Settled();
  void Fail(const std::string& what);
  const view::LineCheck& Check();

  static constexpr int64_t kSettle = 100 * 1000000;  // 100 ms
  Platform& host_;
  view::IndexView* index_;
  view::ListingCache* cache_;
  std::string changed_;
  std::vector<FileStamp> stamps_;
  std::unique_ptr<view::LineCheck> check_;
  std::string problem_;
  bool may_miss_nodes_ = false;
};

}  // namespace kelpie::web
