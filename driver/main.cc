// kelpie and kelpieos2: the same main, built with each build's figures.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "builds/build.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "driver/usage.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output must show as a failed console write.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> words = kelpie::SplitCommandLine(argc, argv);
  // Help and version come before the settings are looked at, so that they
  // work whatever the environment holds, and they touch no file.
  kelpie::InfoRequest request = kelpie::FindInfoRequest(words);
  if (request != kelpie::InfoRequest::kNone) {
    return kelpie::AnswerInfoRequest(request, KELPIE_VERSION);
  }

  kelpie::HostOptions options;
  options.flavor.program_name = kelpie::Build::kProgramName;
  options.flavor.dos_names = kelpie::Build::kDosNames;
  options.flavor.allocation_rounding = kelpie::Build::kAllocationRounding;
  options.flavor.default_pool = kelpie::Build::kDefaultPool;
  // Static, so that it stays reachable to the end (leak checkers included).
  static kelpie::Platform* platform = nullptr;
  int error = kelpie::MakeHostPlatform(options, &platform);
  if (error != 0) {
    std::string line = std::string(kelpie::Build::kProgramName) + ": error " +
                       std::to_string(error) +
                       " in setting KELPIE_MEMORY: expected a number of bytes, "
                       "optionally followed by K or M (" +
                       kelpie::DescribeError(error) + ")\n";
    std::fputs(line.c_str(), stderr);
    return error;
  }
  // The platform is not torn down: the process ends here, and the host
  // closes whatever is still open.
  return kelpie::RunProgram(*platform, words);
}
