/*
 * Answers the help and version requests. FindInfoRequest picks the request out of the words, and
 * AnswerInfoRequest builds the matching text, writes it and returns the process's exit code. The
 * texts take the program name, log tag and default memory from Build, so the same source serves
 * each build.
 */
#include "driver/usage.h"

#include <cerrno>
#include <cstdio>

#include "builds/build.h"
#include "platform/platform.h"

namespace kelpie {

InfoRequest FindInfoRequest(const std::vector<std::string>& words) {
  // Other words do not end the search: "-F 5 --help" shows the help and compiles nothing. With
  // both requests given, the earlier word wins.
  for (const std::string& word : words) {
    if (word == "--help" || word == "-?" || word == "/?") return InfoRequest::kHelp;
    if (word == "--version") return InfoRequest::kVersion;
  }
  return InfoRequest::kNone;
}

namespace {

// The program's tag in the run log.
std::string Tag() { return Build::kLogTag; }

}  // namespace

std::string UsageText() {
  const std::string program = Build::kProgramName;
  // A negative kDefaultPool means there is no fixed figure to print. Otherwise the bytes are shown
  // in whole K, so 524288 gives "512K".
  const std::string memory_default = Build::kDefaultPool < 0
                                         ? "what the machine has available"
                                         : std::to_string(Build::kDefaultPool / 1024) + "K";
  // The exit codes below are typed in as text, not taken from the constants. A change to
  // kExitStrictNoIndex and its neighbours, or to kCompilerExitCodes, has to be made here too.
  return "Usage: " + program +
         " [-F] [zone ...]\n"
         "       " +
         program +
         " --help | -? | /?\n"
         "       " +
         program +
         " --version\n"
         "\n"
         "Compiles the BBS's nodelist index NLINDEX.SL2 from its nodelists when one\n"
         "of them has changed. Run it in the BBS's directory.\n"
         "\n"
         "  -F          compile even when no nodelist has changed; any argument whose\n"
         "              first letter, after one optional - or /, is F or f (/f, -force)\n"
         "  zone        leave that zone's nodes out of the index, up to ten zones\n"
         "              (5, /6, -7; $1F is hexadecimal; --5 is minus 5)\n"
         "  --help, -?, /?\n"
         "              show this text\n"
         "  --version   show the version\n"
         "Any other argument is passed over.\n"
         "\n"
         "Settings:\n"
         "  RIVUV           the BBS package's home directory, where CONFIG.SL2 is\n"
         "                  read when NLINDEX.SL2 is not in the current directory\n"
         "  KELPIE_MEMORY   the working memory in bytes, or with K or M (512K, 2M);\n"
         "                  default " +
         memory_default +
         "\n"
         "  KELPIE_DRIVE_X  the directory that DOS drive X: stands for\n"
         "                  (KELPIE_DRIVE_C=/srv/bbs)\n"
         "  KELPIE_STRICT   1: the runs that would end with 0 without an index of every\n"
         "                  nodelist end with 40, 41 or 42 instead (below)\n"
         "  KELPIE_PLAIN    1: the transcript as a terminal shows it, lines ending in LF\n"
         "  KELPIE_LOG      a file (a host path) to which each run appends one line\n"
         "                  telling its outcome:\n"
         "                  + 25 Dec 16:30:01 " +
         Tag() +
         " compiled 31828 nodes, 897 nets ...\n"
         "\n"
         "Exit codes:\n"
         "  0      compiled, up to date, no index found, or no nodes or nets found\n"
         "  1      not enough memory\n"
         "  3      a write failed (a full disk)\n"
         "  4      too many nets\n"
         "  5      a net has too many nodes\n"
         "  12     a nodelist is larger than 2147483647 bytes (the old index is kept)\n"
         "  40     with KELPIE_STRICT=1: no index found\n"
         "  41     with KELPIE_STRICT=1: a nodelist has no copy or cannot be opened\n"
         "  42     with KELPIE_STRICT=1: no nodes or no nets found\n"
         "  other  a file operation failed: its DOS error number (2 file not found,\n"
         "         5 access denied, 87 a malformed setting, 101 disk full, ...)\n";
}

std::string VersionText(const char* version) {
  return std::string(Build::kProgramName) + " " + version + "\n";
}

int AnswerInfoRequest(InfoRequest request, const char* version) {
  // Anything but kHelp gets the version text, so the caller must sort out kNone first, as main
  // does.
  const std::string text = request == InfoRequest::kHelp ? UsageText() : VersionText(version);
  // Cleared so that a value left by an earlier call is not reported as the cause of a failed
  // write.
  errno = 0;
  // stdout may hold the whole text in its buffer, so a full disk or closed pipe can first show at
  // the flush. Without it the run would return 0 for text that never arrived.
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) {
    return 0;
  }
  // A failure that sets no errno still needs a code to return, hence kErrWriteShort.
  int error = errno != 0 ? DosErrorFromErrno(errno) : kErrWriteShort;
  std::string line = std::string(Build::kProgramName) + ": error " + std::to_string(error) +
                     " writing standard output (" + DescribeError(error) + ")\n";
  // The result is not checked: if standard error fails as well, the exit code still tells of the
  // error.
  std::fputs(line.c_str(), stderr);
  return error;
}

}  // namespace kelpie
