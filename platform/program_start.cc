#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kelpie {

int StartProgram(const Flavor& flavor, std::unique_ptr<Platform>* platform) {
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file size limit then fails (EFBIG, a short write)
  // and takes the program's disk-full path instead of killing it.
  std::signal(SIGXFSZ, SIG_IGN);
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

int RunHostProgram(const Flavor& flavor, int argc, char** argv, ProgramBody program) {
  std::unique_ptr<Platform> platform;
  if (int error = StartProgram(flavor, &platform); error != 0) return error;
  const std::vector<std::string> args(argv + 1, argv + argc);
  return program(*platform, args);
}

}  // namespace kelpie
