// kelpieview's exit codes (the constants are nodes/exit_codes.h's, which
// the index's reading returns); any other failed file operation ends with
// its DOS error number.
#pragma once

#include "nodes/exit_codes.h"
#include "platform/exit_codes.h"

namespace kelpie::view {

constexpr ExitCodeRow kViewExitCodes[] = {
    {"done", kExitOk, "done (a node found, the index sound)"},
    {"no-node", kExitNoNode, "no node found"},
    {"not-sound", kExitNotSound,
     "the index is not sound (or a file, the index too, was not found)"},
    {"damaged", kExitDamaged, "a damaged index header"},
    {"out-of-date", kExitOutOfDate, "a nodelist changed after the index was compiled (run kelpie)"},
    {"usage", kExitUsage, "a bad command line"},
};
static_assert(kExitIndexNotFound == kExitNotSound, "file not found shares its code with not sound");

}  // namespace kelpie::view
