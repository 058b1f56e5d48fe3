// Finding the newest numbered copy (NODELIST.123, NODELIST.130, ...) of each
// configured nodelist, and with it whether the index is out of date.
#pragma once

#include "index/index.h"
#include "run/context.h"

namespace kelpie {

// Records the extension of the newest numbered copy of entry k's nodelist
// and sets ForceRebuild when it differs from the one recorded.
void FindNewestNodelist(RunContext& run, IndexState& index, int k);

}  // namespace kelpie
