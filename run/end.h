// How a run ends: the orderly ends and the program's own failure exits, the
// error stop for every failed operation it does not handle itself, and the
// memory checks those ends rest on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "run/context.h"

namespace kelpie {

// The exit codes of the program's own failure exits (AbortRun); the table
// of all the compilers' codes is driver/exit_codes.h.
constexpr int kExitNoMemory = 1;
constexpr int kExitWriteFailed = 3;
constexpr int kExitTooManyNets = 4;
constexpr int kExitNetTooLarge = 5;

// Thrown to end the run with an exit code. Each program catches it once,
// around the whole of its run: kelpie's and kelpieos2's RunCompiler
// (driver/run_sequence.cc), kelpieview's RunKelpieView and kelpieconf's
// RunCommand return the code; kelpieweb's request (web/answer.cc) answers
// 503 index_unavailable with the error stop's words. Nothing is closed or
// cleaned up on the way out: the operations below do whatever cleaning an
// end needs before throwing.
struct RunEnd {
  int exit_code;
};

// The error stop: one line on standard error naming the number, the
// operation and the DOS name, then the end of the run with the number as
// its exit code. Files are left exactly as they are. The line's words, after
// the program's name, are kept in run.end_report for the run log; AbortRun's
// message, AbortRunReporting's report and the memory shortfall's message are
// kept there too.
[[noreturn]] void ErrorStop(RunContext& run, int error, const char* operation,
                            const std::string& name);

// Ends the run with an error stop when error is not 0.
inline void StopOnError(RunContext& run, int error, const char* operation,
                        const std::string& name) {
  if (error != 0) ErrorStop(run, error, operation, name);
}

// Deletes the work file, still holding its lock, then closes it; a failure
// of either is an error stop.
void DiscardWorkFile(RunContext& run);

// The one place a run ends before its time. Every held file but the work
// file is closed, the last opened first, a new file deleted just before its
// close (while its lock still holds); then the message, when there is one, on a line of its own
// with a BEL (its pieces written one after the other); then the work file is discarded and the run
// ends with the exit code (1 memory, 3 write error, 4 too many nets, 5 too many nodes in a net).
[[noreturn]] void AbortRun(RunContext& run, int exit_code,
                           std::initializer_list<std::string_view> message = {});

// Ends the run as AbortRun does, with no transcript message: every held
// file disposed of and the work file discarded, then one line
// "<program>: error: <report>" on standard error, then the exit code.
[[noreturn]] void AbortRunReporting(RunContext& run, int exit_code, const std::string& report);

// One line "<program>: warning: <warning>" on standard error.
void WriteWarning(RunContext& run, const std::string& warning);

// Where name lies on the host, as a warning tells it: the host path, or,
// for a drive with no mapping, the setting to make ("unmapped drive C: (set
// KELPIE_DRIVE_C to its host directory)"). Cannot fail.
std::string HostPlace(RunContext& run, const std::string& name);

// AbortRun(3) with "Error <e> writing file (not enough disk space?)".
[[noreturn]] void ReportWriteError(RunContext& run, int32_t error);

// True when free memory is below bytes; then it has written
// "Insufficient memory - I need at least <k>k more" and BEL on a line of its
// own, k being the shortfall div 1024 plus 1. Writes nothing when false.
bool MemoryShort(RunContext& run, int32_t bytes);

// Writes the memory message for a shortfall of that many bytes.
void ReportMemoryShortfall(RunContext& run, int32_t shortfall);

int32_t FreeMemory(RunContext& run);

}  // namespace kelpie
