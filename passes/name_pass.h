// The sysop-name pass: the name section in sysop-name order. The letters
// are taken in byte order into groups that fit the name budget; each group
// is read from the work file, sorted by NameKey and emitted.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "builds/build.h"
#include "format/name_key.h"
#include "format/node_record.h"
#include "index/index.h"
#include "run/context.h"
#include "store/letter_chain.h"
#include "store/work_file.h"

namespace kelpie {

static_assert(Build::kOs2 || (node_record::kRecordSize + 7) / 8 * 8 == Build::kNameRecordCost,
              "a kelpie record costs its size rounded to the pool's 8 bytes");
static_assert(!Build::kOs2 || node_record::kRecordSize == Build::kNameRecordCost,
              "a kelpieos2 record costs its size");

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
using NameRef = std::conditional_t<Build::kOs2, PrefixedNameRef, PlainNameRef>;

struct NameState {
  int32_t NameBudget = 0;  // records held in memory at once
  NameRef* NamePointers = nullptr;  // 1-based
  std::vector<NameRef> pointer_room;  // holds them
  uint8_t* RecordArea = nullptr;  // kelpieos2: NameBudget records back to back
  int32_t separate_records = 0;  // kelpie: records allocated one by one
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
void ClearLetterGroup(NameState& names);
// The count of the smallest letter above letter whose count is not 0.
uint32_t NextLetterCount(const LetterChain& chain, int letter);
void ProcessLetterGroup(RunContext& run, NameState& names, const NameInputs& in);
void SortNames(NameState& names, int32_t lo, int32_t hi);
void EmitNameEntries(RunContext& run, NameState& names, IndexState& index, int32_t n);


}  // namespace kelpie
