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

bool NameKeyLess(const uint8_t* a, const uint8_t* b) {
  const uint8_t la = std::min<uint8_t>(a[kSysopName], kSysopNameMax);
  const uint8_t lb = std::min<uint8_t>(b[kSysopName], kSysopNameMax);
  int order = std::memcmp(a + kSysopName + 1, b + kSysopName + 1, std::min(la, lb));
  if (order != 0) return order < 0;
  if (la != lb) return la < lb;
  uint16_t x = GetU16(a + kZone), y = GetU16(b + kZone);
  if (x != y) return x < y;
  x = GetU16(a + kNet);
  y = GetU16(b + kNet);
  if (x != y) return x < y;
  return GetU16(a + kNode) < GetU16(b + kNode);
}

void ClearLetterGroup(NameState& names) {
  std::fill(std::begin(names.letter_set), std::end(names.letter_set), false);
  names.group_count = 0;
}

uint32_t NextLetterCount(Run& run, int letter) {
  for (int next = letter + 1; next < 256; ++next) {
    if (run.chain.counts[next] != 0) return run.chain.counts[next];
  }
  return 0;
}

void SortNames(Run& run, int32_t lo, int32_t hi) {
  uint8_t** pointers = run.names.pointers;
  while (true) {
    int32_t i = lo, j = hi;
    // Records never move, so the pivot's key holds for the whole call.
    const uint8_t* pivot = pointers[(lo + hi) / 2];
    do {
      while (NameKeyLess(pointers[i], pivot)) ++i;
      while (NameKeyLess(pivot, pointers[j])) --j;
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
  uint8_t** pointers = run.names.pointers;
  for (int32_t k = 1; k <= n; ++k) {
    uint8_t entry[kEntrySize];
    std::memcpy(entry, pointers[k], kEntrySize);
    entry[kNodelist] = static_cast<uint8_t>(256 - entry[kNodelist]);
    EmitEntry(run, entry);
  }
}

namespace {

[[noreturn]] void GroupTooLarge(Run& run) {
  NameState& names = run.names;
  const int64_t excess = (names.group_count - names.budget) * Build::kNameRecordCost;
  ReportMemoryShortfall(run, static_cast<int32_t>(excess));
  IndexState& index = run.index;
  const std::string name = index.index_dir + kNewIndexName;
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
  for (int64_t k = 1; k <= names.group_count; ++k) {
    while (!names.letter_set[CurrentLetter(chain)]) AdvanceChain(chain);
    ReadWork(run, chain.walk_ordinal, 1, names.pointers[k]);
    AdvanceChain(chain);
  }
}

// kelpieos2 reads each run of consecutive members with one request into
// records that lie back to back.
void LoadGroupByRuns(Run& run) {
  NameState& names = run.names;
  LetterChain& chain = run.chain;
  const int32_t group = static_cast<int32_t>(names.group_count);
  for (int32_t k = 1; k <= group; ++k) names.pointers[k] = names.record_area + (k - 1) * kSize;
  RewindChain(chain);
  if (group == run.compile.node_total) {
    ReadWork(run, 0, group, names.pointers[1]);
    return;
  }
  int32_t dest = 1;
  int32_t pending = 0;  // members just before the walk, not read yet
  while (dest + pending != group + 1) {
    if (names.letter_set[CurrentLetter(chain)]) {
      ++pending;
    } else if (pending > 0) {
      ReadWork(run, chain.walk_ordinal - pending, pending, names.pointers[dest]);
      dest += pending;
      pending = 0;
    }
    AdvanceChain(chain);
  }
  if (pending > 0) ReadWork(run, chain.walk_ordinal - pending, pending, names.pointers[dest]);
}

}  // namespace

void ProcessLetterGroup(Run& run) {
  NameState& names = run.names;
  if (names.group_count > names.budget) GroupTooLarge(run);
  if (Build::kOs2) {
    LoadGroupByRuns(run);
  } else {
    LoadGroupByRecord(run);
  }
  const int32_t group = static_cast<int32_t>(names.group_count);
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
  names.budget = static_cast<int32_t>(budget);

  // The pointers stand where the NetTable stood; here they are real
  // addresses, held beside it.
  names.pointer_room.assign(static_cast<size_t>(names.budget) + 1, nullptr);
  names.pointers = names.pointer_room.data();
  if (Build::kOs2) {
    if (names.budget > 0) {
      names.record_area = Reserve(run, static_cast<uint32_t>(names.budget) * kSize);
    }
  } else {
    for (int32_t k = 1; k <= names.budget; ++k) names.pointers[k] = Reserve(run, kSize);
  }

  for (int letter = 0; letter < 256; ++letter) {
    const uint32_t count = run.chain.counts[letter];
    if (count == 0) continue;
    SayChar(run, static_cast<char>(letter));
    names.letter_set[letter] = true;
    names.group_count += count;
    const uint32_t next = NextLetterCount(run, letter);
    if (names.group_count + next > names.budget || names.group_count == names.budget) {
      ProcessLetterGroup(run);
    }
    SayChar(run, kBackspace);
  }
  if (names.group_count > 0) ProcessLetterGroup(run);
}

}  // namespace kelpie
