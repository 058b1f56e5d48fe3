// The node section: nets sorted by zone and net, loaded whole into the
// WorkBuffer, each sorted by node number there, and emitted in order.
#include <cstring>

#include "driver/run.h"
#include "index/index.h"
#include "nodelist/nodelist.h"
#include "passes/passes.h"
#include "store/store.h"

namespace kelpie {

namespace {

struct NetKey {
  uint16_t zone, net;
};

inline NetKey KeyOf(const uint8_t* entry) {
  return {GetU16(entry + net_entry::kZone), GetU16(entry + net_entry::kNet)};
}

inline bool Less(NetKey a, NetKey b) { return a.zone < b.zone || (a.zone == b.zone && a.net < b.net); }

inline int32_t CountOf(Run& run, int32_t k) { return GetU16(NetEntryAt(run, k) + net_entry::kCount); }
inline int32_t FirstOf(Run& run, int32_t k) { return GetI32(NetEntryAt(run, k) + net_entry::kFirst); }

inline uint16_t NodeOf(const uint8_t* record) { return GetU16(record + node_record::kNode); }

}  // namespace

// Both sorts are partition-exchange sorts followed step by step: the order
// in which equal keys come out depends on their exchanges, and the index
// the BBS reads must not change with the implementation. The second
// recursive call is a loop, which leaves every exchange as it is.
void SortNets(Run& run, int32_t l, int32_t r) {
  while (true) {
    int32_t i = l, j = r;
    const NetKey pivot = KeyOf(NetEntryAt(run, (l + r) / 2));
    do {
      while (Less(KeyOf(NetEntryAt(run, i)), pivot)) ++i;
      while (Less(pivot, KeyOf(NetEntryAt(run, j)))) --j;
      if (i <= j) {
        if (i != j) {
          uint8_t spare[net_entry::kSize];
          std::memcpy(spare, NetEntryAt(run, i), net_entry::kSize);
          std::memcpy(NetEntryAt(run, i), NetEntryAt(run, j), net_entry::kSize);
          std::memcpy(NetEntryAt(run, j), spare, net_entry::kSize);
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) SortNets(run, l, j);
    if (i >= r) return;
    l = i;
  }
}

void SortNodes(Run& run, int32_t l, int32_t r) {
  uint8_t* records = run.work.buffer;
  constexpr int kSize = node_record::kSize;
  while (true) {
    int32_t i = l, j = r;
    const uint16_t pivot = NodeOf(records + ((l + r) / 2) * kSize);
    do {
      while (NodeOf(records + i * kSize) < pivot) ++i;
      while (pivot < NodeOf(records + j * kSize)) --j;
      if (i <= j) {
        if (i != j) {
          uint8_t spare[kSize];
          std::memcpy(spare, records + i * kSize, kSize);
          std::memcpy(records + i * kSize, records + j * kSize, kSize);
          std::memcpy(records + j * kSize, spare, kSize);
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) SortNodes(run, l, j);
    if (i >= r) return;
    l = i;
  }
}

void EmitNodeEntries(Run& run, int32_t count) {
  const uint8_t* records = run.work.buffer;
  for (int32_t k = 0; k < count; ++k) EmitEntry(run, records + k * node_record::kSize);
}

void NodePass(Run& run) {
  const int32_t net_count = run.compile.net_count;
  constexpr int32_t kCapacity = Build::kWorkCapacity;
  int32_t k = 1;
  while (k <= net_count) {
    int32_t loaded = 0;
    for (;;) {
      // A stretch: nets next to each other both in sorted order and in the
      // work file, read with one request.
      const int32_t position = FirstOf(run, k);
      const int32_t s = k;
      int32_t n = 0;
      do {
        n += CountOf(run, k);
        ++k;
      } while (k <= net_count && FirstOf(run, k) == position + n &&
               loaded + n + CountOf(run, k) <= kCapacity);
      ReadWork(run, position, n, run.work.buffer + loaded * node_record::kSize);
      for (int32_t m = s; m < k; ++m) {
        const int32_t count = CountOf(run, m);
        SortNodes(run, loaded, loaded + count - 1);
        loaded += count;
      }
      if (!(k <= net_count && loaded + CountOf(run, k) <= kCapacity)) break;
    }
    EmitNodeEntries(run, loaded);
  }
}

}  // namespace kelpie
