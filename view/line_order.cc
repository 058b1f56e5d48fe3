#include "view/line_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

#include "format/bytes.h"
#include "format/work_record.h"

namespace kelpie::view {

namespace {

// Nodelist, RestOffset (its sign bit flipped, so that it orders as
// unsigned) and RestLength in one word compared as a number.
inline uint64_t LineKey(const EntryBytes& bytes, bool name_section) {
  const uint8_t byte0 = bytes[work_record::kNodelist];
  const uint8_t nodelist = name_section ? static_cast<uint8_t>(256 - byte0) : byte0;
  const uint32_t offset = static_cast<uint32_t>(GetI32(bytes.data() + work_record::kRestOffset));
  return static_cast<uint64_t>(nodelist) << 40 | static_cast<uint64_t>(offset ^ 0x80000000u) << 8 |
         bytes[work_record::kRestLength];
}

// Zone, net and node in one word.
inline uint64_t NodeKey(const EntryBytes& bytes) {
  return static_cast<uint64_t>(GetU16(bytes.data() + work_record::kZone)) << 32 |
         static_cast<uint64_t>(GetU16(bytes.data() + work_record::kNet)) << 16 |
         GetU16(bytes.data() + work_record::kNode);
}

// Node key, then place: the order within one line.
inline bool NodeThenPlace(const std::vector<EntryBytes>& entries, uint32_t x, uint32_t y) {
  const uint64_t nx = NodeKey(entries[x]), ny = NodeKey(entries[y]);
  if (nx != ny) return nx < ny;
  return x < y;
}

// How far ahead of a walk its entries are fetched.
constexpr size_t kAhead = 16;

constexpr int kDigitBits = 12;
constexpr size_t kBuckets = size_t{1} << kDigitBits;

// The radix sort takes nodelist and RestOffset (40 bits) in digits of
// kDigitBits; every digit's counts come from one pass, and a digit in
// which all entries agree is passed over.
constexpr int kDigits = (40 + kDigitBits - 1) / kDigitBits;
using DigitCounts = std::vector<std::array<uint32_t, kBuckets>>;

// How many entries have each value of each digit (a = the node count).
DigitCounts CountDigits(const std::vector<EntryBytes>& entries, int64_t a) {
  const size_t n = entries.size();
  DigitCounts count(kDigits);
  for (auto& digit : count) digit.fill(0);
  // The two low digits (RestOffset up to 16 MiB) are counted at once; the
  // higher ones only when some key differs from the first in them.
  const uint64_t first = LineKey(entries[0], 0 >= a) >> 8;
  uint64_t differ = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t key = LineKey(entries[i], static_cast<int64_t>(i) >= a) >> 8;
    differ |= key ^ first;
    ++count[0][key & (kBuckets - 1)];
    ++count[1][(key >> kDigitBits) & (kBuckets - 1)];
  }
  for (int d = 2; d < kDigits; ++d) {
    if ((differ >> (d * kDigitBits)) == 0) {
      count[d][(first >> (d * kDigitBits)) & (kBuckets - 1)] = static_cast<uint32_t>(n);
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      const uint64_t key = LineKey(entries[i], static_cast<int64_t>(i) >= a) >> 8;
      ++count[d][(key >> (d * kDigitBits)) & (kBuckets - 1)];
    }
  }
  return count;
}

// One stable pass over order for each digit, low to high, but for a digit
// all entries share.
void SortByDigits(const std::vector<EntryBytes>& entries, int64_t a, DigitCounts& count,
                  std::vector<uint32_t>& order) {
  const size_t n = entries.size();
  std::vector<uint32_t> other;
  for (int d = 0; d < kDigits; ++d) {
    std::array<uint32_t, kBuckets>& start = count[d];
    if (std::find(start.begin(), start.end(), n) != start.end()) continue;
    uint32_t sum = 0;
    for (uint32_t& c : start) {
      const uint32_t here = c;
      c = sum;
      sum += here;
    }
    // Stable, so places stay ascending among equal keys.
    other.resize(n);
    const int shift = 8 + d * kDigitBits;
    for (size_t j = 0; j < n; ++j) {
      // After the first digit the entries come in no order of the file's:
      // each is asked for a little ahead of its turn.
      if (j + kAhead < n) __builtin_prefetch(entries[order[j + kAhead]].data());
      const uint32_t i = order[j];
      other[start[(LineKey(entries[i], i >= a) >> shift) & (kBuckets - 1)]++] = i;
    }
    order.swap(other);
  }
}

// Within one nodelist and RestOffset: RestLength, node, then place; a run
// of entries the digits left equal is sorted when it is not in order.
void SortWithinRuns(const std::vector<EntryBytes>& entries, int64_t a,
                    std::vector<uint32_t>& order) {
  const size_t n = entries.size();
  auto within = [&](uint32_t x, uint32_t y) {
    const uint8_t lx = entries[x][work_record::kRestLength];
    const uint8_t ly = entries[y][work_record::kRestLength];
    if (lx != ly) return lx < ly;
    return NodeThenPlace(entries, x, y);
  };
  uint64_t run_key = LineKey(entries[order[0]], order[0] >= a) >> 8;
  size_t p = 0;
  for (size_t q = 1; q <= n; ++q) {
    if (q + kAhead < n) __builtin_prefetch(entries[order[q + kAhead]].data());
    const uint64_t key = q < n ? LineKey(entries[order[q]], order[q] >= a) >> 8 : ~uint64_t{0};
    if (key == run_key) continue;
    const bool in_order =
        q - p == 1 || (q - p == 2 ? !within(order[p + 1], order[p])
                                  : std::is_sorted(order.begin() + p, order.begin() + q, within));
    if (!in_order) {
      std::sort(order.begin() + p, order.begin() + q, within);
    }
    run_key = key;
    p = q;
  }
}

}  // namespace

void SortByLineByComparing(const std::vector<EntryBytes>& entries, int64_t node_count,
                           std::vector<uint32_t>& order) {
  order.resize(entries.size());
  std::iota(order.begin(), order.end(), 0u);
  const int64_t a = node_count;
  std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    const uint64_t lx = LineKey(entries[x], x >= a), ly = LineKey(entries[y], y >= a);
    if (lx != ly) return lx < ly;
    return NodeThenPlace(entries, x, y);
  });
}

void SortByLine(const std::vector<EntryBytes>& entries, int64_t node_count,
                std::vector<uint32_t>& order) {
  const size_t n = entries.size();
  const int64_t a = node_count;
  order.resize(n);
  std::iota(order.begin(), order.end(), 0u);
  if (n < 2) return;
  DigitCounts count = CountDigits(entries, a);
  SortByDigits(entries, a, count, order);
  SortWithinRuns(entries, a, order);
}

}  // namespace kelpie::view
