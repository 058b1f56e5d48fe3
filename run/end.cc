#include "run/end.h"

#include <string>

#include "platform/names.h"
#include "run/console.h"

namespace kelpie {

namespace {

// Deletes the held file at place i when it is a file of this run's making,
// closes it and forgets it. The delete comes first: the file's lock ends at
// the close, and a lock that ended while the name still stood would let
// another run lock this file while a third makes a fresh one. A copy of its
// name outlives the entry.
void Dispose(RunContext& run, size_t i) {
  HeldFile held = run.held_files[i];
  run.held_files.erase(run.held_files.begin() + static_cast<std::ptrdiff_t>(i));
  if (held.role != FileRole::kInput)
    StopOnError(run, run.os.Delete(held.name), "deleting", held.name);
  StopOnError(run, run.os.Close(*held.handle), "closing", held.name);
  *held.handle = kNoFile;
}

}  // namespace

void ErrorStop(RunContext& run, int error, const char* operation, const std::string& name) {
  // The stop's own report comes first; a line it interrupts is ended, and
  // a failure to write it changes nothing now.
  (void)EndConsoleLine(run);
  run.end_report = "error " + std::to_string(error) + " " + operation + " " +
                   names::PrintableName(name) + " (" + DescribeError(error) + ")";
  run.stop_line = std::string(run.os.profile().program_name) + ": " + run.end_report;
  run.os.WriteErrorLine(run.stop_line);
  throw RunEnd{error};
}

void DiscardWorkFile(RunContext& run) {
  for (size_t i = run.held_files.size(); i-- > 0;) {
    if (run.held_files[i].role == FileRole::kWorkFile) Dispose(run, i);
  }
}

namespace {

void DisposeAllButWorkFile(RunContext& run) {
  for (size_t i = run.held_files.size(); i-- > 0;) {
    if (run.held_files[i].role != FileRole::kWorkFile) Dispose(run, i);
  }
}

}  // namespace

void AbortRun(RunContext& run, int exit_code, std::initializer_list<std::string_view> message) {
  DisposeAllButWorkFile(run);
  if (message.size() > 0) {
    run.end_report.clear();
    for (std::string_view piece : message) run.end_report += piece;
    Say(run, kLineBreak);
    for (std::string_view piece : message) Say(run, piece);
    SayChar(run, kBel);
    Say(run, kLineBreak);
  }
  DiscardWorkFile(run);
  throw RunEnd{exit_code};
}

void AbortRunReporting(RunContext& run, int exit_code, const std::string& report) {
  DisposeAllButWorkFile(run);
  DiscardWorkFile(run);
  (void)EndConsoleLine(run);
  run.end_report = report;
  run.stop_line =
      std::string(run.os.profile().program_name) + ": error: " + names::PrintableName(report);
  run.os.WriteErrorLine(run.stop_line);
  throw RunEnd{exit_code};
}

void WriteWarning(RunContext& run, const std::string& warning) {
  run.os.WriteErrorLine(std::string(run.os.profile().program_name) + ": warning: " + warning);
}

std::string HostPlace(RunContext& run, const std::string& name) {
  NameLocation where;
  run.os.LocateName(name, &where);
  if (!where.drive_setting.empty()) {
    return "unmapped drive " + names::PrintableName(name.substr(0, 2)) + " (set " +
           where.drive_setting + " to its host directory)";
  }
  return names::PrintableName(where.host_path);
}

void ReportWriteError(RunContext& run, int32_t error) {
  const std::string number = std::to_string(error);
  AbortRun(run, kExitWriteFailed, {"Error ", number, " writing file (not enough disk space?)"});
}

int32_t FreeMemory(RunContext& run) { return run.os.FreeMemory(); }

void ReportMemoryShortfall(RunContext& run, int32_t shortfall) {
  run.end_report =
      "Insufficient memory - I need at least " + std::to_string(shortfall / 1024 + 1) + "k more";
  Say(run, kLineBreak);
  Say(run, "Insufficient memory - I need at least ");
  SayNumber(run, shortfall / 1024 + 1);
  Say(run, "k more");
  SayChar(run, kBel);
  Say(run, kLineBreak);
}

bool MemoryShort(RunContext& run, int32_t bytes) {
  int32_t free = FreeMemory(run);
  if (free >= bytes) return false;
  ReportMemoryShortfall(run, bytes - free);
  return true;
}

}  // namespace kelpie
