/*
 * Ends runs that cannot go on and reports why. ErrorStop throws RunEnd at once, while AbortRun
 * discards the work file first. MemoryShort writes its message but returns, leaving the decision
 * to its caller.
 */
#include "driver/failures.h"

#include <cstdio>
#include <string>

#include "driver/console.h"
#include "driver/run.h"

namespace kelpie {

namespace {

// A name as the report shows it: control characters (which a damaged
// CONFIG.SL2 can put into a directory name) as \xNN, so the report stays
// one line.
std::string Printable(const std::string& name) {
  std::string shown;
  // Unsigned, so bytes from 0x80 up pass unchanged instead of comparing below 0x20 as negative
  // values.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

}  // namespace

void ErrorStop(Run& run, int error, const char* operation, const std::string& name) {
  run.os.WriteErrorLine(std::string(run.os.flavor().program_name) + ": error " +
                        std::to_string(error) + " " + operation + " " + Printable(name) +
                        " (" + DescribeError(error) + ")");
  throw RunEnd{error};
}

void DiscardWorkFile(Run& run) {
  // Closing comes first, and the handle is cleared before the delete: if that fails, run.work.file
  // no longer holds a closed handle.
  Check(run, run.os.Close(run.work.file), "closing", kWorkFileName);
  run.work.file = kNoFile;
  Check(run, run.os.Delete(kWorkFileName), "deleting", kWorkFileName);
}

void AbortRun(Run& run, int exit_code) {
  // A failure in here throws its own RunEnd, so the DOS error number replaces exit_code.
  DiscardWorkFile(run);
  throw RunEnd{exit_code};
}

void ReportWriteError(Run& run, int32_t error) {
  Say(run, kLineBreak);
  Say(run, "Error ");
  SayNumber(run, error);
  Say(run, " writing file (not enough disk space?)");
  SayChar(run, kBel);
  Say(run, kLineBreak);
  AbortRun(run, 3);
}

int32_t FreeMemory(Run& run) { return run.os.FreeMemory(); }

void ReportMemoryShortfall(Run& run, int32_t shortfall) {
  Say(run, kLineBreak);
  Say(run, "Insufficient memory - I need at least ");
  // A shortfall of 1023 bytes asks for 1k, one of 1024 for 2k.
  SayNumber(run, shortfall / 1024 + 1);
  Say(run, "k more");
  SayChar(run, kBel);
  Say(run, kLineBreak);
}

bool MemoryShort(Run& run, int32_t bytes) {
  int32_t free = FreeMemory(run);
  if (free >= bytes) return false;
  ReportMemoryShortfall(run, bytes - free);
  return true;
}

}  // namespace kelpie
