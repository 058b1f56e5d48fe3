// The state of one run: the run context and every subsystem's plain struct,
// owned here, so a test can set up one step and drive it alone.
#pragma once

#include <string>
#include <vector>

#include "index/index.h"
#include "nodelist/compiler.h"
#include "passes/name_pass.h"
#include "platform/platform.h"
#include "run/context.h"
#include "store/letter_chain.h"
#include "store/work_file.h"

namespace kelpie {

struct Run : RunContext {
  explicit Run(Platform& platform) : RunContext(platform) {}
  // Gives back the name pass's separate records (kelpie), which are not
  // reservations of the run.
  ~Run();

  IndexState index;
  CompileState compile;
  WorkStore work;
  LetterChain chain;
  NameState names;
};

// How the host layer behaves for this build's program: its name in error
// reports, the directory view, the pool's rounding and default size.
inline Flavor BuildFlavor() {
  Flavor flavor;
  flavor.program_name = Build::kProgramName;
  flavor.dos_names = Build::kDosNames;
  flavor.allocation_rounding = Build::kAllocationRounding;
  flavor.default_pool = Build::kDefaultPool;
  return flavor;
}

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
