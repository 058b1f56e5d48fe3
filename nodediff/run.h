// kelpiediff, the whole program on a Platform: --verify, or a list brought up
// to date from its diffs. Whatever the failure, nothing is left
// half-written: the new list exists under its name complete and verified,
// or not at all.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/status.h"

namespace kelpie::nodediff {

// Records the list named list in the history database: ok with *said the
// line to print ("" for none), or a failure saying what failed. With
// only_newer, only a list later than every list the history holds is
// recorded.
using HistoryRecorder =
    std::function<Status(Platform& os, const std::string& database, const std::string& list,
                         bool only_newer, std::string* said)>;

// The whole program: args without the program name. Returns the exit code.
// Without a recorder, --history is refused.
int RunKelpieDiff(Platform& os, const std::vector<std::string>& args,
                  const HistoryRecorder& recorder = {});

}  // namespace kelpie::nodediff
