#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/run_log.h"

namespace kelpie {

int StartProgram(const HostProfile& profile, std::unique_ptr<Platform>* platform) {
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file size limit then fails (EFBIG, a short write)
  // and takes the program's disk-full path instead of killing it.
  std::signal(SIGXFSZ, SIG_IGN);
  HostOptions options;
  options.profile = profile;
  int error = MakeHostPlatform(options, platform);
  if (error != 0) {
    const std::string words = "error " + std::to_string(error) +
                              " in setting KELPIE_MEMORY: expected a number of bytes, "
                              "optionally followed by K or M (" +
                              DescribeError(error) + ")";
    const std::string line = std::string(profile.program_name) + ": " + words + "\n";
    std::fputs(line.c_str(), stderr);
    // The run log has its line too: a platform that leaves the pool alone
    // appends it (the command line, and a --log in it, is not read yet).
    std::unique_ptr<Platform> for_log;
    const std::string_view tag = profile.log_tag;
    options.pool_bytes = 0;
    if (!tag.empty() && MakeHostPlatform(options, &for_log) == 0) {
      AppendRunLog(*for_log, RunLogPath(*for_log, ""), LogMark::kError, tag, words);
    }
  }
  return error;
}

int RunHostProgram(const HostProfile& profile, int argc, char** argv, ProgramBody program) {
  std::unique_ptr<Platform> platform;
  if (int error = StartProgram(profile, &platform); error != 0) return error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  return program(*platform, args);
}

}  // namespace kelpie
