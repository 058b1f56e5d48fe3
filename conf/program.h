// kelpieconf: sets up the nodelist table of NLINDEX.SL2 (init, add, remove,
// list) and tells where kelpie finds the index (where).
#pragma once

#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "platform/options.h"
#include "platform/platform.h"

namespace kelpie::conf {

// Exit codes; a failed file operation exits with its DOS error number.
enum ExitCode : int {
  kExitOk = 0,
  kExitRefused = 1,                    // a path or entry number the table cannot take
  kExitNoIndex = 9,                    // no NLINDEX.SL2 found from here
  kExitIndexExists = 10,               // init: there is one already
  kExitDamaged = kErrInvalidData,      // a header that gives no sensible table
  kExitLocked = kErrSharingViolation,  // a compile is writing the index
  kExitUsage = kExitBadCommandLine,    // a bad command line
};

constexpr ExitCodeRow kConfExitCodes[] = {
    {"done", kExitOk, "done"},
    {"refused", kExitRefused, "refused (a bad path, a full table, no such entry)"},
    {"no-index", kExitNoIndex, "no index found"},
    {"index-exists", kExitIndexExists, "init: an index is there already"},
    {"damaged", kExitDamaged, "a damaged index"},
    {"locked", kExitLocked, "a compile is writing the index"},
    {"usage", kExitUsage, "a bad command line"},
};

extern const char kUsage[];

// --help, -h or --version among the arguments (before a "--"): the text to
// print, else "".
std::string InfoText(const std::vector<std::string>& args, const char* version);
// --long-names among the arguments (before a "--").
bool WantsLongNames(const std::vector<std::string>& args);

// How kelpieconf sees the directories: as the build that reads the names
// it writes, 8.3 or long.
HostProfile ConfProfile(bool long_names);

int RunKelpieConf(Platform& platform, const std::vector<std::string>& args);

}  // namespace kelpie::conf
