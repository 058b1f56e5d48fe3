// Nodes as their lists tell them. The index holds where each indexed line
// lies; the lists themselves hold what the index leaves out: the keyword
// (a Hub, a Pvt, Hold or Down line), the hub a node falls under, the
// region of its net. A net's listing runs from its header line (Zone,
// Region or Host, whose offset the index holds) to the next header line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nodelist/node_line.h"
#include "nodes/index_view.h"
#include "nodes/lookup.h"

namespace kelpie::view {

// A node found in the index or in its list. entry holds the address, the
// nodelist and where the rest of the line lies in it, whether or not the
// index holds the line (in_index).
struct ListedNode {
  FoundNode found;
  bool in_index = true;
  bool listed = false;  // read in its net's listing: role, hub and region known
  nodeline::NodeLine line;
  std::optional<uint16_t> region;
  std::optional<Address> hub;
};

// A node's flags taken apart: a node holds its flags as written, and they
// are taken apart when they are shown.
inline nodeline::Flags FlagsOf(const ListedNode& node) { return nodeline::FlagsOf(node.line); }

// A net of a zone: its node-section entries, its header's role and the
// region it falls under.
struct NetInfo {
  uint16_t number = 0;
  int64_t entries = 0;
  nodeline::Role role = nodeline::Role::kHost;
  std::optional<uint16_t> region;
};

// Where a walk of the list stands: the zone, net, region and hub of the
// lines that follow.
struct ListContext {
  uint16_t zone = 0, net = 0;
  std::optional<uint16_t> region;
  std::optional<Address> hub;
  bool in_net = false;  // false before the list's first header line
};

// What a program that answers many lookups keeps of the listings it has
// read, shared by its threads: for each listing (the list's file by its
// stamp, and its header line's start), the way back to its region and where
// each of its lines lies, with its number, role and hub. All of it comes
// from the list's text alone, never from an index: a list that changed has
// another stamp and is read afresh, and an index put in place of another
// is asked anew for what it holds of each line. Bounded: past its room it
// starts again empty.
class ListingCache {
 public:
  // One line of a listing as its walk met it.
  struct Line {
    int32_t rest_offset = 0;
    uint16_t zone = 0, net = 0, node = 0;
    uint8_t length = 0;  // the line's characters, at most 255
    uint8_t rest_length = 0;
    std::optional<uint16_t> region;
    std::optional<kelpie::Address> hub;
  };
  struct Listing {
    std::vector<Line> lines;
  };
  using Key = std::pair<FileStamp, int64_t>;  // the list, its header line's start

  // What is kept, or null.
  std::shared_ptr<const Listing> Find(const Key& key, std::optional<uint16_t> region);
  void Keep(const Key& key, std::optional<uint16_t> region, std::shared_ptr<const Listing> listing);
  bool FindRegion(const Key& key, std::optional<uint16_t>* region);
  void KeepRegion(const Key& key, std::optional<uint16_t> region);

  // A line as a walk of every list met it, for telling whether an index's
  // entries still point at their lines (LineCheck): where its rest lies,
  // the address the walk gives it, and what the index says of it.
  struct CheckedLine {
    uint64_t place = 0;  // the nodelist above the rest offset, as Lookup orders lines
    uint16_t zone = 0, net = 0, node = 0;
    uint8_t rest_length = 0;
    bool skipped = false;       // a line the compile passes over (Pvt, Hold, Down)
    bool indexed = false;       // an entry points at it with its own address
    bool contradicted = false;  // an entry points at it with another address or length
  };
  struct CheckedLines {
    std::vector<CheckedLine> lines;  // by place
  };
  // Known by the stamps of the index and of each list of its table, in
  // order: the pairing of one index with its lists.
  using CheckedKey = std::vector<FileStamp>;
  std::shared_ptr<const CheckedLines> FindChecked(const CheckedKey& key);
  void KeepChecked(const CheckedKey& key, std::shared_ptr<const CheckedLines> lines);

  static constexpr size_t kRoomLines = 1 << 20;  // about 16 MiB of lines
  static constexpr size_t kRoomChecked = 4;      // pairings kept

 private:
  std::mutex mutex_;
  // A listing's lines hold the region its walk was given (the header's
  // context), so they are kept by it too.
  std::map<std::pair<Key, std::optional<uint16_t>>, std::shared_ptr<const Listing>> listings_;
  std::map<Key, std::optional<uint16_t>> regions_;
  size_t lines_ = 0;
  std::map<CheckedKey, std::shared_ptr<const CheckedLines>> checked_;
};

// The lookups of one open index, keeping what it has read (the listings,
// the zones' nets, the lists' first lines) for the answer it makes.
class Lookup {
 public:
  // cache, when given, keeps the listings an address lookup reads for the
  // next lookup of any index over the same lists.
  explicit Lookup(IndexView& index, ListingCache* cache = nullptr) : index_(index), cache_(cache) {}
  IndexView& index() { return index_; }

  // Every node at that address: those of the index first, in its order,
  // then the lines of its net's listings the index leaves out.
  std::vector<ListedNode> Address(const kelpie::Address& address);
  // A net's whole listing (every listing of it), its header first, then by
  // node number; the index's entries of it that no listing holds after.
  std::vector<ListedNode> Net(uint16_t zone, uint16_t net);
  // The nets of a zone in number order, each with its role and region.
  std::vector<NetInfo> Nets(uint16_t zone);
  // Index nodes given their records from their listings.
  std::vector<ListedNode> Records(const std::vector<FoundNode>& found);
  // Nodes whose system, location, sysop or phone holds text (case folded,
  // '_' as a blank), in list order: the matches skip .. skip + limit - 1,
  // *more whether another follows.
  std::vector<ListedNode> Text(const std::string& text, int64_t skip, int64_t limit, bool* more);
  // Every node line of every list, in list order, as visit sees it; a visit
  // that returns false ends the walk.
  // wanted, when given, passes over the lines (as read) it refuses before
  // they are taken apart.
  // It sees the node's address, place and in_index already set.
  using LineFilter =
      std::function<bool(const ListedNode& node, const uint8_t* line, uint32_t length)>;
  void WalkAll(const std::function<bool(ListedNode&)>& visit, const LineFilter& wanted = nullptr);
  // The list's own first line, decoded.
  const nodeline::ListHead& Head(int nodelist);
  // The list's domain, as ListDomain gives it.
  const std::string& Domain(int nodelist);

 private:
  // Lines by their nodelist and rest offset: a sorted vector of the two in
  // one number, one allocation however many.
  struct Offsets {
    std::vector<uint64_t> sorted;
    static uint64_t Key(std::pair<int, int32_t> line) {
      // The nodelist (0 to 255) above the offset, the offset's sign bit
      // turned so that negative offsets order below the others.
      return (static_cast<uint64_t>(static_cast<uint32_t>(line.first)) << 32) |
             (static_cast<uint32_t>(line.second) ^ 0x80000000u);
    }
    void insert(std::pair<int, int32_t> line) { sorted.push_back(Key(line)); }
    void Sort() { std::sort(sorted.begin(), sorted.end()); }
    size_t count(std::pair<int, int32_t> line) const {
      return std::binary_search(sorted.begin(), sorted.end(), Key(line)) ? 1 : 0;
    }
  };
  // Walks a list from a line start; in_index from indexed, or from the whole
  // index when it is null.
  // Returns the context where the walk ended (a list's first lines, before
  // any header, go on in the net the list before ended in, as the compile
  // files them); *stopped when a visit ended it.
  // only_node, when not negative, passes over the lines that cannot be a
  // header, a Hub line or a line of that node number before they are split
  // (a lookup of one node sees only those).
  ListContext Walk(int nodelist, int64_t from, ListContext context, bool one_listing,
                   const Offsets* indexed, const std::function<bool(ListedNode&)>& visit,
                   bool* stopped = nullptr, const LineFilter& wanted = nullptr,
                   int32_t only_node = -1);
  // The region a header line falls under: the last Region line before it,
  // none when a Zone line or the list's start comes first.
  std::optional<uint16_t> RegionBefore(int nodelist, int64_t line_start);
  // The region of a host's listing: as the zones found it, else from the
  // cache when cached, else read before it (and then kept in the cache).
  std::optional<uint16_t> HostRegion(int nodelist, int64_t start, bool cached);
  const std::vector<FoundNode>& EntryRange(uint16_t zone, uint16_t net);
  // The nodes of a net's listings (and the index's entries of it that no
  // listing gave) that keep takes, in the order Net gives them. Only what
  // is kept is held. keep sees an entry no listing gave by its entry alone
  // (its line is taken apart once it is kept).
  // only_node as Walk takes it: a lookup that keeps only the lines of that
  // node number.
  std::vector<ListedNode> Listing(uint16_t zone, uint16_t net,
                                  const std::function<bool(const ListedNode&)>& keep,
                                  int32_t only_node = -1);
  // The line start and keyword of an index entry's line.
  std::pair<int64_t, std::string> LineHead(const FoundNode& found);
  bool Indexed(const Entry& entry);
  // A listing's nodes of one number, from the cache (walked and kept on
  // first use), as Walk with only_node gives them to visit.
  // range: the net's entry range, which say whether the index holds a line.
  void CachedListing(int nodelist, int64_t start, const ListContext& context, uint16_t only_node,
                     const std::vector<FoundNode>& range, const LineFilter& wanted,
                     const std::function<bool(ListedNode&)>& visit);
  // The key of a listing in the cache; false when the list's stamp cannot
  // be had (then it is read as without a cache).
  bool CacheKey(int nodelist, int64_t start, ListingCache::Key* key);

  IndexView& index_;
  ListingCache* cache_ = nullptr;
  std::map<uint16_t, std::vector<NetInfo>> zones_;
  std::map<int, nodeline::ListHead> heads_;
  std::map<int, std::string> domains_;
  // The region of each listing, by its nodelist and the start of its header.
  std::map<std::pair<int, int64_t>, std::optional<uint16_t>> region_of_;
  std::map<std::pair<uint16_t, uint16_t>, std::vector<FoundNode>> entry_ranges_;
  Offsets indexed_;
  bool indexed_read_ = false;
};

}  // namespace kelpie::view
