// Checking an index's entries against its lists as they are now: every
// line a walk of the lists meets, by where its rest lies, against every
// entry of the index that points there.
#include "nodes/line_check.h"

#include <algorithm>

#include "nodelist/split_line.h"
#include "nodes/lookup.h"

namespace kelpie::view {

namespace {

// A line's place: its nodelist above its rest offset, the offset's sign
// bit turned so that the order is the offsets' own.
uint64_t PlaceOf(int nodelist, int32_t rest_offset) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(nodelist)) << 32) |
         (static_cast<uint32_t>(rest_offset) ^ 0x80000000u);
}

bool ByPlace(const ListingCache::CheckedLine& a, const ListingCache::CheckedLine& b) {
  return a.place < b.place;
}

// Every line the walk meets, then what each entry says of the line at its
// offset.
std::shared_ptr<ListingCache::CheckedLines> Walked(IndexView& index) {
  auto checked = std::make_shared<ListingCache::CheckedLines>();
  std::vector<ListingCache::CheckedLine>& lines = checked->lines;
  Lookup lookup(index);
  lookup.WalkAll([](ListedNode&) { return true; },
                 [&](const ListedNode& node, const uint8_t* line, uint32_t length) {
                   const Entry& e = node.found.entry;
                   LineKeys keys;
                   SplitLineKeys(line, static_cast<int>(length), keys);
                   ListingCache::CheckedLine l;
                   l.place = PlaceOf(e.nodelist, e.rest_offset);
                   l.zone = e.zone;
                   l.net = e.net;
                   l.node = e.node;
                   l.rest_length = e.rest_length;
                   l.skipped = keys.keyword == Keyword::kSkipped;
                   lines.push_back(l);
                   return false;  // nothing more of it is wanted
                 });
  std::stable_sort(lines.begin(), lines.end(), ByPlace);
  const Layout& layout = index.layout();
  constexpr int64_t kPiece = 4096;
  for (int64_t at = 0; at < layout.entry_count; at += kPiece) {
    const std::vector<EntryBytes> piece =
        index.ReadEntries(at, std::min(kPiece, layout.entry_count - at));
    for (size_t i = 0; i < piece.size(); ++i) {
      const Entry e =
          DecodeEntry(piece[i].data(), at + static_cast<int64_t>(i) >= layout.node_count);
      ListingCache::CheckedLine key;
      key.place = PlaceOf(e.nodelist, e.rest_offset);
      // Two lines at one place (a line of one list that is another's
      // first) cannot both be an entry's: such a place holds nothing.
      auto [first, last] = std::equal_range(lines.begin(), lines.end(), key, ByPlace);
      for (auto l = first; l != last; ++l) {
        const bool own = last - first == 1 && l->zone == e.zone && l->net == e.net &&
                         l->node == e.node && l->rest_length == e.rest_length;
        (own ? l->indexed : l->contradicted) = true;
      }
    }
  }
  return checked;
}

}  // namespace

std::vector<FileStamp> StampsOf(IndexView& index) {
  std::vector<FileStamp> stamps(1);
  index.IndexStamp(&stamps[0]);
  for (int k = 1; k <= index.nodelist_count(); ++k) {
    FileStamp stamp;
    index.NodelistStamp(k, &stamp);
    stamps.push_back(stamp);
  }
  return stamps;
}

LineCheck::LineCheck(IndexView& index, ListingCache* cache) {
  const std::vector<FileStamp> before = StampsOf(index);
  if (cache != nullptr) lines_ = cache->FindChecked(before);
  if (lines_ != nullptr) return;
  std::shared_ptr<ListingCache::CheckedLines> walked = Walked(index);
  if (cache != nullptr && StampsOf(index) == before) cache->KeepChecked(before, walked);
  lines_ = std::move(walked);
}

const ListingCache::CheckedLine* LineCheck::At(const Entry& entry) const {
  ListingCache::CheckedLine key;
  key.place = PlaceOf(entry.nodelist, entry.rest_offset);
  auto [first, last] = std::equal_range(lines_->lines.begin(), lines_->lines.end(), key, ByPlace);
  if (last - first != 1) return nullptr;
  const ListingCache::CheckedLine& l = *first;
  const bool same = l.zone == entry.zone && l.net == entry.net && l.node == entry.node &&
                    l.rest_length == entry.rest_length;
  return same ? &l : nullptr;
}

bool LineCheck::Holds(const Entry& entry) const {
  const ListingCache::CheckedLine* l = At(entry);
  return l != nullptr && l->indexed && !l->contradicted;
}

bool LineCheck::ShownRight(const ListedNode& node) const {
  if (node.in_index) return Holds(node.found.entry);
  const ListingCache::CheckedLine* l = At(node.found.entry);
  return l != nullptr && l->skipped && !l->indexed && !l->contradicted;
}

bool LineCheck::HeadersHold(IndexView& index, uint16_t zone, int32_t net) const {
  for (const FoundNode& found : FindEntryRange(index, zone, net)) {
    if (found.entry.node == 0 && !Holds(found.entry)) return false;
  }
  return true;
}

bool LineCheck::AllShownRight(IndexView& index, const std::vector<ListedNode>& nodes,
                              Address* wrong) const {
  std::vector<std::pair<uint16_t, uint16_t>> nets;
  for (const ListedNode& node : nodes) {
    const Entry& e = node.found.entry;
    *wrong = {e.zone, e.net, e.node};
    if (!ShownRight(node)) return false;
    const std::pair<uint16_t, uint16_t> net{e.zone, e.net};
    if (std::find(nets.begin(), nets.end(), net) != nets.end()) continue;
    nets.push_back(net);
    if (!HeadersHold(index, e.zone, e.net)) return false;
  }
  return true;
}

}  // namespace kelpie::view
