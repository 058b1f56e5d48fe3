#include <cstring>
#include <memory>

#include "driver/console.h"
#include "driver/failures.h"
#include "driver/run.h"

namespace kelpie {

Run::~Run() {
  for (auto& [block, size] : allocations) os.Release(block, size);
  for (int32_t k = 1; k <= names.separate_records; ++k) {
    os.Release(names.NamePointers[k].record, node_record::kSize);
  }
}

uint8_t* Reserve(Run& run, uint32_t size) {
  void* block = nullptr;
  Check(run, run.os.Allocate(size, &block), "allocating", std::to_string(size) + " bytes");
  run.allocations.emplace_back(block, size);
  return static_cast<uint8_t*>(block);
}

void ReleaseReserved(Run& run, void* block) {
  for (size_t i = run.allocations.size(); i-- > 0;) {
    if (run.allocations[i].first == block) {
      run.os.Release(block, run.allocations[i].second);
      run.allocations.erase(run.allocations.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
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
    uint8_t* entry = TableEntry(run, k);
    if (entry[index_layout::kPathField] <= 4) {
      std::memset(entry, 0, index_layout::kEntrySize);
    } else {
      FindNewestNodelist(run, k);
    }
  }
}

bool ReserveWorkingMemory(Run& run) {
  if (MemoryShort(run, Build::kWorkingMemory)) return false;
  run.blocks[0] = Reserve(run, Build::kNetTableBytes);
  run.blocks[1] = Reserve(run, Build::kTextBufferBytes);
  run.blocks[2] = Reserve(run, Build::kChainBlockBytes);
  run.blocks[3] = Reserve(run, Build::kWorkBufferBytes);
  run.compile.net_table = run.blocks[0];
  run.compile.reader.buffer = run.blocks[1];
  run.index.output = run.blocks[1];
  run.work.buffer = run.blocks[3];
  return true;
}

void CompileAll(Run& run) {
  for (int k = 1; k <= run.index.NodelistCount; ++k) {
    const uint8_t* entry = TableEntry(run, k);
    if (entry[index_layout::kPathField] == 0) continue;
    run.compile.NodelistNumber = static_cast<uint8_t>(k);
    run.compile.NodelistName = EntryPath(entry) + "." + EntryExtension(entry);
    CompileNodelist(run);
  }
}

namespace {

void WriteTotals(Run& run) {
  Say(run, kLineBreak);
  SayNumber(run, run.compile.node_total, 5);
  SayLine(run, " nodes processed");
  SayNumber(run, run.compile.net_count, 5);
  SayLine(run, " nets processed");
}

void RunSequence(Run& run, const std::vector<std::string>& words) {
  ParseCommandLine(run.command, words);
  WriteBanner(run);
  // Existing files are opened for reading and writing, denying no other
  // process anything, from here on.
  run.index.OpenMode = kOpenModeReadWriteDenyNone;
  EchoExcludedZones(run);

  if (!FindIndex(run)) {
    Say(run, kIndexName);
    Say(run, " not found; please set up nodelists in CONFIG.");
    SayChar(run, kBel);
    Say(run, kLineBreak);
    return;
  }
  ReadIndex(run);
  CleanUpTable(run);
  if (!run.command.ForceRebuild) {
    SayLine(run, "Nodelist index is up to date. Use -F to force recompilation.");
    return;
  }

  if (!ReserveWorkingMemory(run)) throw RunEnd{1};
  run.compile.node_total = 0;
  run.compile.net_count = 0;
  run.work.count = 0;
  StartLetterChain(run, run.blocks[2]);
  CreateWorkFile(run);

  CompileAll(run);
  if (run.compile.node_total == 0 || run.compile.net_count == 0) {
    Say(run, run.compile.node_total == 0 ? "No nodes found!" : "No nets found!");
    SayChar(run, kBel);
    Say(run, kLineBreak);
    DiscardWorkFile(run);
    return;
  }

  CreateNewIndex(run);
  Say(run, "Sorting by node number...");
  SortNets(run, 1, run.compile.net_count);
  run.work.position = -1;
  NodePass(run);
  Say(run, kLineBreak);

  Say(run, "Sorting by sysop name... ");
  // The WorkBuffer's memory counts in the name pass's budget.
  ReleaseReserved(run, run.blocks[3]);
  run.blocks[3] = nullptr;
  run.work.buffer = nullptr;
  NamePass(run);
  if (run.index.output_count > 0) FlushOutput(run);
  Say(run, kLineBreak);
  ReplaceIndex(run);

  WriteTotals(run);
  DiscardWorkFile(run);
}

}  // namespace

int RunProgram(Platform& platform, const std::vector<std::string>& words) {
  auto run = std::make_unique<Run>(platform);
  try {
    RunSequence(*run, words);
  } catch (const RunEnd& end) {
    return end.exit_code;
  }
  return 0;
}

}  // namespace kelpie
