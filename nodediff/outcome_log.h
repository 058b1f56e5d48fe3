// kelpiediff's line in the run log (--log FILE or KELPIE_LOG): what the run
// came to, built at its end from what it told and the failure that ended it.
#pragma once

#include <string>
#include <vector>

#include "nodediff/command_line.h"
#include "platform/run_log.h"

namespace kelpie::nodediff {

// What a run told, kept for its log line.
struct RunRecord {
  // The one-line messages on standard output, in order (not the usage or
  // the report).
  std::vector<std::string> said;
  // The words of the failure that ended the run (the first such), "" when
  // it ended in order.
  std::string stop_words;
  // The last line written to standard error, for a run that ends with a
  // failure's code without a failure's words.
  std::string last_complaint;
};

// The log's text for a run of command that ended with exit_code; *mark
// says how it ended. A run that brought the list up to date tells what it
// unpacked, applied, wrote, removed and passed over; one that found
// nothing new repeats its up-to-date line; --verify gives each list's
// verdict; a failure gives its words after "exit N: ", or as they stand
// when they are a DOS error's report ("error 5 opening ...").
std::string DiffOutcomeText(const CommandLine& command, int exit_code, const RunRecord& record,
                            LogMark* mark);

}  // namespace kelpie::nodediff
