// kelpieconf: sets up the nodelist table of NLINDEX.SL2.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "conf/program.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Help and version touch no file and look at no setting.
  const std::string info = kelpie::conf::InfoText(args, KELPIE_VERSION);
  if (!info.empty()) {
    size_t done = 0;
    while (done < info.size()) {
      ssize_t n = write(1, info.data() + done, info.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A reader that has gone wants no more of it.
      if (n < 0 && errno == EPIPE) return 0;
      if (n <= 0) return kelpie::kErrWriteShort;
      done += static_cast<size_t>(n);
    }
    return 0;
  }
  return kelpie::RunHostProgram(kelpie::conf::ConfProfile(kelpie::conf::WantsLongNames(args)), argc,
                                argv, kelpie::conf::RunKelpieConf);
}
