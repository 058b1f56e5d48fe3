// The node section: nets sorted by zone and net, loaded whole into the
// WorkBuffer, each sorted by node number there, and emitted in order.
#include "passes/node_pass.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "format/bytes.h"
#include "index/writer.h"
#include "run/end.h"

namespace kelpie {

using work_record::kRecordSize;

namespace {

struct NetKey {
  uint16_t zone, net;
};

inline NetKey KeyOf(const uint8_t* entry) {
  return {GetU16(entry + net_entry::kZone), GetU16(entry + net_entry::kNet)};
}

inline bool Less(NetKey a, NetKey b) {
  return a.zone < b.zone || (a.zone == b.zone && a.net < b.net);
}

inline int32_t CountOf(CompileState& compile, int32_t k) {
  return GetU16(NetEntryAt(compile, k) + net_entry::kCount);
}
inline int32_t FirstOf(CompileState& compile, int32_t k) {
  return GetI32(NetEntryAt(compile, k) + net_entry::kFirst);
}

inline uint16_t NodeOf(const uint8_t* record) { return GetU16(record + work_record::kNode); }

}  // namespace

// Both sorts are partition-exchange sorts followed step by step: the order
// in which equal keys come out depends on their exchanges, and the index
// the BBS reads must not change with the implementation. The second
// recursive call is a loop, which leaves every exchange as it is.
void SortNets(CompileState& compile, int32_t l, int32_t r) {
  while (true) {
    int32_t i = l, j = r;
    const NetKey pivot = KeyOf(NetEntryAt(compile, (l + r) / 2));
    do {
      while (Less(KeyOf(NetEntryAt(compile, i)), pivot)) ++i;
      while (Less(pivot, KeyOf(NetEntryAt(compile, j)))) --j;
      if (i <= j) {
        if (i != j) {
          uint8_t spare[net_entry::kNetEntrySize];
          std::memcpy(spare, NetEntryAt(compile, i), net_entry::kNetEntrySize);
          std::memcpy(NetEntryAt(compile, i), NetEntryAt(compile, j), net_entry::kNetEntrySize);
          std::memcpy(NetEntryAt(compile, j), spare, net_entry::kNetEntrySize);
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) SortNets(compile, l, j);
    if (i >= r) return;
    l = i;
  }
}

void SortNodes(WorkStore& work, int32_t l, int32_t r) {
  uint8_t* records = work.WorkBuffer;
  while (true) {
    int32_t i = l, j = r;
    const uint16_t pivot = NodeOf(records + ((l + r) / 2) * kRecordSize);
    do {
      while (NodeOf(records + i * kRecordSize) < pivot) ++i;
      while (pivot < NodeOf(records + j * kRecordSize)) --j;
      if (i <= j) {
        if (i != j) {
          uint8_t spare[kRecordSize];
          std::memcpy(spare, records + i * kRecordSize, kRecordSize);
          std::memcpy(records + i * kRecordSize, records + j * kRecordSize, kRecordSize);
          std::memcpy(records + j * kRecordSize, spare, kRecordSize);
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) SortNodes(work, l, j);
    if (i >= r) return;
    l = i;
  }
}

namespace {

// SortNodes' exchanges made on keys: node number << 16 | place. Every
// comparison and exchange is the one SortNodes makes on the records, so the
// places come out in SortNodes' order, equal numbers included.
void SortNodeKeys(uint32_t* keys, int32_t l, int32_t r) {
  while (true) {
    int32_t i = l, j = r;
    const uint32_t pivot = keys[(l + r) / 2] >> 16;
    do {
      while ((keys[i] >> 16) < pivot) ++i;
      while (pivot < (keys[j] >> 16)) --j;
      if (i <= j) {
        if (i != j) std::swap(keys[i], keys[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) SortNodeKeys(keys, l, j);
    if (i >= r) return;
    l = i;
  }
}

}  // namespace

void SortNetNodes(WorkStore& work, int32_t l, int32_t r) {
  const int32_t count = r - l + 1;
  if (count > kKeyedNodeSort) {
    SortNodes(work, l, r);
    return;
  }
  uint8_t* records = work.WorkBuffer + l * kRecordSize;
  uint32_t keys[kKeyedNodeSort];
  for (int32_t k = 0; k < count; ++k) {
    keys[k] =
        static_cast<uint32_t>(NodeOf(records + k * kRecordSize)) << 16 | static_cast<uint32_t>(k);
  }
  // Where the numbers are distinct, the sorted order is the only one and
  // any sort gives it; only equal numbers need SortNodes' own exchanges.
  std::sort(keys, keys + count);
  bool distinct = true;
  for (int32_t k = 1; k < count && distinct; ++k) distinct = (keys[k - 1] >> 16) != (keys[k] >> 16);
  if (!distinct) {
    for (int32_t k = 0; k < count; ++k) {
      keys[k] =
          static_cast<uint32_t>(NodeOf(records + k * kRecordSize)) << 16 | static_cast<uint32_t>(k);
    }
    SortNodeKeys(keys, 0, count - 1);
  }
  // Place k takes the record of place keys[k] & 0xFFFF, one cycle at a time.
  for (int32_t start = 0; start < count; ++start) {
    if (static_cast<int32_t>(keys[start] & 0xFFFF) == start) continue;
    uint8_t held[kRecordSize];
    std::memcpy(held, records + start * kRecordSize, kRecordSize);
    int32_t at = start;
    while (true) {
      const int32_t from = static_cast<int32_t>(keys[at] & 0xFFFF);
      keys[at] = (keys[at] & 0xFFFF0000u) | static_cast<uint32_t>(at);
      if (from == start) {
        std::memcpy(records + at * kRecordSize, held, kRecordSize);
        break;
      }
      std::memcpy(records + at * kRecordSize, records + from * kRecordSize, kRecordSize);
      at = from;
    }
  }
}

bool NodesAscend(const WorkStore& work, int32_t l, int32_t r) {
  const uint8_t* records = work.WorkBuffer;
  for (int32_t k = l; k < r; ++k) {
    if (!(NodeOf(records + k * kRecordSize) < NodeOf(records + (k + 1) * kRecordSize)))
      return false;
  }
  return true;
}

void EmitNodeEntries(RunContext& run, IndexState& index, const WorkStore& work, int32_t count) {
  const uint8_t* records = work.WorkBuffer;
  for (int32_t k = 0; k < count; ++k) EmitEntry(run, index, records + k * work_record::kRecordSize);
}

void NodePass(RunContext& run, CompileState& compile, WorkStore& work, IndexState& index) {
  const int32_t net_count = compile.NetCount;
  constexpr int32_t kCapacity = Build::kWorkCapacity;
  int32_t k = 1;
  while (k <= net_count) {
    int32_t loaded = 0;
    for (;;) {
      // A run of nets next to each other both in sorted order and in the
      // work file, read with one request.
      const int32_t position = FirstOf(compile, k);
      const int32_t s = k;
      int32_t n = 0;
      do {
        n += CountOf(compile, k);
        ++k;
      } while (k <= net_count && FirstOf(compile, k) == position + n &&
               loaded + n + CountOf(compile, k) <= kCapacity);
      ReadWork(run, work, position, n, work.WorkBuffer + loaded * work_record::kRecordSize);
      for (int32_t m = s; m < k; ++m) {
        const int32_t count = CountOf(compile, m);
        // On strictly ascending numbers the sort exchanges nothing: every
        // pivot is met by i and j at its own place.
        if (!NodesAscend(work, loaded, loaded + count - 1))
          SortNetNodes(work, loaded, loaded + count - 1);
        loaded += count;
      }
      if (!(k <= net_count && loaded + CountOf(compile, k) <= kCapacity)) break;
    }
    EmitNodeEntries(run, index, work, loaded);
  }
}

}  // namespace kelpie
