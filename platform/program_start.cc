#include <csignal>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace kelpie {

int StartProgram(const Flavor& flavor, Platform** platform) {
  std::signal(SIGPIPE, SIG_IGN);
  HostOptions options;
  options.flavor = flavor;
  int error = MakeHostPlatform(options, platform);
  if (error != 0) {
    const std::string line = std::string(flavor.program_name) + ": error " + std::to_string(error) +
                             " in setting KELPIE_MEMORY: expected a number of bytes, "
                             "optionally followed by K or M (" +
                             DescribeError(error) + ")\n";
    std::fputs(line.c_str(), stderr);
  }
  return error;
}

}  // namespace kelpie
