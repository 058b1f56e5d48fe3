// The boundary between the node section and the name section of an index.
#include "index/sections.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "format/index_layout.h"

namespace kelpie {

using namespace index_layout;

namespace {

struct EntryHash {
  size_t operator()(const EntryBytes& bytes) const {
    uint64_t low = 0;
    uint32_t high = 0;
    std::memcpy(&low, bytes.data(), 8);
    std::memcpy(&high, bytes.data() + 8, 4);
    uint64_t h = low * 0x9E3779B97F4A7C15ull ^ (uint64_t{high} + 0x632BE59BD9B4E019ull);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

EntryBytes Negated(EntryBytes bytes) {
  bytes[0] = static_cast<uint8_t>(256 - bytes[0]);
  return bytes;
}

}  // namespace

bool SectionsSplitBySign(const uint8_t* table, int32_t count) {
  for (int32_t k = 128; k <= count; ++k) {
    if (!EntryCleared(table + kTableEntrySize * (k - 1))) return false;
  }
  return true;
}

int64_t NodeSectionBySign(int64_t total, const std::function<uint8_t(int64_t)>& byte0) {
  int64_t lo = 0;
  int64_t hi = total;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (byte0(mid) >= 128) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

int64_t NodeSectionByWalking(const std::vector<EntryBytes>& entries, bool* found) {
  const int64_t total = static_cast<int64_t>(entries.size());
  // Per entry value, the front part's count less the back part's; the
  // deficit is the sum of the positive differences, 0 when the front part
  // stands wholly, negated, in the back.
  std::unordered_map<EntryBytes, int64_t, EntryHash> difference;
  difference.reserve(entries.size());
  int64_t deficit = 0;
  auto change = [&](const EntryBytes& key, int64_t delta) {
    int64_t& d = difference[key];
    deficit -= std::max<int64_t>(d, 0);
    d += delta;
    deficit += std::max<int64_t>(d, 0);
  };
  int64_t a = total / 2;
  for (int64_t i = 0; i < total; ++i) {
    if (i < a) {
      change(entries[static_cast<size_t>(i)], 1);
    } else {
      change(Negated(entries[static_cast<size_t>(i)]), -1);
    }
  }
  // A longer front part would take in a name-section entry whose twin
  // stands before it, not behind; so the first that fits, going back, is it.
  for (; a >= 1; --a) {
    if (deficit == 0) break;
    const EntryBytes& moved = entries[static_cast<size_t>(a - 1)];
    change(moved, -1);
    change(Negated(moved), -1);
  }
  *found = a >= 1 || total == 0;
  return *found ? a : total / 2;
}

}  // namespace kelpie
