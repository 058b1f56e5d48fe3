// Writing the new index: NLINDEX.BAR beside the old one, with the header,
// the table, the IndexFlag and both sections, which then takes the old
// one's place in one rename.
#pragma once

#include <cstdint>

#include "format/index_layout.h"
#include "index/index.h"
#include "run/context.h"

namespace kelpie {

// The OutputBuffer holds as many IndexEntries as fill block 2.
constexpr int32_t kOutputCapacity = kTextBufferBytes / index_layout::kIndexEntrySize;
static_assert(kOutputCapacity * index_layout::kIndexEntrySize == kTextBufferBytes,
              "the OutputBuffer fills block 2");

// Creates NLINDEX.BAR, locked, with the header, the table and the IndexFlag.
// Another run holding it: the work file is discarded, then error stop 32.
void CreateNewIndex(RunContext& run, IndexState& index);
// Puts one 12-byte entry into the OutputBuffer, writing it out when full.
void EmitEntry(RunContext& run, IndexState& index, const uint8_t* entry);
// Writes the OutputBuffer; a failed write ends the run with exit code 3.
void FlushOutput(RunContext& run, IndexState& index);
// How far the host's stamp of a file's write may lag its time of day (a
// kernel stamps writes from a clock kept at its tick, up to 10 ms apart):
// 20 ms, in nanoseconds.
constexpr int64_t kWriteStampLag = 20000000;

// Commits NLINDEX.BAR, dates it with the moment the run began reading
// nodelists less kWriteStampLag (never later, whatever the nodelists'
// dates), renames it over NLINDEX.SL2 and then closes it, so its lock
// holds until the new index is in place.
void ReplaceIndex(RunContext& run, IndexState& index);

}  // namespace kelpie
