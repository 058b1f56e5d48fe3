// kelpie's and kelpieos2's exit codes, the ends the run gives of its own;
// a failed file operation ends with its DOS error number (an error stop,
// run/end.h).
#pragma once

#include "driver/run.h"
#include "nodelist/compiler.h"
#include "platform/exit_codes.h"
#include "run/end.h"

namespace kelpie {

constexpr ExitCodeRow kCompilerExitCodes[] = {
    {"done", 0, "compiled, up to date, no index found, or no nodes or nets found"},
    {"memory", kExitNoMemory, "not enough memory"},
    {"write-failed", kExitWriteFailed, "a write failed (a full disk)"},
    {"too-many-nets", kExitTooManyNets, "too many nets"},
    {"net-too-large", kExitNetTooLarge, "a net has too many nodes"},
    {"nodelist-too-large", kExitNodelistTooLarge,
     "a nodelist is larger than 2147483647 bytes (the old index is kept)"},
    {"strict-no-index", kExitStrictNoIndex, "with KELPIE_STRICT=1: no index found"},
    {"strict-nodelist-unavailable", kExitStrictNodelistUnavailable,
     "with KELPIE_STRICT=1: a nodelist has no copy or cannot be opened"},
    {"strict-nothing-found", kExitStrictNothingFound,
     "with KELPIE_STRICT=1: no nodes or no nets found"},
};

}  // namespace kelpie
