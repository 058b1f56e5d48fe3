// The state of one run: the run context and every subsystem's plain struct,
// owned here, so a test can set up one step and drive it alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"
#include "nodelist/compiler.h"
#include "passes/name_pass.h"
#include "platform/platform.h"
#include "run/build_profile.h"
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

// How the host layer behaves for this build's program.
constexpr HostProfile BuildProfile() { return ProfileOf(TraitsOf<Build>()); }

// The exit codes of a strict run (KELPIE_STRICT=1) that would end with 0
// without an index compiled from every configured nodelist. No other end
// of the program, and no DOS error it reports, uses them.
constexpr int kExitStrictNoIndex = 40;
constexpr int kExitStrictNodelistUnavailable = 41;
constexpr int kExitStrictNothingFound = 42;

// A strict run's exit code for what the run left undone, the first of
// these that applies: no index found, a configured nodelist missing or
// unreadable, no nodes or no nets found; 0 when none does.
int StrictExitCode(const RunShortfalls& shortfalls);

// The whole program: from the banner to the exit code. KELPIE_PLAIN=1 lays
// the transcript out as a terminal shows it; with KELPIE_STRICT=1 a run that
// leaves the index short of a configured nodelist ends with StrictExitCode.
int RunCompiler(Platform& platform, const std::vector<std::string>& words);

// The steps of the run sequence, for tests that drive part of a run.
void WriteBanner(Run& run);
void EchoExcludedZones(Run& run);
void CleanUpTable(Run& run);
// The memory test and the four blocks (docs/design.md, "The working
// memory"); false when memory is short (the message is written).
bool ReserveWorkingMemory(Run& run);
void CompileAll(Run& run);

}  // namespace kelpie
