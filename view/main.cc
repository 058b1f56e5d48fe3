// kelpieview: looks nodes up in a compiled nodelist index and checks it.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "view/view.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output must show as a failed console write.
  std::signal(SIGPIPE, SIG_IGN);

  kelpie::HostOptions options;
  options.flavor.program_name = "kelpieview";
  options.flavor.dos_names = false;
  options.flavor.allocation_rounding = 1;
  options.flavor.default_pool = -1;
  kelpie::Platform* platform = nullptr;
  int error = kelpie::MakeHostPlatform(options, &platform);
  if (error != 0) {
    std::string line = "kelpieview: error " + std::to_string(error) +
                       " in setting KELPIE_MEMORY: expected a number of bytes, "
                       "optionally followed by K or M (" +
                       kelpie::DescribeError(error) + ")\n";
    std::fputs(line.c_str(), stderr);
    return error;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = kelpie::view::RunKelpieView(*platform, args);
  delete platform;
  return code;
}
