// The name section: the nodes in letter groups that fit the name budget,
// each group read from the work file, sorted by NameKey and emitted.
#include <algorithm>
#include <cstring>

#include "passes/name_pass.h"

#include "format/bytes.h"
#include "format/name_key.h"
#include "index/writer.h"
#include "run/console.h"
#include "run/end.h"

namespace kelpie {

using namespace node_record;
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
[[maybe_unused]] inline bool RefLess(const PlainNameRef& a, const PlainNameRef& b) { return NameKeyLess(a.record, b.record); }

[[maybe_unused]] inline void SetPrefix(PrefixedNameRef& ref) { ref.head = BigEndian64(ref.record + kSysopName + 1); }
[[maybe_unused]] inline void SetPrefix(PlainNameRef&) {}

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

// kelpieos2 sorts the pointers themselves; the records lie in RecordArea in
// the order they were loaded, so that order can always be set up again.
[[maybe_unused]] bool FastSortPointers(NameState& names, int32_t n) {
  NameRef* first = names.NamePointers + 1;
  std::sort(first, first + n, [](const NameRef& a, const NameRef& b) { return RefLess(a, b); });
  for (int32_t k = 1; k < n; ++k) {
    if (!RefLess(first[k - 1], first[k])) {
      for (int32_t j = 0; j < n; ++j) first[j].record = names.RecordArea + j * kRecordSize;
      SetNamePrefixes(names, n);
      SortNames(names, 1, n);
      return false;
    }
  }
  return true;
}

// kelpie sorts group places in its scratch and moves the pointers only when
// every key is distinct; otherwise they are still as loaded.
[[maybe_unused]] bool FastSortPlaces(NameState& names, int32_t n) {
  if (n > kNameSortScratch) {
    SortNames(names, 1, n);
    return false;
  }
  if (names.sort_scratch.size() < static_cast<size_t>(n)) names.sort_scratch.resize(static_cast<size_t>(n));
  NameRef* first = names.NamePointers + 1;
  uint16_t* order = names.sort_scratch.data();
  for (int32_t k = 0; k < n; ++k) order[k] = static_cast<uint16_t>(k);
  std::sort(order, order + n,
            [first](uint16_t a, uint16_t b) { return NameKeyLess(first[a].record, first[b].record); });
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
  if constexpr (Build::kOs2) {
    return FastSortPointers(names, n);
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
  AbortRun(run, 1);
}

// kelpie reads the group one record at a time into its separate records.
void LoadGroupByRecord(RunContext& run, NameState& names, const NameInputs& in) {
  LetterChain& chain = in.chain;
  RewindChain(chain);
  for (int64_t k = 1; k <= names.GroupCount; ++k) {
    while (!names.LetterSet[CurrentLetter(chain)]) AdvanceChain(chain);
    ReadWork(run, in.work, chain.walk_ordinal, 1, names.NamePointers[k].record);
    AdvanceChain(chain);
  }
}

// kelpieos2 reads each run of consecutive members with one request into
// records that lie back to back.
void LoadGroupByRuns(RunContext& run, NameState& names, const NameInputs& in) {
  LetterChain& chain = in.chain;
  const int32_t group = static_cast<int32_t>(names.GroupCount);
  for (int32_t k = 1; k <= group; ++k) names.NamePointers[k].record = names.RecordArea + (k - 1) * kRecordSize;
  RewindChain(chain);
  if (group == in.NodeTotal) {
    ReadWork(run, in.work, 0, group, names.NamePointers[1].record);
    return;
  }
  int32_t dest = 1;
  int32_t pending = 0;  // members just before the walk, not read yet
  while (dest + pending != group + 1) {
    if (names.LetterSet[CurrentLetter(chain)]) {
      ++pending;
    } else if (pending > 0) {
      ReadWork(run, in.work, chain.walk_ordinal - pending, pending, names.NamePointers[dest].record);
      dest += pending;
      pending = 0;
    }
    AdvanceChain(chain);
  }
  if (pending > 0) {
    ReadWork(run, in.work, chain.walk_ordinal - pending, pending, names.NamePointers[dest].record);
  }
}

}  // namespace

void ProcessLetterGroup(RunContext& run, NameState& names, const NameInputs& in) {
  if (names.GroupCount > names.NameBudget) GroupTooLarge(run, names);
  if (Build::kOs2) {
    LoadGroupByRuns(run, names, in);
  } else {
    LoadGroupByRecord(run, names, in);
  }
  const int32_t group = static_cast<int32_t>(names.GroupCount);
  SetNamePrefixes(names, group);
  SortLetterGroup(names, group);
  EmitNameEntries(run, names, in.index, group);
  ClearLetterGroup(names);
}

void NamePass(RunContext& run, NameState& names, const NameInputs& in) {
  ClearLetterGroup(names);

  // Free memory is measured once, with the WorkBuffer already given back.
  int64_t budget = FreeMemory(run) / Build::kNameRecordCost;
  budget = std::min<int64_t>(budget, Build::kNameBudgetCap);
  budget = std::min<int64_t>(budget, in.NodeTotal);
  names.NameBudget = static_cast<int32_t>(budget);

  // The pointers stand where the NetTable stood; here they are real
  // addresses, held beside it.
  names.pointer_room.assign(static_cast<size_t>(names.NameBudget) + 1, NameRef{});
  names.NamePointers = names.pointer_room.data();
  if (!Build::kOs2) {
    names.sort_scratch.assign(static_cast<size_t>(std::min(names.NameBudget, kNameSortScratch)), 0);
  }
  if (Build::kOs2) {
    if (names.NameBudget > 0) {
      names.RecordArea = Reserve(run, static_cast<uint32_t>(names.NameBudget) * kRecordSize);
    }
  } else {
    // One allocation per record, as the budget counts them; they live as
    // long as the run and are not listed one by one.
    for (int32_t k = 1; k <= names.NameBudget; ++k) {
      void* record = nullptr;
      Check(run, run.os.Allocate(kRecordSize, &record), "allocating", std::to_string(kRecordSize) + " bytes");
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
