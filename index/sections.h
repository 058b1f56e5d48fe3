// Telling the two sections of a compiled index apart: the node section (in
// node order, byte 0 the nodelist number) and the name section behind it (in
// sysop-name order, byte 0 negated). The index records no boundary.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "format/index_layout.h"

namespace kelpie {

using EntryBytes = std::array<uint8_t, index_layout::kIndexEntrySize>;

// Whether byte 0 alone tells the sections apart: true when no entry of the
// table (count entries of 47 bytes) above 127 is in use, so that the node
// section holds 1 to 127 and the name section their negations, 129 to 255.
bool SectionsSplitBySign(const uint8_t* table, int32_t count);

// When they split by sign: the number of entries before the first whose
// byte 0 is negative as a signed byte, found by a binary search that asks
// byte0(i) about log2(total) times.
int64_t NodeSectionBySign(int64_t total, const std::function<uint8_t(int64_t)>& byte0);

// When they do not: the walk. Every node of the node section stands in the
// name section too, byte 0 negated, and the name section may hold more (the
// nodes compiled before the first net); no two entries of a compile are
// equal. So the node section is the longest front part, at most half of the
// entries, whose entries all stand, negated, in the part behind it. One pass
// over the entries, then one step back for each entry the front part gives
// up. Returns the node section's length; *found is false when no front part
// fits (the length is then half the entries).
int64_t NodeSectionByWalking(const std::vector<EntryBytes>& entries, bool* found);

}  // namespace kelpie
