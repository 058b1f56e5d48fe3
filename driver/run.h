// The state of one run: every subsystem's plain struct, owned here, so a
// test can set up one step and drive it alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/command_line.h"
#include "index/index.h"
#include "nodelist/nodelist.h"
#include "passes/passes.h"
#include "platform/flavors.h"
#include "platform/platform.h"
#include "store/store.h"

namespace kelpie {

struct Run {
  explicit Run(Platform& platform) : os(platform) {}
  // Gives back whatever working memory is still held, for runs that are
  // driven inside a test process; the programs simply exit.
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Platform& os;
  CommandLine command;
  IndexState index;
  CompileState compile;
  WorkStore work;
  LetterChain chain;
  NameState names;
  // The four blocks of the working memory.
  uint8_t* blocks[4] = {};
  // Every live allocation of the run, with its size.
  std::vector<std::pair<void*, uint32_t>> allocations;
};

// Takes size bytes from the memory pool; an allocation the pool cannot
// satisfy is an error stop (203).
uint8_t* Reserve(Run& run, uint32_t size);
// Gives an allocation made by Reserve back to the pool.
void ReleaseReserved(Run& run, void* block);

// How the host layer behaves for this build's program (platform/flavors.h).
constexpr Flavor BuildFlavor() { return Build::kOs2 ? KelpieOs2Flavor() : KelpieFlavor(); }
static_assert(std::string_view(BuildFlavor().program_name) == Build::kProgramName,
              "the host layer reports errors under the build's program name");

// The whole program: from the banner to the exit code.
int RunProgram(Platform& platform, const std::vector<std::string>& words);

// The steps of the run sequence, for tests that drive part of a run.
void WriteBanner(Run& run);
void EchoExcludedZones(Run& run);
void CleanUpTable(Run& run);
// The memory test and the four blocks; false when memory is short (the
// message is written).
bool ReserveWorkingMemory(Run& run);
void CompileAll(Run& run);

}  // namespace kelpie
