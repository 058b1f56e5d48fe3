// The index file NLINDEX.SL2 as a run holds it: where it was found, its
// header and its nodelist table, read at the start of a run (the layout is
// format/index_layout.h).
#pragma once

#include <cstdint>
#include <string>

#include "format/index_layout.h"
#include "platform/platform.h"
#include "run/context.h"

namespace kelpie {

struct IndexState {
  std::string IndexDir;  // a prefix put before the file names
  uint8_t header[index_layout::kHeaderSize] = {};
  int32_t NodelistCount = 0;
  uint8_t* NodelistTable = nullptr;  // NodelistCount table entries
  // The mode existing files are opened in: read and write, deny none.
  int OpenMode = kOpenModeReadWriteDenyNone;
  // Paths built from RIVUV are cut to this many characters.
  int RivuvPathMax = Build::kRivuvPathMax;
  // A hash of the header and table as ReadIndex found them on the disk,
  // before the run changed anything of them in memory.
  uint64_t front_hash = 0;
  // NLINDEX.SL2's last write as ReadIndex found it: the moment its compile
  // began reading nodelists. A nodelist changed later counts as changed
  // (JudgeNodelist, index/freshness.h).
  int64_t index_time = 0;
  // The clock when this run began looking at its nodelists, before it read
  // any of them, and the latest change time and latest write time, up to
  // just after that moment, of the copies it found.
  int64_t run_start = 0;
  int64_t latest_change = 0;
  int64_t latest_write = 0;
  FileHandle new_index = kNoFile;  // NLINDEX.BAR while it is written
  uint8_t* OutputBuffer =
      nullptr;  // block 2 of the working memory: IndexEntries awaiting FlushOutput
  int32_t OutputCount = 0;
};

// Entry k (1-based) of the table in memory.
uint8_t* TableEntry(IndexState& index, int k);

// Reads the IndexHeader and the nodelist table of IndexDir's NLINDEX.SL2,
// and its last write into index_time; a header that gives no sensible
// table is an error stop (13).
void ReadIndex(RunContext& run, IndexState& index);

// True when NLINDEX.SL2's header and table on the disk are still what
// ReadIndex read. The run asks once it holds the lock on NLINDEX.BAR: a
// program that set up the table meanwhile (under that same lock) must not
// have its change undone by the new index. scratch takes the header and
// table (at most 12 + 255 * 47 bytes).
bool IndexFrontUnchanged(RunContext& run, IndexState& index, uint8_t* scratch);

}  // namespace kelpie
