// Nodes as their lists tell them: the listings of nets read with the
// compile's own line reader and splitter, so that a line's offsets are the
// ones the index holds.
#include "nodes/listing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nodelist/line_reader.h"
#include "nodelist/line_walk.h"
#include "nodelist/split_line.h"
#include "run/end.h"

namespace kelpie::view {

namespace {

using nodeline::Role;

bool IsHeader(Role role) {
  return role == Role::kZone || role == Role::kRegion || role == Role::kHost;
}

// The role of an accepted line's keyword (its bytes up to the first comma),
// as nodeline::RoleOf gives it, from what the split already found: the
// keyword's class and its length.
Role RoleOfSplit(const uint8_t* line, const LineKeys& keys, std::string* listed_as) {
  const int length = keys.number_start - 1;
  listed_as->clear();
  switch (keys.keyword) {
    case Keyword::kZone:
      return Role::kZone;
    case Keyword::kHost:
      return length == 6 ? Role::kRegion : Role::kHost;
    case Keyword::kSkipped:
      listed_as->assign(reinterpret_cast<const char*>(line), static_cast<size_t>(length));
      return Role::kNode;
    case Keyword::kNode:
      break;
  }
  const auto upper = [&](int i) {
    return line[i] >= 'a' && line[i] <= 'z' ? line[i] - 'a' + 'A' : line[i];
  };
  return length == 3 && upper(0) == 'H' && upper(1) == 'U' && upper(2) == 'B' ? Role::kHub
                                                                              : Role::kNode;
}

// Where the last CR or LF of text[0, stop) stands, or npos: sixteen bytes
// at a time where the processor has SSE2, since the way back to a Region
// line may cross a hundred KiB.
size_t LastBreak(const std::string& text, size_t stop) {
  const char* bytes = text.data();
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; stop >= 16; stop -= 16) {
    const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + stop - 16));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(piece, cr), _mm_cmpeq_epi8(piece, lf))));
    if (mask != 0) return stop - 16 + static_cast<size_t>(31 - __builtin_clz(mask));
  }
#endif
  while (stop > 0) {
    --stop;
    if (bytes[stop] == '\r' || bytes[stop] == '\n') return stop;
  }
  return std::string::npos;
}

// Whether a line of a listing can matter to a lookup of node number wanted:
// false only for a line that is neither a header nor a Hub line (its first
// byte is none of their keywords' letters) and whose number field is a
// plain decimal number that is not wanted. Such a line moves nothing in the
// walk's context, and the lookup keeps no line of another number.
bool MayMatter(const uint8_t* line, uint32_t length, uint16_t wanted) {
  if (length == 0) return false;  // rejected by the split
  switch (line[0]) {
    case 'H':
    case 'h':
    case 'R':
    case 'r':
    case 'Z':
    case 'z':
      return true;
    default:
      break;
  }
  const uint8_t* comma = static_cast<const uint8_t*>(std::memchr(line, ',', length));
  if (comma == nullptr) return false;  // rejected by the split
  const uint8_t* end = line + length;
  uint32_t value = 0;
  int digits = 0;
  const uint8_t* p = comma + 1;
  for (; p < end && *p >= '0' && *p <= '9' && digits <= 5; ++p, ++digits)
    value = value * 10 + (*p - '0');
  // Anything but 1 to 5 digits up to the next comma is split in full.
  if (p == end || *p != ',' || digits == 0 || digits > 5 || value > 0xFFFF) return true;
  return value == wanted;
}

// A node the index holds but no listing read gave: its record from the
// rest of its line alone.
ListedNode FromRest(const FoundNode& found) {
  ListedNode node;
  node.found = found;
  nodeline::DecodeLine("," + std::to_string(found.entry.node) + "," + found.rest, &node.line);
  if (found.entry.node == 0) node.line.role = Role::kHost;
  return node;
}

// Moves the walk's context over one line, which lines has just stepped
// over, and gives the node it lists at the address lines gives it.
void Advance(ListContext& context, const LineWalk& lines, ListedNode& node) {
  Entry& e = node.found.entry;
  const Role role = node.line.role;
  if (lines.kind == LineKind::kZone) {
    context = {lines.zone, lines.net, std::nullopt, std::nullopt, true};
  } else if (lines.kind == LineKind::kNet) {
    context.net = lines.net;
    context.hub.reset();
    context.in_net = true;
    if (role == Role::kRegion) context.region = lines.net;
  }
  e.zone = lines.zone;
  e.net = lines.net;
  e.node = lines.node;
  node.region = context.region;
  if (role == Role::kHub) {
    context.hub = Address{lines.zone, lines.net, lines.node};
  } else if (!IsHeader(role)) {
    node.hub = context.hub;
  }
  node.listed = true;
}

}  // namespace

std::shared_ptr<const ListingCache::Listing> ListingCache::Find(const Key& key,
                                                                std::optional<uint16_t> region) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = listings_.find({key, region});
  return found == listings_.end() ? nullptr : found->second;
}

void ListingCache::Keep(const Key& key, std::optional<uint16_t> region,
                        std::shared_ptr<const Listing> listing) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (lines_ + listing->lines.size() > kRoomLines) {
    listings_.clear();
    regions_.clear();
    lines_ = 0;
  }
  lines_ += listing->lines.size();
  listings_[{key, region}] = std::move(listing);
}

std::shared_ptr<const ListingCache::CheckedLines> ListingCache::FindChecked(const CheckedKey& key) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = checked_.find(key);
  return found == checked_.end() ? nullptr : found->second;
}

void ListingCache::KeepChecked(const CheckedKey& key, std::shared_ptr<const CheckedLines> lines) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (checked_.size() >= kRoomChecked) checked_.clear();
  checked_[key] = std::move(lines);
}

bool ListingCache::FindRegion(const Key& key, std::optional<uint16_t>* region) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = regions_.find(key);
  if (found == regions_.end()) return false;
  *region = found->second;
  return true;
}

void ListingCache::KeepRegion(const Key& key, std::optional<uint16_t> region) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (regions_.size() >= kRoomLines / 16) regions_.clear();
  regions_[key] = region;
}

bool Lookup::CacheKey(int nodelist, int64_t start, ListingCache::Key* key) {
  const FileHandle handle = index_.NodelistHandle(nodelist);
  if (handle == kNoFile || index_.run().os.FileStampOf(handle, &key->first) != kOk) return false;
  key->second = start;
  return true;
}

void Lookup::CachedListing(int nodelist, int64_t start, const ListContext& context,
                           uint16_t only_node, const std::vector<FoundNode>& range,
                           const LineFilter& wanted,
                           const std::function<bool(ListedNode&)>& visit) {
  ListingCache::Key key;
  std::shared_ptr<const ListingCache::Listing> kept;
  if (CacheKey(nodelist, start, &key)) kept = cache_->Find(key, context.region);
  if (kept == nullptr) {
    // The whole listing walked once, every line noted and none taken apart
    // (whether the index holds it is asked afresh each time).
    auto listing = std::make_shared<ListingCache::Listing>();
    const Offsets none;
    Walk(
        nodelist, start, context, true, &none, [](ListedNode&) { return true; }, nullptr,
        [&](const ListedNode& node, const uint8_t*, uint32_t length) {
          const Entry& e = node.found.entry;
          listing->lines.push_back({e.rest_offset, e.zone, e.net, e.node,
                                    static_cast<uint8_t>(length), e.rest_length, node.region,
                                    node.hub});
          return false;
        });
    kept = listing;
    // Kept only when the list is still the one stamped before the walk.
    ListingCache::Key after;
    if (key.first != FileStamp() && CacheKey(nodelist, start, &after) && after == key) {
      cache_->Keep(key, context.region, kept);
    }
  }
  ViewRun& run = index_.run();
  const std::string file = index_.NodelistFile(nodelist);
  const FileHandle handle = index_.NodelistHandle(nodelist);
  Head(nodelist);  // as Walk reads it
  for (const ListingCache::Line& l : kept->lines) {
    if (l.node != only_node) continue;
    // The line read again, as the walk had it.
    std::string text(l.length, '\0');
    uint32_t got = 0;
    StopOnError(run, run.os.Seek(handle, l.rest_offset + l.rest_length - l.length), "seeking",
                file);
    StopOnError(run, run.os.Read(handle, text.data(), l.length, &got), "reading", file);
    if (got < l.length) ErrorStop(run, kErrReadShort, "reading", file);
    ListedNode node;
    node.line.role = nodeline::RoleOf(text.substr(0, text.find(',')), &node.line.listed_as);
    Entry& e = node.found.entry;
    e.nodelist = static_cast<uint8_t>(nodelist);
    e.zone = l.zone;
    e.net = l.net;
    e.node = l.node;
    e.rest_length = l.rest_length;
    e.rest_offset = l.rest_offset;
    node.found.position = -1;
    node.region = l.region;
    node.hub = l.hub;
    node.listed = true;
    node.in_index = std::any_of(range.begin(), range.end(), [&](const FoundNode& f) {
      return f.entry.nodelist == e.nodelist && f.entry.rest_offset == e.rest_offset;
    });
    if (!wanted(node, reinterpret_cast<const uint8_t*>(text.data()), l.length)) continue;
    if (!nodeline::DecodeLine(text, &node.line)) continue;
    node.found.rest = text.substr(l.length - l.rest_length);
    if (!visit(node)) return;
  }
}

ListContext Lookup::Walk(int nodelist, int64_t from, ListContext context, bool one_listing,
                         const Offsets* indexed, const std::function<bool(ListedNode&)>& visit,
                         bool* stopped, const LineFilter& wanted, int32_t only_node) {
  ViewRun& run = index_.run();
  const std::string file = index_.NodelistFile(nodelist);
  const FileHandle handle = index_.NodelistHandle(nodelist);
  if (handle == kNoFile) return context;
  Head(nodelist);  // read now: a visit may want it, and the walk holds the file's position
  StopOnError(run, run.os.Seek(handle, from), "seeking", file);
  // A net's listing is a few KiB: read in small pieces, so that a server
  // answering many lookups at once holds little.
  std::vector<uint8_t> buffer(one_listing ? 8192 : kTextBufferBytes);
  std::vector<uint8_t> spare(kLineMax + 1);
  TextReader reader;
  reader.buffer = buffer.data();
  reader.capacity = static_cast<uint32_t>(buffer.size());
  int64_t at = from;
  bool first = true;
  // The walk starts in the context's zone and net: a listing's header, or
  // the lines of a list before its first header.
  LineWalk lines;
  lines.zone = context.zone;
  lines.net = context.net;
  const LineKeys& keys = lines.keys;
  while (!AtEndOfText(run, reader, handle, file)) {
    const uint8_t* line = nullptr;
    uint32_t length = 0;
    const int64_t start = at;
    at += NextLine(run, reader, handle, file, spare.data(), &line, &length);
    if (only_node >= 0 && !first && !MayMatter(line, length, static_cast<uint16_t>(only_node)))
      continue;
    if (!lines.Step(line, length, start)) continue;
    if (one_listing && !first && (lines.kind == LineKind::kZone || lines.kind == LineKind::kNet)) {
      return context;
    }
    first = false;
    // The keyword moves the context; the line is taken apart only when it
    // is wanted.
    ListedNode node;
    node.line.role = RoleOfSplit(line, keys, &node.line.listed_as);
    Advance(context, lines, node);
    if (!context.in_net) continue;
    Entry& e = node.found.entry;
    e.nodelist = static_cast<uint8_t>(nodelist);
    e.rest_length = keys.rest_length;
    e.rest_offset = static_cast<int32_t>(lines.rest_offset);
    node.found.position = -1;
    node.in_index = indexed ? indexed->count({e.nodelist, e.rest_offset}) != 0 : Indexed(e);
    if (wanted && !wanted(node, line, length)) continue;
    const std::string text(reinterpret_cast<const char*>(line), length);
    if (!nodeline::DecodeLine(text, &node.line)) continue;
    node.found.rest = text.substr(length - keys.rest_length);
    if (!visit(node)) {
      if (stopped) *stopped = true;
      return context;
    }
  }
  return context;
}

bool Lookup::Indexed(const Entry& entry) {
  if (!indexed_read_) {
    indexed_read_ = true;
    const int64_t count = index_.layout().entry_count;
    constexpr int64_t kPiece = 4096;
    for (int64_t at = 0; at < count; at += kPiece) {
      const std::vector<EntryBytes> piece = index_.ReadEntries(at, std::min(kPiece, count - at));
      for (size_t i = 0; i < piece.size(); ++i) {
        const Entry e = DecodeEntry(piece[i].data(),
                                    at + static_cast<int64_t>(i) >= index_.layout().node_count);
        indexed_.insert({e.nodelist, e.rest_offset});
      }
    }
    indexed_.Sort();
  }
  return indexed_.count({entry.nodelist, entry.rest_offset}) != 0;
}

std::pair<int64_t, std::string> Lookup::LineHead(const FoundNode& found) {
  ViewRun& run = index_.run();
  const int k = found.entry.nodelist;
  const std::string file = index_.NodelistFile(k);
  const int64_t rest = found.entry.rest_offset;
  // An entry the table cannot place is told of when its rest is read.
  if (file.empty() || rest < 0) return {-1, ""};
  const FileHandle handle = index_.NodelistHandle(k);
  const int64_t back = std::min<int64_t>(rest, 256);
  std::string bytes(static_cast<size_t>(back), '\0');
  uint32_t got = 0;
  StopOnError(run, run.os.Seek(handle, rest - back), "seeking", file);
  StopOnError(run, run.os.Read(handle, bytes.data(), static_cast<uint32_t>(back), &got), "reading",
              file);
  bytes.resize(got);
  const size_t end = LastBreak(bytes, bytes.size());
  const size_t from = end == std::string::npos ? 0 : end + 1;
  const std::string head = bytes.substr(from);
  return {rest - back + static_cast<int64_t>(from), head.substr(0, head.find(','))};
}

std::optional<uint16_t> Lookup::RegionBefore(int nodelist, int64_t line_start) {
  ViewRun& run = index_.run();
  const std::string file = index_.NodelistFile(nodelist);
  const FileHandle handle = index_.NodelistHandle(nodelist);
  // Pieces of 4 KiB, doubling up to 64 KiB: a few reads for the nearest
  // Region line, and a logarithmic number for one far back.
  constexpr int64_t kPiece = 4096;
  int64_t piece = kPiece;
  std::string carry;  // the front of the text read so far, up to its first line end
  std::string text;   // one piece and the carry after it, in one buffer for every piece
  for (int64_t end = line_start; end > 0; piece = std::min<int64_t>(2 * piece, 16 * kPiece)) {
    const int64_t begin = std::max<int64_t>(0, end - piece);
    text.resize(static_cast<size_t>(end - begin));
    uint32_t got = 0;
    StopOnError(run, run.os.Seek(handle, begin), "seeking", file);
    StopOnError(run, run.os.Read(handle, text.data(), static_cast<uint32_t>(text.size()), &got),
                "reading", file);
    text.resize(got);
    text += carry;
    // Whole lines, the last first; the first piece is whole only at the start.
    size_t stop = text.size();
    while (true) {
      const size_t brk = LastBreak(text, stop);
      if (brk == std::string::npos && begin > 0) break;
      const size_t from = brk == std::string::npos ? 0 : brk + 1;
      // Only a line that begins with a Region's or a Zone's first letter
      // can be either; the others are passed over unsplit.
      const char first = from < stop ? text[from] : '\0';
      if (first == 'R' || first == 'r' || first == 'Z' || first == 'z') {
        const uint8_t* line = reinterpret_cast<const uint8_t*>(text.data()) + from;
        LineKeys keys;
        SplitLineKeys(line, static_cast<int>(std::min<size_t>(stop - from, kLineMax)), keys);
        std::string mark;
        const Role role = keys.rejected ? Role::kNode : RoleOfSplit(line, keys, &mark);
        if (role == Role::kRegion) return static_cast<uint16_t>(keys.number);
        if (role == Role::kZone) return std::nullopt;
      }
      if (brk == std::string::npos) return std::nullopt;
      stop = brk;
    }
    carry.assign(text, 0, std::min<size_t>(stop, 4 * kPiece));
    end = begin;
  }
  return std::nullopt;
}

const std::vector<FoundNode>& Lookup::EntryRange(uint16_t zone, uint16_t net) {
  // The last net's entry range is kept (an address lookup reads it twice); a
  // search over many nets holds one at a time.
  auto cached = entry_ranges_.find({zone, net});
  if (cached != entry_ranges_.end()) return cached->second;
  entry_ranges_.clear();
  return entry_ranges_[{zone, net}] = FindEntryRange(index_, zone, net);
}

std::vector<NetInfo> Lookup::Nets(uint16_t zone) {
  auto cached = zones_.find(zone);
  if (cached != zones_.end()) return cached->second;
  struct Header {
    int nodelist;
    int64_t start;
    Role role;
    size_t net;
  };
  std::vector<NetInfo> nets;
  std::vector<Header> headers;
  for (const FoundNode& found : FindEntryRange(index_, zone, -1)) {
    if (nets.empty() || nets.back().number != found.entry.net) {
      nets.push_back({found.entry.net, 0, Role::kHost, std::nullopt});
    }
    ++nets.back().entries;
    if (found.entry.node != 0) continue;
    auto [start, keyword] = LineHead(found);
    std::string mark;
    if (nodeline::StartsListing(keyword)) {
      headers.push_back(
          {found.entry.nodelist, start, nodeline::RoleOf(keyword, &mark), nets.size() - 1});
    }
  }
  // In list order, a Region line starts the region of the nets after it,
  // up to the next Region or Zone line.
  std::sort(headers.begin(), headers.end(), [](const Header& a, const Header& b) {
    return std::make_pair(a.nodelist, a.start) < std::make_pair(b.nodelist, b.start);
  });
  std::vector<bool> seen(nets.size(), false);
  std::optional<uint16_t> region;
  int nodelist = -1;
  for (const Header& h : headers) {
    if (h.nodelist != nodelist || h.role == Role::kZone) region.reset();
    nodelist = h.nodelist;
    if (h.role == Role::kRegion) region = nets[h.net].number;
    region_of_[{h.nodelist, h.start}] = region;
    if (seen[h.net]) continue;
    seen[h.net] = true;
    nets[h.net].role = h.role;
    nets[h.net].region = region;
  }
  return zones_[zone] = nets;
}

std::optional<uint16_t> Lookup::HostRegion(int nodelist, int64_t start, bool cached) {
  auto known = region_of_.find({nodelist, start});
  if (known != region_of_.end()) return known->second;
  std::optional<uint16_t> region;
  ListingCache::Key key;
  if (cached && CacheKey(nodelist, start, &key) && cache_->FindRegion(key, &region)) return region;
  region = RegionBefore(nodelist, start);
  ListingCache::Key after;
  if (cached && key.first != FileStamp() && CacheKey(nodelist, start, &after) && after == key) {
    cache_->KeepRegion(key, region);
  }
  return region;
}

std::vector<ListedNode> Lookup::Listing(uint16_t zone, uint16_t net,
                                        const std::function<bool(const ListedNode&)>& keep,
                                        int32_t only_node) {
  const std::vector<FoundNode>& range = EntryRange(zone, net);
  // A lookup of one node takes what the cache keeps of the listing, and
  // asks the entry range whether the index holds a line only for the few lines
  // of its number.
  const bool cached = cache_ != nullptr && only_node >= 0;
  Offsets indexed;
  if (!cached) {
    indexed.sorted.reserve(range.size());
    for (const FoundNode& f : range) indexed.insert({f.entry.nodelist, f.entry.rest_offset});
    indexed.Sort();
  }
  Offsets listed;  // the index's lines the listings gave
  std::vector<ListedNode> nodes;
  for (const FoundNode& header : range) {
    if (header.entry.node != 0) continue;
    auto [start, keyword] = LineHead(header);
    if (!nodeline::StartsListing(keyword)) continue;
    std::string mark;
    ListContext context{zone, net, std::nullopt, std::nullopt, true};
    if (nodeline::RoleOf(keyword, &mark) == Role::kHost) {
      context.region = HostRegion(header.entry.nodelist, start, cached);
    }
    // Only the lines kept are taken apart.
    auto wanted = [&](const ListedNode& node, const uint8_t*, uint32_t) {
      if (node.in_index) listed.insert({node.found.entry.nodelist, node.found.entry.rest_offset});
      return keep(node);
    };
    auto take = [&](ListedNode& node) {
      nodes.push_back(std::move(node));
      return true;
    };
    if (cached) {
      CachedListing(header.entry.nodelist, start, context, static_cast<uint16_t>(only_node), range,
                    wanted, take);
    } else {
      Walk(header.entry.nodelist, start, context, true, &indexed, take, nullptr, wanted, only_node);
    }
  }
  // The index's entries of the net that no listing gave.
  listed.Sort();
  for (const FoundNode& f : range) {
    if (only_node >= 0 && f.entry.node != only_node) continue;  // kept by no lookup of one node
    if (listed.count({f.entry.nodelist, f.entry.rest_offset}) != 0) continue;
    // keep is asked with the entry alone; the line is taken apart only for
    // a node it keeps.
    ListedNode node;
    node.found = f;
    node.line.role = f.entry.node == 0 ? Role::kHost : Role::kNode;
    if (!keep(node)) continue;
    node.found.rest = index_.ReadRest(f.entry);
    nodes.push_back(FromRest(node.found));
  }
  std::stable_sort(nodes.begin(), nodes.end(), [](const ListedNode& a, const ListedNode& b) {
    const auto key = [](const ListedNode& n) {
      return std::make_pair(n.found.entry.node, IsHeader(n.line.role) ? 0 : 1);
    };
    return key(a) < key(b);
  });
  return nodes;
}

std::vector<ListedNode> Lookup::Net(uint16_t zone, uint16_t net) {
  return Listing(zone, net, [](const ListedNode&) { return true; });
}

std::vector<ListedNode> Lookup::Records(const std::vector<FoundNode>& found) {
  // Each net's listing read once, for the nodes of it that were found; the
  // records are made in place, in the order found.
  std::vector<ListedNode> records(found.size());
  std::map<std::pair<uint16_t, uint16_t>, std::map<std::pair<int, int32_t>, std::vector<size_t>>>
      by_net;
  for (size_t i = 0; i < found.size(); ++i) {
    const Entry& e = found[i].entry;
    by_net[{e.zone, e.net}][{e.nodelist, e.rest_offset}].push_back(i);
  }
  for (auto& net_and_wanted : by_net) {
    // Named, not bound: a lambda may not capture a structured binding in
    // every compiler the tree is built with (clang 14 for the fuzz targets).
    const std::pair<uint16_t, uint16_t>& net = net_and_wanted.first;
    auto& wanted = net_and_wanted.second;
    auto kept = [&](const ListedNode& n) {
      return n.in_index && wanted.count({n.found.entry.nodelist, n.found.entry.rest_offset}) != 0;
    };
    for (ListedNode& node : Listing(net.first, net.second, kept)) {
      for (size_t i : wanted[{node.found.entry.nodelist, node.found.entry.rest_offset}])
        records[i] = node;
    }
  }
  for (size_t i = 0; i < found.size(); ++i) {
    const FoundNode& f = found[i];
    ListedNode& node = records[i];
    if (!node.listed) node = FromRest(f);
    node.found.position = f.position;
    node.found.entry = f.entry;
    if (!f.rest.empty() || f.entry.rest_length == 0) node.found.rest = f.rest;
    node.in_index = true;
  }
  return records;
}

std::vector<ListedNode> Lookup::Address(const kelpie::Address& address) {
  // The index's nodes at the address in its order, their rests read as a
  // lookup by address always read them, then the lines it leaves out; one
  // walk of the net's listings for both.
  // Only the lines that may bear on the node are split: the headers, the
  // Hub lines, the lines of its number.
  std::vector<ListedNode> listing = Listing(
      address.zone, address.net,
      [&](const ListedNode& n) { return n.found.entry.node == address.node; }, address.node);
  std::vector<ListedNode> nodes;
  for (const FoundNode& f : EntryRange(address.zone, address.net)) {
    if (f.entry.node != address.node) continue;
    auto same = std::find_if(listing.begin(), listing.end(), [&](const ListedNode& n) {
      return n.in_index && n.found.entry.nodelist == f.entry.nodelist &&
             n.found.entry.rest_offset == f.entry.rest_offset;
    });
    FoundNode with_rest = f;
    with_rest.rest = index_.ReadRest(f.entry);
    ListedNode node = same == listing.end() ? FromRest(with_rest) : *same;
    node.found = with_rest;
    node.in_index = true;
    nodes.push_back(node);
  }
  for (ListedNode& node : listing) {
    if (!node.in_index) nodes.push_back(std::move(node));
  }
  return nodes;
}

std::vector<ListedNode> Lookup::Text(const std::string& text, int64_t skip, int64_t limit,
                                     bool* more) {
  const std::string wanted = nodeline::Folded(text);
  std::vector<ListedNode> found;
  int64_t matched = 0;
  *more = false;
  // A line is taken apart only when the text of its system, location,
  // sysop and phone, folded, holds what is searched for.
  std::string folded;
  auto may_match = [&](const ListedNode&, const uint8_t* line, uint32_t length) {
    int commas = 0;
    uint32_t from = 0;
    uint32_t to = length;
    for (uint32_t i = 0; i < length; ++i) {
      if (line[i] != ',') continue;
      if (++commas == 2) from = i + 1;
      if (commas == 6) {
        to = i;
        break;
      }
    }
    if (commas < 2) return false;
    folded.assign(reinterpret_cast<const char*>(line) + from, to - from);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '_') c = ' ';
    }
    return folded.find(wanted) != std::string::npos;
  };
  WalkAll(
      [&](ListedNode& node) {
        const nodeline::NodeLine& l = node.line;
        bool hit = false;
        for (const std::string* field : {&l.system, &l.location, &l.sysop}) {
          hit = hit || nodeline::Folded(*field).find(wanted) != std::string::npos;
        }
        hit = hit || (l.phone && nodeline::Folded(*l.phone).find(wanted) != std::string::npos);
        if (!hit || matched++ < skip) return true;
        if (static_cast<int64_t>(found.size()) == limit) {
          *more = true;
          return false;
        }
        found.push_back(node);
        return true;
      },
      may_match);
  return found;
}

void Lookup::WalkAll(const std::function<bool(ListedNode&)>& visit, const LineFilter& wanted) {
  bool stopped = false;
  ListContext context;
  for (int k = 1; !stopped && k <= index_.nodelist_count(); ++k) {
    context = Walk(k, 0, context, false, nullptr, visit, &stopped, wanted);
  }
}

const nodeline::ListHead& Lookup::Head(int nodelist) {
  auto cached = heads_.find(nodelist);
  if (cached != heads_.end()) return cached->second;
  nodeline::ListHead head;
  const FileHandle handle = index_.NodelistHandle(nodelist);
  if (handle != kNoFile) {
    ViewRun& run = index_.run();
    const std::string file = index_.NodelistFile(nodelist);
    std::string bytes(255, '\0');
    uint32_t got = 0;
    StopOnError(run, run.os.Seek(handle, 0), "seeking", file);
    StopOnError(run, run.os.Read(handle, bytes.data(), 255, &got), "reading", file);
    bytes.resize(got);
    head = nodeline::DecodeListHead(bytes.substr(0, bytes.find_first_of("\r\n")));
  }
  return heads_[nodelist] = head;
}

const std::string& Lookup::Domain(int nodelist) {
  auto cached = domains_.find(nodelist);
  if (cached != domains_.end()) return cached->second;
  return domains_[nodelist] = ListDomain(Head(nodelist), index_.NodelistFile(nodelist), nodelist,
                                         index_.run().domains);
}

}  // namespace kelpie::view
