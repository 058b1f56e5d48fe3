// kelpie and kelpieos2: the same main, built with each build's figures.
#include <csignal>
#include <cstdio>
#include <string>

#include "builds/build.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output must show as a failed console write.
  std::signal(SIGPIPE, SIG_IGN);

  kelpie::HostOptions options;
  options.flavor.program_name = kelpie::Build::kProgramName;
  options.flavor.dos_names = kelpie::Build::kDosNames;
  options.flavor.allocation_rounding = kelpie::Build::kAllocationRounding;
  options.flavor.default_pool = kelpie::Build::kDefaultPool;
  kelpie::Platform* platform = nullptr;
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
  return kelpie::RunProgram(*platform, kelpie::SplitCommandLine(argc, argv));
}
