// How a run ends: the orderly ends and the program's own failure exits, the
// error stop for every failed operation it does not handle itself, and the
// memory checks those ends rest on.
#pragma once

#include <cstdint>
#include <string>

namespace kelpie {

struct Run;

// Thrown to end the run with an exit code; caught only by RunProgram, which
// returns the code. Nothing is closed or cleaned up on the way out: the
// operations below do whatever cleaning an end needs before throwing.
struct RunEnd {
  int exit_code;
};

// The error stop: one line on standard error naming the number, the
// operation and the DOS name, then the end of the run with the number as
// its exit code. Files are left exactly as they are.
[[noreturn]] void ErrorStop(Run& run, int error, const char* operation,
                            const std::string& name);

// Ends the run with an error stop when error is not 0.
inline void Check(Run& run, int error, const char* operation, const std::string& name) {
  if (error != 0) ErrorStop(run, error, operation, name);
}

// Closes and deletes the work file; a failure of either is an error stop.
void DiscardWorkFile(Run& run);

// Discards the work file, then ends the run with the exit code (1, 3, 4, 5).
[[noreturn]] void AbortRun(Run& run, int exit_code);

// "Error <e> writing file (not enough disk space?)" and BEL on a line of its
// own, then AbortRun(3).
[[noreturn]] void ReportWriteError(Run& run, int32_t error);

// True when free memory is below bytes; then it has written
// "Insufficient memory - I need at least <k>k more" and BEL on a line of its
// own, k being the shortfall div 1024 plus 1. Writes nothing when false.
bool MemoryShort(Run& run, int32_t bytes);

// Writes the memory message for a shortfall of that many bytes.
void ReportMemoryShortfall(Run& run, int32_t shortfall);

int32_t FreeMemory(Run& run);

}  // namespace kelpie
