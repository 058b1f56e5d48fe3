// What the real host's files share: the DOS error of a failed POSIX call,
// a host path joined, and the steps of running a child program.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace kelpie::host {

inline int LastError() { return DosErrorFromErrno(errno); }

inline std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

// The program file of name in search (a PATH value), looked for in its
// absolute directories only: a relative entry (".", "") would run whatever
// lies in the working directory. "" when none holds it.
std::string FindInSearchPath(const std::string& search, const std::string& name);

// The limit on the size of a file the child writes. The child may not raise
// it again: soft and hard alike, never above the hard limit this process
// has.
int ChildFileSizeLimit(uint64_t file_size_limit, struct rlimit* size_limit);

// The child, between fork and exec: everything it does is a plain system
// call, and a step that fails sends its errno back on the report pipe,
// which the exec closes.
[[noreturn]] void ExecChild(const std::string& program, char* const* args, const std::string& dir,
                            const struct rlimit& size_limit, int report);

// Waits for the child; an errno on the report pipe is a step of the child's
// that failed before its program ran.
int WaitForChild(pid_t pid, const int report[2], int* exit_status);

}  // namespace kelpie::host
