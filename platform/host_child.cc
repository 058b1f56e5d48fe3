// A child program of the real host: found in the search path, started
// with its file size limited, and waited for.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host_posix.h"

namespace kelpie::host {

// Finds a program by search path and runs it across a fork, with ExecChild on the child's side and
// WaitForChild on the parent's. The two meet at a close-on-exec pipe: a successful execve closes
// the child's end, so the parent reads end of file, while a failure sends errno.
// ChildFileSizeLimit works out the limit before the fork, and ExecChild applies it.
std::string FindInSearchPath(const std::string& search, const std::string& name) {
  size_t start = 0;
  while (start <= search.size()) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string entry = search.substr(start, end - start);
    start = end + 1;
    // Skipping empty and relative entries keeps the current directory out of the search.
    if (entry.empty() || entry[0] != '/') continue;
    std::string candidate = JoinPath(entry, name);
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return "";
}

int ChildFileSizeLimit(uint64_t file_size_limit, struct rlimit* size_limit) {
  if (getrlimit(RLIMIT_FSIZE, size_limit) != 0) return LastError();
  rlim_t wanted = file_size_limit >= static_cast<uint64_t>(RLIM_INFINITY)
                      ? RLIM_INFINITY
                      : static_cast<rlim_t>(file_size_limit);
  // An unprivileged process cannot raise its hard limit: under one of 1000, a request for 5000 or
  // for no limit becomes 1000.
  if (size_limit->rlim_max != RLIM_INFINITY &&
      (wanted == RLIM_INFINITY || wanted > size_limit->rlim_max)) {
    wanted = size_limit->rlim_max;
  }
  size_limit->rlim_cur = wanted;
  size_limit->rlim_max = wanted;
  return kOk;
}

void ExecChild(const std::string& program, char* const* args, const std::string& dir,
               const struct rlimit& size_limit, int report) {
  char path_setting[] = "PATH=/usr/bin:/bin";
  char* environment[] = {path_setting, nullptr};
  int in = open("/dev/null", O_RDONLY);
  int out = open("/dev/null", O_WRONLY);
  bool ready = in >= 0 && out >= 0 && dup2(in, 0) == 0 && dup2(out, 1) == 1 && dup2(out, 2) == 2 &&
               chdir(dir.c_str()) == 0 && setrlimit(RLIMIT_FSIZE, &size_limit) == 0;
  if (ready) {
    // A descriptor of 2 or below is itself a standard stream now and must stay open.
    if (in > 2) close(in);
    if (out > 2) close(out);
    // The programs ignore SIGPIPE and SIGXFSZ; what they run must not.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    execve(program.c_str(), args, environment);
  }
  int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  // Unlike exit, this leaves the stdio buffers and exit handlers copied from the parent alone.
  _exit(127);
}

int WaitForChild(pid_t pid, const int report[2], int* exit_status) {
  // While the parent held this end, the read below would never meet end of file.
  close(report[1]);
  int child_error = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return LastError();
  }
  // A whole int means the program never started, so the 127 is not reported as its status.
  // Otherwise death by signal 9 gives 137.
  if (got == static_cast<ssize_t>(sizeof child_error)) return DosErrorFromErrno(child_error);
  *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return kOk;
}

}  // namespace kelpie::host
