// The name section: the nodes in letter groups that fit the name budget,
// each group read from the work file, sorted by NameKey and emitted.
#include "passes/name_pass.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "format/bytes.h"
#include "format/name_key.h"
#include "index/writer.h"
#include "run/console.h"
#include "run/end.h"

namespace kelpie {

using namespace work_record;
using index_layout::kIndexEntrySize;

void ClearLetterGroup(NameState& names) {
  std::fill(std::begin(names.LetterSet), std::end(names.LetterSet), false);
  names.GroupCount = 0;
}

uint32_t NextLetterCount(const LetterChain& chain, int letter) {
  for (int next = letter + 1; next < 256; ++next) {
    if (chain.LetterCounts[next] != 0) return chain.LetterCounts[next];
  }
  return 0;
}

namespace {

[[maybe_unused]] inline bool RefLess(const PrefixedNameRef& a, const PrefixedNameRef& b) {
  if (a.head != b.head) return a.head < b.head;
  return NameKeyLess(a.record, b.record);
}
[[maybe_unused]] inline bool RefLess(const PlainNameRef& a, const PlainNameRef& b) {
  return NameKeyLess(a.record, b.record);
}

[[maybe_unused]] inline void SetPrefix(PrefixedNameRef& ref) {
  ref.head = BigEndian64(ref.record + kSysopName + 1);
}
[[maybe_unused]] inline void SetPrefix(PlainNameRef&) {}

// Byte depth (0 to 7) of what the pointer carries.
[[maybe_unused]] inline int HeadByte(const PrefixedNameRef& ref, int depth) {
  return static_cast<int>((ref.head >> (56 - 8 * depth)) & 0xFF);
}

}  // namespace

void SortNames(NameState& names, int32_t lo, int32_t hi) {
  NameRef* pointers = names.NamePointers;
  while (true) {
    int32_t i = lo, j = hi;
    // Records never move, so the pivot's key holds for the whole call.
    const NameRef pivot = pointers[(lo + hi) / 2];
    do {
      while (RefLess(pointers[i], pivot)) ++i;
      while (RefLess(pivot, pointers[j])) --j;
      if (i <= j) {
        if (i != j) std::swap(pointers[i], pointers[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) SortNames(names, lo, j);
    if (i >= hi) return;
    lo = i;
  }
}

void SetNamePrefixes(NameState& names, int32_t n) {
  for (int32_t k = 1; k <= n; ++k) SetPrefix(names.NamePointers[k]);
}

namespace {

// The fast sorts are most-significant-byte-first radix sorts, in place:
// each level counts its bucket's bytes and moves every entry straight to
// its bucket, cycle by cycle, so that they need no room beyond a few counts
// on the stack (RadixCounts). A bucket of at most kRadixSmall entries, where the counts
// would cost more than they save, is finished by comparisons (by insertion
// up to kInsertionSmall entries). Equal keys may come out in any order
// here; SortLetterGroup sees them and takes SortNames.
constexpr int32_t kRadixSmall = 256;
constexpr int32_t kInsertionSmall = 16;

template <typename T, typename Less>
void InsertionSort(T* a, int32_t n, const Less& less) {
  for (int32_t i = 1; i < n; ++i) {
    const T held = a[i];
    int32_t j = i;
    for (; j > 0 && less(held, a[j - 1]); --j) a[j] = a[j - 1];
    a[j] = held;
  }
}

// The counts of one level, shared by every level of a sort: they are
// used up before the level's buckets are sorted, so the stack holds one
// set however deep the names agree.
struct RadixCounts {
  int32_t count[256];
  int32_t next[256];
};

// One level of the radix sorts: counts the entries' bytes (byte_of(entry))
// and moves every entry straight to its bucket, cycle by cycle. Returns
// false, having moved nothing, when they all have one byte.
template <typename T, typename ByteOf>
bool Distribute(T* a, int32_t n, const ByteOf& byte_of, RadixCounts& counts) {
  int32_t* count = counts.count;
  int32_t* next = counts.next;
  std::fill(count, count + 256, 0);
  for (int32_t i = 0; i < n; ++i) ++count[byte_of(a[i])];
  if (count[byte_of(a[0])] == n) return false;
  for (int32_t b = 0, at = 0; b < 256; ++b) {
    next[b] = at;
    at += count[b];
  }
  for (int32_t b = 0, end = 0; b < 256; ++b) {
    end += count[b];
    while (next[b] < end) {
      T moving = a[next[b]];
      int byte = byte_of(moving);
      while (byte != b) {
        std::swap(moving, a[next[byte]++]);
        byte = byte_of(moving);
      }
      a[next[b]++] = moving;
    }
  }
  return true;
}

// Sorts a[0..n) on byte_of(entry, depth) for depth from depth to
// depth_end - 1; a bucket whose entries agree on all of them is finished
// with less, which must order by those bytes first.
template <typename T, typename ByteOf, typename Less>
void RadixSort(T* a, int32_t n, int depth, int depth_end, const ByteOf& byte_of, const Less& less,
               RadixCounts& counts) {
  for (;;) {
    if (n <= kInsertionSmall) {
      InsertionSort(a, n, less);
      return;
    }
    if (n <= kRadixSmall || depth == depth_end) {
      std::sort(a, a + n, less);
      return;
    }
    const auto at_depth = [&byte_of, depth](const T& entry) { return byte_of(entry, depth); };
    if (!Distribute(a, n, at_depth, counts)) {  // one bucket: nothing moves at this byte
      ++depth;
      continue;
    }
    // The buckets, found again by their byte, each sorted on the next ones.
    for (int32_t at = 0; at < n;) {
      int32_t end = at + 1;
      while (end < n && at_depth(a[end]) == at_depth(a[at])) ++end;
      if (end - at > 1) RadixSort(a + at, end - at, depth + 1, depth_end, byte_of, less, counts);
      at = end;
    }
    return;
  }
}

// kelpieos2's key in four eight-byte chunks, each read as a big-endian
// number: the name room's bytes 0-7 (the prefix a pointer carries), 8-15
// and 16-23, then byte 24, the name's length, zone, net and node. Comparing
// the chunks in turn is comparing by NameKey.
constexpr int kKeyChunks = 4;
[[maybe_unused]] inline uint64_t KeyChunk(const uint8_t* record, int chunk) {
  const uint8_t* name = record + kSysopName + 1;
  if (chunk < 3) return BigEndian64(name + 8 * chunk);
  return static_cast<uint64_t>(name[24]) << 56 | static_cast<uint64_t>(record[kSysopName]) << 48 |
         static_cast<uint64_t>(GetU16(record + kZone)) << 32 |
         static_cast<uint64_t>(GetU16(record + kNet)) << 16 | GetU16(record + kNode);
}

// Sorts a[0..n), whose keys agree on every chunk before chunk, by the rest
// of the key. The pointers' head holds chunk; a run of equal heads takes
// the next chunk into its heads, is sorted by it and gets its head back, so
// that a record is read only where its name's start is not enough. Returns
// false, at once, where two keys are equal in every chunk.
[[maybe_unused]] bool SortByChunks(PrefixedNameRef* a, int32_t n, int chunk, RadixCounts& counts) {
  RadixSort(
      a, n, 0, 8, [](const PrefixedNameRef& ref, int depth) { return HeadByte(ref, depth); },
      [](const PrefixedNameRef& x, const PrefixedNameRef& y) { return x.head < y.head; }, counts);
  for (int32_t at = 0; at < n;) {
    int32_t end = at + 1;
    while (end < n && a[end].head == a[at].head) ++end;
    if (end - at > 1) {
      if (chunk + 1 == kKeyChunks) return false;
      const uint64_t head = a[at].head;
      for (int32_t k = at; k < end; ++k) a[k].head = KeyChunk(a[k].record, chunk + 1);
      if (!SortByChunks(a + at, end - at, chunk + 1, counts)) return false;
      for (int32_t k = at; k < end; ++k) a[k].head = head;
    }
    at = end;
  }
  return true;
}

// kelpieos2 sorts the pointers themselves; the records lie in RecordArea in
// the order they were loaded, so that order can always be set up again
// (kelpie keeps its records apart and never comes here).
template <typename Ref>
bool FastSortPointers(NameState& names, int32_t n) {
  Ref* first = names.NamePointers + 1;
  bool distinct = false;
  if constexpr (std::is_same_v<Ref, PrefixedNameRef>) {
    RadixCounts counts;
    distinct = SortByChunks(first, n, 0, counts);
  }
  if (distinct) return true;
  for (int32_t j = 0; j < n; ++j) first[j].record = names.RecordArea + j * kRecordSize;
  SetNamePrefixes(names, n);
  SortNames(names, 1, n);
  return false;
}

// kelpie's radix sort of group places. Where the scratch's free end has
// room for a byte per place (cache_room), a level keeps each place's byte
// there, beside it, so that moving a place and finding its bucket's end
// read no record; a level too large for it reads the records, and its
// buckets start the cache afresh.
constexpr int32_t kCachedRadixSmall = 64;

void RadixSortPlaces(uint16_t* order, int32_t n, int depth, const NameRef* first,
                     RadixCounts& counts, uint8_t* cache, int32_t cache_room) {
  const auto less = [first](uint16_t a, uint16_t b) {
    return NameKeyLess(first[a].record, first[b].record);
  };
  const auto byte_of = [first](uint16_t place, int at) {
    return first[place].record[kSysopName + 1 + at];
  };
  for (;;) {
    if (n <= kInsertionSmall) {
      InsertionSort(order, n, less);
      return;
    }
    if (n <= kCachedRadixSmall || depth == kSysopNameMax) {
      std::sort(order, order + n, less);
      return;
    }
    if (n > cache_room) {
      const auto at_depth = [&byte_of, depth](uint16_t place) { return byte_of(place, depth); };
      if (!Distribute(order, n, at_depth, counts)) {
        ++depth;
        continue;
      }
      for (int32_t at = 0; at < n;) {
        int32_t end = at + 1;
        while (end < n && byte_of(order[end], depth) == byte_of(order[at], depth)) ++end;
        if (end - at > 1)
          RadixSortPlaces(order + at, end - at, depth + 1, first, counts, cache, cache_room);
        at = end;
      }
      return;
    }
    int32_t* count = counts.count;
    int32_t* next = counts.next;
    std::fill(count, count + 256, 0);
    for (int32_t i = 0; i < n; ++i) {
      cache[i] = byte_of(order[i], depth);
      ++count[cache[i]];
    }
    if (count[cache[0]] == n) {  // one bucket: nothing moves at this byte
      ++depth;
      continue;
    }
    for (int32_t b = 0, at = 0; b < 256; ++b) {
      next[b] = at;
      at += count[b];
    }
    for (int32_t b = 0, end = 0; b < 256; ++b) {
      end += count[b];
      while (next[b] < end) {
        const int32_t at = next[b];
        uint16_t moving = order[at];
        uint8_t byte = cache[at];
        while (byte != b) {
          const int32_t to = next[byte]++;
          std::swap(moving, order[to]);
          std::swap(byte, cache[to]);
        }
        order[at] = moving;
        cache[at] = byte;
        ++next[b];
      }
    }
    for (int32_t at = 0; at < n;) {
      int32_t end = at + 1;
      while (end < n && cache[end] == cache[at]) ++end;
      if (end - at > 1) {
        RadixSortPlaces(order + at, end - at, depth + 1, first, counts, cache + at,
                        cache_room - at);
      }
      at = end;
    }
    return;
  }
}

// kelpie sorts group places in its scratch and moves the pointers only when
// every key is distinct; otherwise they are still as loaded.
[[maybe_unused]] bool FastSortPlaces(NameState& names, int32_t n) {
  if (n > kNameSortScratch) {
    SortNames(names, 1, n);
    return false;
  }
  // The places, and in the scratch's rest a byte for each place a level
  // sorts, where it has room.
  if (names.sort_scratch.size() < static_cast<size_t>(n))
    names.sort_scratch.resize(static_cast<size_t>(n));
  NameRef* first = names.NamePointers + 1;
  uint16_t* order = names.sort_scratch.data();
  for (int32_t k = 0; k < n; ++k) order[k] = static_cast<uint16_t>(k);
  RadixCounts counts;
  const int32_t cache_room =
      static_cast<int32_t>((names.sort_scratch.size() - static_cast<size_t>(n)) * sizeof(uint16_t));
  RadixSortPlaces(order, n, 0, first, counts, reinterpret_cast<uint8_t*>(order + n), cache_room);
  for (int32_t k = 1; k < n; ++k) {
    if (!NameKeyLess(first[order[k - 1]].record, first[order[k]].record)) {
      SortNames(names, 1, n);
      return false;
    }
  }
  // Place k takes the pointer of place order[k], one cycle at a time.
  for (int32_t start = 0; start < n; ++start) {
    if (order[start] == start) continue;
    const NameRef held = first[start];
    int32_t at = start;
    while (true) {
      const int32_t from = order[at];
      order[at] = static_cast<uint16_t>(at);
      if (from == start) {
        first[at] = held;
        break;
      }
      first[at] = first[from];
      at = from;
    }
  }
  return true;
}

}  // namespace

bool SortLetterGroup(NameState& names, int32_t n) {
  if (n < 2) return true;
  if constexpr (Build::kNameRecordsInOneArea) {
    return FastSortPointers<NameRef>(names, n);
  } else {
    return FastSortPlaces(names, n);
  }
}

void EmitNameEntries(RunContext& run, NameState& names, IndexState& index, int32_t n) {
  const NameRef* pointers = names.NamePointers;
  for (int32_t k = 1; k <= n; ++k) {
    uint8_t entry[kIndexEntrySize];
    std::memcpy(entry, pointers[k].record, kIndexEntrySize);
    entry[kNodelist] = static_cast<uint8_t>(256 - entry[kNodelist]);
    EmitEntry(run, index, entry);
  }
}

namespace {

// The message comes first, then the new index is closed and deleted.
[[noreturn]] void GroupTooLarge(RunContext& run, NameState& names) {
  const int64_t excess = (names.GroupCount - names.NameBudget) * Build::kNameRecordCost;
  ReportMemoryShortfall(run, static_cast<int32_t>(excess));
  // A group too large is one first letter alone; past the sort's fixed cap
  // no amount of memory makes room for it.
  if (names.GroupCount > Build::kNameBudgetCap) {
    WriteWarning(run, "more sysop names start with one letter than the name sort can take (" +
                          std::to_string(Build::kNameBudgetCap) +
                          " nodes per first letter); more memory will not help");
  }
  AbortRun(run, kExitNoMemory);
}

// The first and the last ordinal whose letter is in the group, found on the
// chain block by block; the group has at least one member.
int32_t FirstMember(const NameState& names, const LetterChain& chain, int32_t total) {
  for (int32_t at = 0; at < total;) {
    const uint8_t* letters = chain.blocks[at / kLettersPerBlock];
    const int32_t end = std::min(total, (at / kLettersPerBlock + 1) * kLettersPerBlock);
    for (int32_t i = at % kLettersPerBlock; at < end; ++at, ++i) {
      if (names.LetterSet[letters[i]]) return at;
    }
  }
  return total;
}

int32_t LastMember(const NameState& names, const LetterChain& chain, int32_t total) {
  for (int32_t at = total - 1; at >= 0;) {
    const int32_t start = at / kLettersPerBlock * kLettersPerBlock;
    const uint8_t* letters = chain.blocks[at / kLettersPerBlock];
    for (; at >= start; --at) {
      if (names.LetterSet[letters[at - start]]) return at;
    }
  }
  return -1;
}

// Where the group's member number k (0-based) is kept: kelpieos2's records
// lie back to back in RecordArea, kelpie's are its separate records.
inline uint8_t* MemberRecord(NameState& names, int32_t k) {
  if constexpr (Build::kNameRecordsInOneArea) {
    return names.RecordArea + static_cast<size_t>(k) * kRecordSize;
  } else {
    return names.NamePointers[k + 1].record;
  }
}

// The group is read in one pass over the work file, from its first member
// to its last, in large reads; each read's members are kept in the order of
// the chain and the rest passed over. kelpieos2 reads into the free end of
// RecordArea and closes the gaps (a member only ever moves down), or, when
// that end is smaller, into the pointer room, which is not in use until the
// group is in; kelpie reads into its sort scratch. No read holds more
// records than the budget.
void LoadGroupInBlocks(RunContext& run, NameState& names, const NameInputs& in) {
  const LetterChain& chain = in.chain;
  const int32_t group = static_cast<int32_t>(names.GroupCount);
  if (Build::kNameRecordsInOneArea && group == in.NodeTotal) {
    // Every record is a member: one read, in place.
    ReadWork(run, in.work, 0, group, MemberRecord(names, 0));
    for (int32_t k = 1; k <= group; ++k) names.NamePointers[k].record = MemberRecord(names, k - 1);
    return;
  }
  const int32_t first = FirstMember(names, chain, in.NodeTotal);
  const int32_t last = LastMember(names, chain, in.NodeTotal);
  int32_t block = first / kLettersPerBlock;
  int32_t in_block = first % kLettersPerBlock;
  const uint8_t* letters = chain.blocks[block];
  int32_t loaded = 0;
  for (int32_t at = first; at <= last && loaded < group;) {
    uint8_t* buffer;
    int32_t room;
    if constexpr (Build::kNameRecordsInOneArea) {
      const int32_t tail = names.NameBudget - loaded;
      const int32_t staging =
          static_cast<int32_t>(names.pointer_room.size() * sizeof(NameRef) / kRecordSize);
      if (tail >= staging) {
        buffer = MemberRecord(names, loaded);
        room = tail;
      } else {
        buffer = reinterpret_cast<uint8_t*>(names.pointer_room.data());
        room = staging;
      }
    } else {
      if (names.sort_scratch.size() < static_cast<size_t>(kNameSortScratch)) {
        names.sort_scratch.assign(static_cast<size_t>(kNameSortScratch), 0);
      }
      buffer = reinterpret_cast<uint8_t*>(names.sort_scratch.data());
      room = std::min<int32_t>(
          names.NameBudget,
          static_cast<int32_t>(names.sort_scratch.size() * sizeof(uint16_t) / kRecordSize));
    }
    const int32_t span = std::min(room, last + 1 - at);
    ReadWork(run, in.work, at, span, buffer);
    for (int32_t i = 0; i < span; ++i) {
      if (names.LetterSet[letters[in_block]]) {
        uint8_t* to = MemberRecord(names, loaded);
        const uint8_t* from = buffer + static_cast<size_t>(i) * kRecordSize;
        if (to != from) std::memmove(to, from, kRecordSize);
        ++loaded;
      }
      if (++in_block == kLettersPerBlock && ++block < static_cast<int32_t>(chain.blocks.size())) {
        in_block = 0;
        letters = chain.blocks[block];
      }
    }
    at += span;
  }
  if constexpr (Build::kNameRecordsInOneArea) {
    for (int32_t k = 1; k <= group; ++k) names.NamePointers[k].record = MemberRecord(names, k - 1);
  }
}

}  // namespace

void ProcessLetterGroup(RunContext& run, NameState& names, const NameInputs& in) {
  if (names.GroupCount > names.NameBudget) GroupTooLarge(run, names);
  LoadGroupInBlocks(run, names, in);
  const int32_t group = static_cast<int32_t>(names.GroupCount);
  SetNamePrefixes(names, group);
  SortLetterGroup(names, group);
  EmitNameEntries(run, names, in.index, group);
  ClearLetterGroup(names);
}

bool KeepWorkRecords(RunContext& run, NameState& names, WorkStore& work, int32_t node_total) {
  if (!Build::kNameRecordsInOneArea || node_total < 1 || node_total > Build::kNameBudgetCap)
    return false;
  // The name pass's budget, measured once the WorkBuffer is given back,
  // would be node_total whenever the records fit now, with it still held.
  if (FreeMemory(run) / Build::kNameRecordCost < node_total) return false;
  const uint64_t pointers = (static_cast<uint64_t>(node_total) + 1) * sizeof(NameRef);
  if (pointers < static_cast<uint64_t>(Build::kWorkBufferBytes)) return false;
  names.RecordArea = Reserve(run, static_cast<uint32_t>(node_total) * kRecordSize);
  work.WorkPosition = -1;
  ReadWork(run, work, 0, node_total, names.RecordArea);
  work.kept = names.RecordArea;
  work.kept_count = node_total;
  return true;
}

void NamePass(RunContext& run, NameState& names, const NameInputs& in) {
  ClearLetterGroup(names);

  // Free memory is measured once, with the WorkBuffer already given back;
  // records already kept are the budget's whole (KeepWorkRecords).
  int64_t budget = FreeMemory(run) / Build::kNameRecordCost;
  if (in.work.kept != nullptr) budget = in.work.kept_count;
  budget = std::min<int64_t>(budget, Build::kNameBudgetCap);
  budget = std::min<int64_t>(budget, in.NodeTotal);
  names.NameBudget = static_cast<int32_t>(budget);

  // The pointers stand where the NetTable stood; here they are real
  // addresses, held beside it.
  names.pointer_room.assign(static_cast<size_t>(names.NameBudget) + 1, NameRef{});
  names.NamePointers = names.pointer_room.data();
  if (!Build::kNameRecordsInOneArea) {
    names.sort_scratch.assign(static_cast<size_t>(kNameSortScratch), 0);
  }
  if (Build::kNameRecordsInOneArea) {
    if (names.NameBudget > 0 && in.work.kept == nullptr) {
      names.RecordArea = Reserve(run, static_cast<uint32_t>(names.NameBudget) * kRecordSize);
    }
  } else {
    // One allocation per record, as the budget counts them; they live as
    // long as the run and are not listed one by one.
    for (int32_t k = 1; k <= names.NameBudget; ++k) {
      void* record = nullptr;
      StopOnError(run, run.os.Allocate(kRecordSize, &record), "allocating",
                  std::to_string(kRecordSize) + " bytes");
      names.NamePointers[k].record = static_cast<uint8_t*>(record);
      names.separate_records = k;
    }
  }

  for (int letter = 0; letter < 256; ++letter) {
    const uint32_t count = in.chain.LetterCounts[letter];
    if (count == 0) continue;
    SayChar(run, static_cast<char>(letter));
    names.LetterSet[letter] = true;
    names.GroupCount += count;
    const uint32_t next = NextLetterCount(in.chain, letter);
    if (names.GroupCount + next > names.NameBudget || names.GroupCount == names.NameBudget) {
      ProcessLetterGroup(run, names, in);
    }
    SayChar(run, kBackspace);
  }
  if (names.GroupCount > 0) ProcessLetterGroup(run, names, in);
}

}  // namespace kelpie
