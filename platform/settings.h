// The switches the programs read from the environment. A value a switch
// does not know is never taken silently for one it does: the program says
// so on standard error and goes on as with the switch off.
#pragma once

#include "platform/platform.h"

namespace kelpie {

// Whether KELPIE_STRICT asks for the strict exit codes: 1 does; unset,
// empty or 0 do not. Any other value (yes, 2, ...) does not either, and is
// told on one line on standard error, "<program>: warning: KELPIE_STRICT=yes
// is not understood: only 1 turns the strict exit codes on; this run is not
// strict", the value escaped and cut at 40 bytes. Read it once a run.
bool StrictExitCodesAsked(Platform& os);

}  // namespace kelpie
