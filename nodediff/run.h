// kelpiediff, the whole program on a Platform: --verify, or a list brought up
// to date from its diffs. Whatever the failure, nothing is left
// half-written: the new list exists under its name complete and verified,
// or not at all.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kelpie::nodediff {

// The whole program: args without the program name. Returns the exit code.
int RunKelpieDiff(Platform& os, const std::vector<std::string>& args);

}  // namespace kelpie::nodediff
