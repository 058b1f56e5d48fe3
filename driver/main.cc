// kelpie and kelpieos2: the same main, built with each build's figures.
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "builds/build.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "driver/usage.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // The help is written before the platform exists: a closed pipe must show
  // as a failed write there too.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> words = kelpie::SplitCommandLine(argc, argv);
  // Help and version come before the settings are looked at, so that they
  // work whatever the environment holds, and they touch no file.
  kelpie::InfoRequest request = kelpie::FindInfoRequest(words);
  if (request != kelpie::InfoRequest::kNone) {
    return kelpie::AnswerInfoRequest(request, KELPIE_VERSION);
  }

  std::unique_ptr<kelpie::Platform> made;
  if (int error = kelpie::StartProgram(kelpie::BuildProfile(), &made); error != 0) return error;
  // Static, so that it stays reachable to the end (leak checkers included).
  static kelpie::Platform* platform = made.release();
  // The platform is not torn down: the process ends here, and the host
  // closes whatever is still open.
  return kelpie::RunCompiler(*platform, words);
}
