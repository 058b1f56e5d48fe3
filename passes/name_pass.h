// The sysop-name pass: the name section in sysop-name order. The letters
// are taken in byte order into groups that fit the name budget; each group
// is read from the work file, sorted by NameKey and emitted.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "builds/build.h"
#include "format/name_key.h"
#include "format/work_record.h"
#include "index/index.h"
#include "run/context.h"
#include "store/letter_chain.h"
#include "store/work_file.h"

namespace kelpie {

static_assert((work_record::kRecordSize + Build::kAllocationRounding - 1) /
                      Build::kAllocationRounding * Build::kAllocationRounding ==
                  static_cast<uint32_t>(Build::kNameRecordCost),
              "a record costs its size rounded to the pool's rounding");

// A NamePointers entry. kelpieos2 keeps beside each record the first eight
// bytes of its name, read as a big-endian number, which settles most
// comparisons without touching the record; kelpie keeps the plain pointer,
// so that its name pass stays within the small memory it was made for.
struct PrefixedNameRef {
  uint64_t head = 0;
  uint8_t* record = nullptr;
};
struct PlainNameRef {
  uint8_t* record = nullptr;
};
using NameRef = std::conditional_t<Build::kNameRecordsInOneArea, PrefixedNameRef, PlainNameRef>;

struct NameState {
  int32_t NameBudget = 0;             // records held in memory at once
  NameRef* NamePointers = nullptr;    // 1-based
  std::vector<NameRef> pointer_room;  // holds them
  uint8_t* RecordArea = nullptr;      // kelpieos2: NameBudget records back to back
  int32_t separate_records = 0;       // kelpie: records allocated one by one
  // kelpie's fast sort orders group places here, and its group is read
  // through here: kNameSortScratch entries of 2 bytes (32 KiB), outside the
  // pool, so that it never changes what the budget counts.
  std::vector<uint16_t> sort_scratch;
  bool LetterSet[256] = {};
  int64_t GroupCount = 0;
};

// What the name pass reads and writes: the letter chain and the work file
// of the compile's NodeTotal nodes, and the new index it emits into.
struct NameInputs {
  LetterChain& chain;
  WorkStore& work;
  IndexState& index;
  int32_t NodeTotal;
};

void NamePass(RunContext& run, NameState& names, const NameInputs& in);
// kelpieos2, before the node pass: where the name pass will hold every
// record in one group (NodeTotal within kNameBudgetCap, and the pool has
// room for them beside the WorkBuffer) and holding them now raises no peak
// (the name pass's pointers take at least the WorkBuffer's room), reserves
// RecordArea for them all and reads the work file into it in one request,
// so that the node pass and the name pass read it no more. Returns whether
// it did; otherwise nothing is changed.
bool KeepWorkRecords(RunContext& run, NameState& names, WorkStore& work, int32_t node_total);
void ClearLetterGroup(NameState& names);
// The count of the smallest letter above letter whose count is not 0.
uint32_t NextLetterCount(const LetterChain& chain, int letter);
void ProcessLetterGroup(RunContext& run, NameState& names, const NameInputs& in);
void SortNames(NameState& names, int32_t lo, int32_t hi);

// The places kelpie's fast sort may order at once; a larger group takes
// SortNames.
constexpr int32_t kNameSortScratch = 16384;
static_assert(kNameSortScratch <= 65536, "a group place fits 2 bytes");
static_assert(Build::kNameRecordsInOneArea || Build::kNameBudgetCap <= kNameSortScratch,
              "every kelpie group fits the fast sort's scratch");

// Sorts NamePointers[1..n], just loaded, into the order SortNames(names, 1, n)
// gives them. The records are first sorted by a fast sort on NameKey and
// checked for two neighbours with equal keys: where there are none the order
// is the one and only sorted order, which SortNames gives too. Where there
// is one, the pointers are put back as they were loaded (kelpieos2: the
// records of RecordArea in turn; kelpie: untouched) and SortNames sorts
// them. Returns whether the fast sort's order stood.
bool SortLetterGroup(NameState& names, int32_t n);
// What each pointer carries besides its record (kelpieos2: the name's first
// eight bytes), set from the record before a sort.
void SetNamePrefixes(NameState& names, int32_t n);
void EmitNameEntries(RunContext& run, NameState& names, IndexState& index, int32_t n);

}  // namespace kelpie
