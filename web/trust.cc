// An answer's trust in the lists it reads.
#include "web/trust.h"

#include "format/address.h"

namespace kelpie::web {

// Must be built before the body reads a list: the stamps taken here are the baseline Unmoved
// compares against.
Trust::Trust(Platform& host, view::IndexView* index, view::ListingCache* cache)
    : host_(host), index_(index), cache_(cache) {
  if (index_ == nullptr) return;
  changed_ = index_->ChangedNodelist();
  stamps_ = view::StampsOf(*index_);
  // Runs last, since Settled reads stamps_ and Fail puts changed_ in its message.
  if (!changed_.empty()) Settled();
}

void Trust::Nodes(const std::vector<view::ListedNode>& nodes) {
  // An earlier problem ends the checking, so the first one found is the one reported.
  if (!changed() || !problem_.empty() || nodes.empty()) return;
  view::Address wrong;
  if (!Check().AllShownRight(*index_, nodes, &wrong)) {
    Fail("the entry of " + view::FormatAddress(wrong.zone, wrong.net, wrong.node) +
         " no longer points at its line");
  }
}

void Trust::Nets(uint16_t zone, const std::vector<view::NetInfo>& nets) {
  if (!changed() || !problem_.empty()) return;
  for (const view::NetInfo& net : nets) {
    if (!Check().HeadersHold(*index_, zone, net.number)) {
      return Fail("the header of net " + std::to_string(zone) + ":" + std::to_string(net.number) +
                  " no longer stands where the index says");
    }
  }
}

void Trust::Whole() {
  if (changed() && problem_.empty()) Fail("a download is not checked line by line");
}

// Applies to unchanged lists too, so Fail can be reached with changed_ empty.
void Trust::Unmoved() {
  if (index_ != nullptr && problem_.empty() && view::StampsOf(*index_) != stamps_) {
    Fail("a nodelist was written while the answer was read");
  }
}

void Trust::Settled() {
  const int64_t now = host_.Now();
  for (const FileStamp& stamp : stamps_) {
    // With a stamp 40 ms old the answer fails; at exactly 100 ms it passes. A stamp later than the
    // host's clock fails too.
    if (stamp.change_time > now - kSettle) return Fail("a nodelist is being written");
  }
}

void Trust::Fail(const std::string& what) {
  problem_ =
      std::string(host_.profile().program_name) + ": " +
      (changed_.empty() ? ""
                        : "nodelist " + changed_ + " changed after the index was compiled, and ") +
      what + ": that answer was not given (503); run kelpie to compile the index again";
}

// Built on first use, so an answer from unchanged lists never pays for it. Callers test changed()
// first, which also guarantees index_ is not null.
const view::LineCheck& Trust::Check() {
  if (!check_) check_ = std::make_unique<view::LineCheck>(*index_, cache_);
  return *check_;
}

}  // namespace kelpie::web
