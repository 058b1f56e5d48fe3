#include <memory>

#include "driver/command_line.h"
#include "driver/outcome_log.h"
#include "driver/run.h"
#include "format/index_layout.h"
#include "index/location.h"
#include "index/writer.h"
#include "nodelist/discovery.h"
#include "passes/node_pass.h"
#include "platform/names.h"
#include "platform/settings.h"
#include "run/console.h"
#include "run/end.h"

namespace kelpie {

Run::~Run() {
  for (int32_t k = 1; k <= names.separate_records; ++k) {
    os.Release(names.NamePointers[k].record, work_record::kRecordSize);
  }
}

void WriteBanner(Run& run) {
  Say(run, Build::kTitle);
  SayLine(run, " - nodelist index compiler, by the Kelpie Index developers");
  SayLine(run, "Free for every sysop to use and share. No warranty of any kind.");
  SayLine(run, "");
}

void EchoExcludedZones(Run& run) {
  const CommandLine& command = run.command;
  // Without exclusions nothing is written, not even the two line breaks.
  if (command.ExcludedCount == 0) return;
  Say(run, "Excluding zones:");
  for (int i = 0; i < command.ExcludedCount; ++i) {
    SayChar(run, ' ');
    SayNumber(run, command.ExcludedZones[i]);
  }
  Say(run, kLineBreak);
  Say(run, kLineBreak);
}

void CleanUpTable(Run& run) {
  for (int k = 1; k <= run.index.NodelistCount; ++k) {
    uint8_t* entry = TableEntry(run.index, k);
    if (DecodeTableEntry(entry).short_path()) {
      ClearTableEntry(entry);
    } else {
      FindNewestNodelist(run, run.index, k);
    }
  }
}

bool ReserveWorkingMemory(Run& run) {
  // Tested before the first Reserve, so a false return leaves none of the four blocks taken.
  if (MemoryShort(run, Build::kWorkingMemory)) return false;
  WorkingMemory& memory = run.memory;
  memory.net_table = Reserve(run, Build::kNetTableBytes);
  memory.text_buffer = Reserve(run, kTextBufferBytes);
  memory.first_chain_block = Reserve(run, kChainBlockBytes);
  memory.work_buffer = Reserve(run, Build::kWorkBufferBytes);
  run.compile.NetTable = memory.net_table;
  // One block serves as the nodelist reader's buffer and as the index's OutputBuffer. This works
  // because CompileAll has finished reading before index output begins; overlapping the two phases
  // would corrupt both.
  run.compile.reader.buffer = memory.text_buffer;
  run.index.OutputBuffer = memory.text_buffer;
  run.work.WorkBuffer = memory.work_buffer;
  return true;
}

void CompileAll(Run& run) {
  run.compile.nodelists_read.clear();
  for (int k = 1; k <= run.index.NodelistCount; ++k) {
    const TableEntryFields entry = DecodeTableEntry(TableEntry(run.index, k));
    if (entry.cleared()) continue;
    run.compile.NodelistNumber = static_cast<uint8_t>(k);
    run.compile.NodelistName = entry.file();
    CompileNodelist(run, run.compile, run.index, run.work, run.chain);
  }
}

namespace {

// Why a compile found nothing to index, naming what it read; the
// transcript's "No nodes found!" or "No nets found!" says only that.
void WarnNothingFound(Run& run) {
  const std::vector<std::string>& read = run.compile.nodelists_read;
  std::string names;
  for (const std::string& name : read) {
    names += (names.empty() ? "" : ", ") + names::PrintableName(name);
  }
  std::string warning;
  if (run.compile.NodeTotal > 0) {
    warning = "no nets found in " + names + ": no Zone, Region or Host line was compiled, so the " +
              std::to_string(run.compile.NodeTotal) +
              (run.compile.NodeTotal == 1 ? " node found has" : " nodes found have") + " no net";
  } else if (!read.empty()) {
    warning = "no nodes found in " + names;
  } else {
    bool configured = false;
    for (int k = 1; k <= run.index.NodelistCount; ++k) {
      configured |= !EntryCleared(TableEntry(run.index, k));
    }
    warning = configured ? "no nodes found: none of the configured nodelists could be read"
                         : "no nodes found: the table of " + std::string(kIndexName) +
                               " names no nodelist";
  }
  WriteWarning(run, warning + "; the old index is kept");
}

void WriteTotals(Run& run) {
  Say(run, kLineBreak);
  SayNumber(run, run.compile.NodeTotal, 5);
  SayLine(run, " nodes processed");
  SayNumber(run, run.compile.NetCount, 5);
  SayLine(run, " nets processed");
}

// An index dated later than the clock (set back since, or a copy with a
// wrong date) cannot be compared with any date: JudgeNodelist counts every
// nodelist changed, and the compile dates the new index by the clock.
// The new index is dated run_start less kWriteStampLag, and a nodelist
// whose change time is later counts as changed next time. A list changed in
// the moments just before the run (kelpiediff's new list, one line before
// kelpie) would then be compiled twice and, meanwhile, refused by
// kelpieview: the run waits until its clock is clear of that change and
// starts it again. The same for a write time: a list dated by its writer
// at the moment it finished (kelpiediff's new list takes the start of the
// next two-second slot) carries a change time from before that date. No nodelist has been read yet,
// so what it reads is still all later than the index's date.
static void SettleRunStart(Run& run) {
  IndexState& index = run.index;
  const int64_t lag = kWriteStampLag;
  auto near_start = [&](int64_t stamp) {
    return stamp > index.run_start - lag && stamp <= index.run_start + lag;
  };
  if (!near_start(index.latest_change) && !near_start(index.latest_write)) return;
  run.os.Sleep(static_cast<int>(3 * lag / 1000000));
  index.run_start = run.os.Now();
}

static void WarnIndexAheadOfClock(Run& run) {
  if (run.index.index_time <= run.index.run_start) return;
  WriteWarning(run, names::PrintableName(run.index.IndexDir + kIndexName) + " is dated " +
                        FormatUtc(run.index.index_time) + ", ahead of this machine's clock (" +
                        FormatUtc(run.index.run_start) +
                        "): no nodelist's date can be compared with it, so every nodelist "
                        "counts as changed and the new index is dated by the clock");
}

// The new index, from the nodes compiled: written beside the old, its node
// and name passes made, then put in the old one's place.
static void BuildNewIndex(Run& run) {
  CreateNewIndex(run, run.index);
  // Whoever changed the table while this run compiled held the lock that
  // the run now holds on NLINDEX.BAR, and is done: the new index would undo
  // the change, so the run yields. The OutputBuffer is free until the node
  // pass.
  if (!IndexFrontUnchanged(run, run.index, run.index.OutputBuffer)) {
    AbortRunReporting(run, kErrSharingViolation,
                      "the nodelist table of " + run.index.IndexDir + kIndexName +
                          " changed while compiling; the index is left as it was changed "
                          "(run again to compile it)");
  }
  Say(run, "Sorting by node number...");
  SortNets(run.compile, 1, run.compile.NetCount);
  KeepWorkRecords(run, run.names, run.work, run.compile.NodeTotal);
  run.work.WorkPosition = -1;
  NodePass(run, run.compile, run.work, run.index);
  Say(run, kLineBreak);

  Say(run, "Sorting by sysop name... ");
  // The WorkBuffer's memory counts in the name pass's budget.
  ReleaseReserved(run, run.memory.work_buffer);
  run.memory.work_buffer = nullptr;
  run.work.WorkBuffer = nullptr;
  NamePass(run, run.names, {run.chain, run.work, run.index, run.compile.NodeTotal});
  if (run.index.OutputCount > 0) FlushOutput(run, run.index);
  Say(run, kLineBreak);
  ReplaceIndex(run, run.index);
}

void RunSequence(Run& run, const std::vector<std::string>& words) {
  ParseCommandLine(run.command, words);
  WriteBanner(run);
  // Existing files are opened for reading and writing, denying no other
  // process anything, from here on.
  run.index.OpenMode = kOpenModeReadWriteDenyNone;
  EchoExcludedZones(run);

  if (!FindIndex(run, run.index, true)) {
    run.shortfalls.index_missing = true;
    Say(run, kIndexName);
    Say(run, " not found; please set up nodelists in CONFIG.");
    SayChar(run, kBel);
    Say(run, kLineBreak);
    return;
  }
  ReadIndex(run, run.index);
  // Before any nodelist is looked at or read: the new index is dated so.
  run.index.run_start = run.os.Now();
  WarnIndexAheadOfClock(run);
  CleanUpTable(run);
  if (!run.command.ForceRebuild) {
    SayLine(run, "Nodelist index is up to date. Use -F to force recompilation.");
    return;
  }

  SettleRunStart(run);
  if (!ReserveWorkingMemory(run)) throw RunEnd{1};
  run.compile.NodeTotal = 0;
  run.compile.NetCount = 0;
  run.work.WorkCount = 0;
  StartLetterChain(run.chain, run.memory.first_chain_block);
  CreateWorkFile(run, run.work);

  CompileAll(run);
  if (run.compile.NodeTotal == 0 || run.compile.NetCount == 0) {
    run.shortfalls.nothing_found = true;
    Say(run, run.compile.NodeTotal == 0 ? "No nodes found!" : "No nets found!");
    SayChar(run, kBel);
    Say(run, kLineBreak);
    WarnNothingFound(run);
    DiscardWorkFile(run);
    return;
  }

  BuildNewIndex(run);

  WriteTotals(run);
  DiscardWorkFile(run);
}

}  // namespace

namespace {

bool SettingIsOne(Platform& platform, const char* name) {
  // Only the exact text "1" counts; an unset variable, "01" or "yes" leaves the setting off.
  std::string value;
  return platform.GetEnv(name, &value) && value == "1";
}

}  // namespace

int StrictExitCode(const RunShortfalls& shortfalls) {
  // The order of the tests is the precedence: a run with both an unavailable nodelist and nothing
  // found gives 41, not 42.
  if (shortfalls.index_missing) return kExitStrictNoIndex;
  if (shortfalls.nodelist_unavailable) return kExitStrictNodelistUnavailable;
  if (shortfalls.nothing_found) return kExitStrictNothingFound;
  return 0;
}

int RunCompiler(Platform& platform, const std::vector<std::string>& words) {
  auto run = std::make_unique<Run>(platform);
  run->console.plain = SettingIsOne(platform, "KELPIE_PLAIN");
  const bool strict = StrictExitCodesAsked(platform);
  int exit_code = 0;
  bool stopped = false;
  try {
    RunSequence(*run, words);
    // Kept inside the try so that a RunEnd raised for a failed console write is handled like one
    // from the sequence itself.
    StopOnError(*run, EndConsoleLine(*run), "writing", "CON");
    exit_code = strict ? StrictExitCode(run->shortfalls) : 0;
  } catch (const RunEnd& end) {
    // The code carried by RunEnd stands even in a strict run: too little memory gives 1, whatever
    // shortfalls were recorded.
    exit_code = end.exit_code;
    stopped = true;
  }
  LogRunOutcome(*run, exit_code, stopped);
  return exit_code;
}

}  // namespace kelpie
