// Finding NLINDEX.SL2: in the current directory, or in the directory that
// the BBS package's CONFIG.SL2 names, found through RIVUV.
#pragma once

#include <string>

#include "index/index.h"
#include "run/context.h"

namespace kelpie {

// True when a search for name finds anything, whatever its attributes.
bool FileExists(RunContext& run, const std::string& name);
// Sets IndexDir and returns true when NLINDEX.SL2 is found.
bool FindIndex(RunContext& run, IndexState& index);

}  // namespace kelpie
