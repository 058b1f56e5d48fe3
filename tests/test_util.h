// Small helpers shared by the tests: scratch directories and whole files,
// the host platform.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/profiles.h"
#include "run/build_profile.h"

namespace kelpie::test {

// The host as the builds with 8.3 names and with long names see it.
constexpr HostProfile DosNamesProfile() { return ProfileOf(BuildWithNames(false)); }
constexpr HostProfile LongNamesProfile() { return ProfileOf(BuildWithNames(true)); }

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // "" when missing
bool FileExists(const std::string& path);
void MakeDir(const std::string& path);
// Sets the modification time (seconds since the epoch, UTC).
void SetMtime(const std::string& path, int64_t seconds);
// The modification time at full precision (nanoseconds since the epoch),
// set and read.
void SetMtimeNs(const std::string& path, int64_t nanoseconds);
int64_t MtimeNs(const std::string& path);
// Seconds since the epoch of a UTC date and time.
int64_t UtcSeconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);

struct ProgramResult {
  std::string out;     // standard output, exactly
  std::string err;     // standard error
  int exit_code = -1;  // 128 + the signal for a program a signal ended
};

// Runs a program with the current directory dir and a clean environment
// (TZ=UTC, PATH, and env). file_size_limit >= 0 runs it under that
// RLIMIT_FSIZE with SIGXFSZ at its default action (which ends the process):
// a program that ignores the signal sees a write past the limit fail.
ProgramResult RunProgramIn(const std::string& dir, const std::string& program,
                           const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {},
                           int64_t file_size_limit = -1);

// Runs a program as RunProgramIn does, but with its standard output a pipe
// whose reader takes the first keep bytes and then closes it, as `program |
// head -c keep` does; with keep 0 the pipe has no reader from the start, so
// the program's first write to it fails. out is what the reader took.
ProgramResult RunProgramIntoClosedPipe(const std::string& dir, const std::string& program,
                                       const std::vector<std::string>& args, size_t keep,
                                       const std::map<std::string, std::string>& env = {});

// A program run with the current directory dir, the environment TZ=UTC and
// its standard output a pipe of one page that has room for room bytes only:
// it writes that much and then blocks on its next write until Finish reads
// the pipe. held() is false (and nothing runs) where a pipe cannot be made
// one page long; a pipe that cannot be made or filled throws.
class HeldProgram {
 public:
  HeldProgram(const std::string& dir, const std::string& program,
              const std::vector<std::string>& args, size_t room);
  ~HeldProgram();
  HeldProgram(const HeldProgram&) = delete;
  HeldProgram& operator=(const HeldProgram&) = delete;
  bool held() const { return held_; }
  // Whether it is still going (it cannot get past the blocked write).
  bool Running();
  // Lets it go on: reads its standard output to the end and waits. The
  // result's out is what the program wrote.
  ProgramResult Finish();
  // Or closes the pipe unread, as a reader that goes away does, and waits:
  // the blocked write fails. The result's out is empty.
  ProgramResult CloseOutput();

 private:
  TempDir capture_;
  std::string err_path_;
  int read_end_ = -1;
  pid_t pid_ = -1;
  size_t fill_ = 0;
  bool held_ = false;
  bool waited_ = false;
};

// What a program run as another user (nobody) needs, laid out where that
// user can reach it wherever the tree was cloned (a home of mode 0700): a
// copy of the program, and of every suppressions file the sanitizers'
// options name, in a scratch directory open to all. Environment() gives
// those options pointing at the copies.
class ReachableCopy {
 public:
  explicit ReachableCopy(const std::string& program);
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;
  const std::string& program() const { return program_; }
  // Each sanitizer option variable that names a file, its value rewritten.
  const std::map<std::string, std::string>& Environment() const { return env_; }

 private:
  TempDir dir_;
  std::string program_;
  std::map<std::string, std::string> env_;
};

// The host platform for a test, with relative names starting in base_dir
// ("" the current directory), env replacing the process environment
// (nullptr: the process's own) and pool_bytes as HostOptions takes it (-2:
// from KELPIE_MEMORY or the profile's default). Throws std::runtime_error
// when the platform cannot be made (a malformed KELPIE_MEMORY).
std::unique_ptr<Platform> MakeTestHost(const std::string& base_dir,
                                       const std::map<std::string, std::string>* env,
                                       int64_t pool_bytes = -2,
                                       const HostProfile& profile = DosNamesProfile());

// Why a test of the real FidoNet nodelists is skipped: they are not in dir,
// the folder the build was configured with.
inline std::string NoRealNodelists(const std::string& dir) {
  return "no real nodelists in " + dir +
         " (configure with -DKELPIE_REAL_NODELISTS=DIR to name their folder)";
}

// Whether the run is CI's (CI=true, as CI services set it), where a test
// that would skip for want of the real nodelists fails instead: a CI run
// without them must not pass as a whole one.
inline bool RealNodelistsRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::string(ci) == "true" || std::string(ci) == "1");
}

}  // namespace kelpie::test

// Ends a test of the real nodelists that are not in dir: skipped, or failed
// under CI=true.
#define KELPIE_SKIP_WITHOUT_REAL_NODELISTS(dir)                                          \
  do {                                                                                   \
    if (::kelpie::test::RealNodelistsRequired()) {                                       \
      GTEST_FAIL() << ::kelpie::test::NoRealNodelists(dir) << "; CI=true requires them"; \
    }                                                                                    \
    GTEST_SKIP() << ::kelpie::test::NoRealNodelists(dir);                                \
  } while (0)
