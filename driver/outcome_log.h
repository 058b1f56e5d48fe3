// kelpie's and kelpieos2's line in the run log (KELPIE_LOG): what the run
// came to, written once at its end.
#pragma once

#include <string>

#include "driver/run.h"
#include "platform/run_log.h"

namespace kelpie {

// The log's text for a run that ended with exit_code; stopped when it ended
// before its time (an error stop or a failure exit, whose words the run
// kept), else an orderly end. *mark is set to how the run ended.
std::string RunOutcomeText(const Run& run, int exit_code, bool stopped, LogMark* mark);

// Appends the run's line to the log KELPIE_LOG names, if any; a log that
// cannot be written is a warning and nothing more.
void LogRunOutcome(Run& run, int exit_code, bool stopped);

}  // namespace kelpie
