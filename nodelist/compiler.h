// Compiling a nodelist file: every line split, zone, net and node fixed from
// the keywords and the header lines before it, and every indexed node given
// the next ordinal, its letter in the chain and its record in the work file;
// the nets go to the NetTable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builds/build.h"
#include "index/index.h"
#include "nodelist/line_reader.h"
#include "nodelist/line_walk.h"
#include "nodelist/split_line.h"
#include "platform/platform.h"
#include "run/context.h"
#include "store/letter_chain.h"
#include "store/work_file.h"

namespace kelpie {

// NetEntry, 10 bytes in the NetTable: zone, net, count (16-bit each) and the
// ordinal of the net's first node (signed 32-bit).
namespace net_entry {
constexpr int kNetEntrySize = 10;
constexpr int kZone = 0;
constexpr int kNet = 2;
constexpr int kCount = 4;
constexpr int kFirst = 6;
}  // namespace net_entry

static_assert(Build::kNetRoom * net_entry::kNetEntrySize == Build::kNetTableBytes,
              "the NetTable fills block 1");

// The largest offset in a nodelist that an index entry can hold.
constexpr int32_t kMaxNodelistOffset = 2147483647;
// The exit code of a run that meets a nodelist reaching past that offset;
// no other end of the program, and no DOS error it reports, uses it.
constexpr int kExitNodelistTooLarge = 12;

// The lines of one nodelist whose number field is not a plain number that
// a warning names one by one; the others are counted in one more line.
constexpr int32_t kShownNumberFaults = 10;

struct CompileState {
  uint8_t NodelistNumber = 0;
  std::string NodelistName;
  // The zone of the last ZONE line at the build's width, which its
  // HighestZone and the zones left out are compared with.
  Build::Number current_zone = 0;
  int32_t NetNodeCount = 0;
  int32_t NodeTotal = 0;  // the next node ordinal
  int32_t NetCount = 0;
  int32_t next_line_offset = 0;
  int32_t rest_offset = 0;
  bool skipping_zone = false;
  // The line being compiled, counted from 1 in its nodelist, and the
  // indexed lines of the nodelist whose number field has a fault.
  int32_t line_number = 0;
  int32_t number_faults = 0;
  // The warnings of the first kShownNumberFaults of them, written once the
  // nodelist's transcript line is ended.
  std::vector<std::string> number_fault_warnings;
  // The nodelists this run has read, as the no-nodes warning names them.
  std::vector<std::string> nodelists_read;
  uint8_t* NetTable = nullptr;  // block 1 of the working memory
  FileHandle nodelist_file = kNoFile;
  TextReader reader;
  uint8_t CurrentLine[kLineMax + 1] = {};  // a line read across buffers, length-prefixed
  // The walk of the lines, carried from one nodelist into the next: it
  // gives each line its split and the address the index holds.
  LineWalk walk;
};

uint8_t* NetEntryAt(CompileState& compile, int32_t number);  // 1-based

// Compiles the nodelist NodelistName (entry NodelistNumber of the table)
// into NetTable entries, letters and work records. False when it cannot be
// opened (the run is told, and goes on with the next).
bool CompileNodelist(RunContext& run, CompileState& compile, IndexState& index, WorkStore& work,
                     LetterChain& chain);
// Ends the current net and begins a new one with the current zone and net.
void StartNet(RunContext& run, CompileState& compile);
// Stores the current net's node count; too many nodes in it end the run.
void CloseNet(RunContext& run, CompileState& compile);

}  // namespace kelpie
