// The ordering passes: the node section in zone, net and node order, and
// the name section in sysop-name order, both emitted into the OutputBuffer.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "builds/build.h"

namespace kelpie {

struct Run;

// ---- Node-number pass

// Sorts NetTable positions l..r (1-based) by zone, then net.
void SortNets(Run& run, int32_t l, int32_t r);
// Loads whole nets in sorted order, sorts each by node number, emits them.
void NodePass(Run& run);
// Sorts WorkBuffer positions l..r (0-based) by node number.
void SortNodes(Run& run, int32_t l, int32_t r);
void EmitNodeEntries(Run& run, int32_t count);

// ---- Sysop-name pass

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

void NamePass(Run& run);
void ClearLetterGroup(NameState& names);
// The count of the smallest letter above letter whose count is not 0.
uint32_t NextLetterCount(Run& run, int letter);
void ProcessLetterGroup(Run& run);
void SortNames(Run& run, int32_t lo, int32_t hi);
void EmitNameEntries(Run& run, int32_t n);

// NameKey: name (bytes, shorter first on a tie), then zone, net, node.
bool NameKeyLess(const uint8_t* a, const uint8_t* b);

}  // namespace kelpie
