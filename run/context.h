// What every step of a run needs, whatever subsystem it belongs to: the
// host, the command line's settings, the working memory, the files the run
// holds open and, through end.h, the ways a run ends. The subsystems build on
// this and on the headers of what they really use; the composition of all
// their states (Run) is the driver's.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "builds/build.h"
#include "platform/platform.h"
#include "run/console.h"

namespace kelpie {

constexpr int kMaxExcludedZones = 10;

// What the command line asks of the run.
struct CommandLine {
  bool ForceRebuild = false;
  Build::ExcludedZone ExcludedZones[kMaxExcludedZones] = {};
  int ExcludedCount = 0;
};

// The sizes of blocks 2 and 3, the same in both builds; blocks 1 and 4 are
// the build's NetTable and WorkBuffer. What each block holds, while
// compiling and in each pass, is drawn in docs/design.md ("The working
// memory").
constexpr int32_t kTextBufferBytes = 65520;
constexpr int32_t kChainBlockBytes = 65520;
static_assert(Build::kNetTableBytes + kTextBufferBytes + kChainBlockBytes +
                      Build::kWorkBufferBytes ==
                  Build::kWorkingMemory,
              "the memory test is the sum of the four blocks");

// The four blocks of working memory, reserved once before compiling
// (docs/design.md, "The working memory").
struct WorkingMemory {
  uint8_t* net_table = nullptr;          // block 1: the NetTable
  uint8_t* text_buffer = nullptr;        // block 2: the nodelist read buffer, then the OutputBuffer
  uint8_t* first_chain_block = nullptr;  // block 3: the letter chain's first block
  uint8_t* work_buffer = nullptr;        // block 4: the WorkBuffer, released before the name pass
};

// What the run does with an open file when it ends before its time
// (AbortRun): an input is closed, a new file is closed and deleted, and the
// work file is closed and deleted last, after the end's message.
enum class FileRole : uint8_t { kInput, kNewFile, kWorkFile };

struct HeldFile {
  FileHandle* handle = nullptr;  // the owner's handle; kNoFile once closed
  std::string name;              // the DOS name the file was opened with
  FileRole role = FileRole::kInput;
};

// What a run that ends with 0 may still have left undone; a strict run
// (KELPIE_STRICT=1) ends with an exit code of its own for each.
struct RunShortfalls {
  bool index_missing = false;         // no NLINDEX.SL2 was found
  bool nodelist_unavailable = false;  // a configured nodelist has no copy, or none that opens
  bool nothing_found = false;         // the nodelists gave no nodes or no nets
};

struct RunContext {
  explicit RunContext(Platform& platform) : os(platform) {}
  // Gives back whatever memory is still reserved, for runs that are driven
  // inside a test process; the programs simply exit.
  ~RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Platform& os;
  CommandLine command;
  WorkingMemory memory;
  // Every live reservation, with its size.
  std::vector<std::pair<void*, uint32_t>> reservations;
  // The files the run holds open, in the order they were opened.
  std::vector<HeldFile> held_files;
  ConsoleState console;
  RunShortfalls shortfalls;
  // For the run log: the names of the inputs the run has held, in order
  // (the nodelists it read), and the words of its end when it ended before
  // its time (the error stop's report, or the message of AbortRun and
  // AbortRunReporting).
  std::vector<std::string> inputs_held;
  std::string end_report;
  // The error stop's line on standard error, as written: it stays the last
  // line there, so a later warning (a log that cannot be written) is
  // followed by it once more.
  std::string stop_line;
};

// Takes size bytes from the memory pool; an allocation the pool cannot
// satisfy is an error stop (203).
uint8_t* Reserve(RunContext& run, uint32_t size);
// Gives a reservation back to the pool.
void ReleaseReserved(RunContext& run, void* block);

// The run holds *handle, just opened under name, until CloseHeldFile.
void HoldFile(RunContext& run, FileHandle* handle, const std::string& name, FileRole role);
// Closes a held file (a failed close is an error stop) and forgets it; a
// handle that is not open is passed over.
void CloseHeldFile(RunContext& run, FileHandle* handle);

}  // namespace kelpie
