// The name section: the nodes in letter groups that fit the name budget,
// each group read from the work file, sorted by NameKey and emitted.
#include <algorithm>
#include <cstring>

#include "driver/console.h"
#include "driver/failures.h"
#include "driver/run.h"
#include "index/index.h"
#include "passes/passes.h"
#include "store/store.h"

namespace kelpie {

using namespace node_record;

namespace {

inline uint64_t BigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

// Names are compared byte by byte over the shorter one's length, and the
// shorter is less when those agree. The work records keep zeros after a
// name, so comparing the whole 25-byte room does the same in four steps:
// a name that ends early meets zeros, which are below or equal to any byte,
// and where the rooms agree the lengths decide.
inline bool KeyLess(const uint8_t* a, const uint8_t* b) {
  const uint8_t* na = a + kSysopName + 1;
  const uint8_t* nb = b + kSysopName + 1;
  for (int at = 0; at < 24; at += 8) {
    const uint64_t x = BigEndian64(na + at), y = BigEndian64(nb + at);
    if (x != y) return x < y;
  }
  if (na[24] != nb[24]) return na[24] < nb[24];
  const uint8_t la = a[kSysopName], lb = b[kSysopName];
  if (la != lb) return la < lb;
  uint16_t x = GetU16(a + kZone), y = GetU16(b + kZone);
  if (x != y) return x < y;
  x = GetU16(a + kNet);
  y = GetU16(b + kNet);
  if (x != y) return x < y;
  return GetU16(a + kNode) < GetU16(b + kNode);
}

}  // namespace

bool NameKeyLess(const uint8_t* a, const uint8_t* b) { return KeyLess(a, b); }

void ClearLetterGroup(NameState& names) {
  std::fill(std::begin(names.LetterSet), std::end(names.LetterSet), false);
  names.GroupCount = 0;
}

uint32_t NextLetterCount(Run& run, int letter) {
  for (int next = letter + 1; next < 256; ++next) {
    if (run.chain.counts[next] != 0) return run.chain.counts[next];
  }
  return 0;
}

namespace {

[[maybe_unused]] inline bool RefLess(const PrefixedNameRef& a, const PrefixedNameRef& b) {
  if (a.head != b.head) return a.head < b.head;
  return KeyLess(a.record, b.record);
}
[[maybe_unused]] inline bool RefLess(const PlainNameRef& a, const PlainNameRef& b) { return KeyLess(a.record, b.record); }

[[maybe_unused]] inline void SetPrefix(PrefixedNameRef& ref) { ref.head = BigEndian64(ref.record + kSysopName + 1); }
[[maybe_unused]] inline void SetPrefix(PlainNameRef&) {}

}  // namespace

void SortNames(Run& run, int32_t lo, int32_t hi) {
  NameRef* pointers = run.names.NamePointers;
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
    if (lo < j) SortNames(run, lo, j);
    if (i >= hi) return;
    lo = i;
  }
}

void EmitNameEntries(Run& run, int32_t n) {
  const NameRef* pointers = run.names.NamePointers;
  for (int32_t k = 1; k <= n; ++k) {
    uint8_t entry[kEntrySize];
    std::memcpy(entry, pointers[k].record, kEntrySize);
    entry[kNodelist] = static_cast<uint8_t>(256 - entry[kNodelist]);
    EmitEntry(run, entry);
  }
}

namespace {

[[noreturn]] void GroupTooLarge(Run& run) {
  NameState& names = run.names;
  const int64_t excess = (names.GroupCount - names.NameBudget) * Build::kNameRecordCost;
  ReportMemoryShortfall(run, static_cast<int32_t>(excess));
  IndexState& index = run.index;
  const std::string name = index.IndexDir + kNewIndexName;
  Check(run, run.os.Close(index.new_index), "closing", name);
  index.new_index = kNoFile;
  Check(run, run.os.Delete(name), "deleting", name);
  AbortRun(run, 1);
}

// kelpie reads the group one record at a time into its separate records.
void LoadGroupByRecord(Run& run) {
  NameState& names = run.names;
  LetterChain& chain = run.chain;
  RewindChain(chain);
  for (int64_t k = 1; k <= names.GroupCount; ++k) {
    while (!names.LetterSet[CurrentLetter(chain)]) AdvanceChain(chain);
    ReadWork(run, chain.walk_ordinal, 1, names.NamePointers[k].record);
    AdvanceChain(chain);
  }
}

// kelpieos2 reads each run of consecutive members with one request into
// records that lie back to back.
void LoadGroupByRuns(Run& run) {
  NameState& names = run.names;
  LetterChain& chain = run.chain;
  const int32_t group = static_cast<int32_t>(names.GroupCount);
  for (int32_t k = 1; k <= group; ++k) names.NamePointers[k].record = names.RecordArea + (k - 1) * kSize;
  RewindChain(chain);
  if (group == run.compile.node_total) {
    ReadWork(run, 0, group, names.NamePointers[1].record);
    return;
  }
  int32_t dest = 1;
  int32_t pending = 0;  // members just before the walk, not read yet
  while (dest + pending != group + 1) {
    if (names.LetterSet[CurrentLetter(chain)]) {
      ++pending;
    } else if (pending > 0) {
      ReadWork(run, chain.walk_ordinal - pending, pending, names.NamePointers[dest].record);
      dest += pending;
      pending = 0;
    }
    AdvanceChain(chain);
  }
  if (pending > 0) ReadWork(run, chain.walk_ordinal - pending, pending, names.NamePointers[dest].record);
}

}  // namespace

void ProcessLetterGroup(Run& run) {
  NameState& names = run.names;
  if (names.GroupCount > names.NameBudget) GroupTooLarge(run);
  if (Build::kOs2) {
    LoadGroupByRuns(run);
  } else {
    LoadGroupByRecord(run);
  }
  const int32_t group = static_cast<int32_t>(names.GroupCount);
  for (int32_t k = 1; k <= group; ++k) SetPrefix(names.NamePointers[k]);
  SortNames(run, 1, group);
  EmitNameEntries(run, group);
  ClearLetterGroup(names);
}

void NamePass(Run& run) {
  NameState& names = run.names;
  ClearLetterGroup(names);

  // Free memory is measured once, with the WorkBuffer already given back.
  int64_t budget = FreeMemory(run) / Build::kNameRecordCost;
  budget = std::min<int64_t>(budget, Build::kNameBudgetCap);
  budget = std::min<int64_t>(budget, run.compile.node_total);
  names.NameBudget = static_cast<int32_t>(budget);

  // The pointers stand where the NetTable stood; here they are real
  // addresses, held beside it.
  names.pointer_room.assign(static_cast<size_t>(names.NameBudget) + 1, NameRef{});
  names.NamePointers = names.pointer_room.data();
  if (Build::kOs2) {
    if (names.NameBudget > 0) {
      names.RecordArea = Reserve(run, static_cast<uint32_t>(names.NameBudget) * kSize);
    }
  } else {
    // One allocation per record, as the budget counts them; they live as
    // long as the run and are not listed one by one.
    for (int32_t k = 1; k <= names.NameBudget; ++k) {
      void* record = nullptr;
      Check(run, run.os.Allocate(kSize, &record), "allocating", std::to_string(kSize) + " bytes");
      names.NamePointers[k].record = static_cast<uint8_t*>(record);
      names.separate_records = k;
    }
  }

  for (int letter = 0; letter < 256; ++letter) {
    const uint32_t count = run.chain.counts[letter];
    if (count == 0) continue;
    SayChar(run, static_cast<char>(letter));
    names.LetterSet[letter] = true;
    names.GroupCount += count;
    const uint32_t next = NextLetterCount(run, letter);
    if (names.GroupCount + next > names.NameBudget || names.GroupCount == names.NameBudget) {
      ProcessLetterGroup(run);
    }
    SayChar(run, kBackspace);
  }
  if (names.GroupCount > 0) ProcessLetterGroup(run);
}

}  // namespace kelpie
