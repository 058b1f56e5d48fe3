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
  Trust(Platform& host, view::IndexView* index, view::ListingCache* cache) : host_(host), index_(index), cache_(cache) {
    if (index_ == nullptr) return;
    changed_ = index_->ChangedNodelist();
    stamps_ = view::StampsOf(*index_);
    if (!changed_.empty()) Settled();
  }
  bool changed() const { return !changed_.empty(); }
  // The nodes the answer shows.
  void Nodes(const std::vector<view::ListedNode>& nodes) {
    if (!changed() || !problem_.empty() || nodes.empty()) return;
    view::Address wrong;
    if (!Check().AllShown(*index_, nodes, &wrong)) {
      Fail("the entry of " + view::FormatAddress(wrong.zone, wrong.net, wrong.node) +
           " no longer points at its line");
    }
  }
  // The nets of a zone the answer shows, by their header lines.
  void Nets(uint16_t zone, const std::vector<view::NetInfo>& nets) {
    if (!changed() || !problem_.empty()) return;
    for (const view::NetInfo& net : nets) {
      if (!Check().HeadersHold(*index_, zone, net.number)) {
        return Fail("the header of net " + std::to_string(zone) + ":" + std::to_string(net.number) +
                    " no longer stands where the index says");
      }
    }
  }
  // An answer of everything the index holds, which is not checked line by
  // line: not given from a list that changed.
  void Whole() {
    if (changed() && problem_.empty()) Fail("a download is not checked line by line");
  }
  // The answer lists what the index holds (a search, a net, a zone, or
  // nothing found): that nothing is missing cannot be shown.
  void Listing() { listing_ = true; }
  bool listing() const { return listing_; }
  // After the body: the lists must still be the ones it read.
  void Unmoved() {
    if (index_ != nullptr && problem_.empty() && view::StampsOf(*index_) != stamps_) {
      Fail("a nodelist was written while the answer was read");
    }
  }
  // What the operator is told, or "" when everything shown is right.
  const std::string& problem() const { return problem_; }

 private:
  // A list written moments ago may still be being written under the same
  // stamp (the host stamps writes at its clock's tick): nothing read from
  // it can be shown right until it has settled.
  void Settled() {
    const int64_t now = host_.Now();
    for (const FileStamp& stamp : stamps_) {
      if (stamp.change_time > now - kSettle) return Fail("a nodelist is being written");
    }
  }
  void Fail(const std::string& what) {
    problem_ = std::string(host_.profile().program_name) + ": " +
               (changed_.empty() ? "" : "nodelist " + changed_ + " changed after the index was compiled, and ") +
               what + ": that answer was not given (503); run kelpie to compile the index again";
  }
  const view::LineCheck& Check() {
    if (!check_) check_ = std::make_unique<view::LineCheck>(*index_, cache_);
    return *check_;
  }

  static constexpr int64_t kSettle = 100 * 1000000;  // 100 ms
  Platform& host_;
  view::IndexView* index_;
  view::ListingCache* cache_;
  std::string changed_;
  std::vector<FileStamp> stamps_;
  std::unique_ptr<view::LineCheck> check_;
  std::string problem_;
  bool listing_ = false;
};

}  // namespace kelpie::web
