// --help, -?, /? and --version: answered without reading or touching a file,
// whatever the settings hold; every other argument keeps its meaning.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "builds/build.h"
#include "gtest/gtest.h"
#include "platform/platform.h"
#include "tests/bbs_fixture.h"

// Runs the built program from end to end and compares exit code, output and directory contents
// with what help, version and ordinary runs must give. Two layouts set the stage: in one a plain
// run compiles, in the other it is up to date, so a run that ignored or misread a help word would
// show in the transcript or on disk. A snapshot taken before the run is compared with one taken
// after it. Expected transcripts and index bytes are built from the same small list that is
// written to disk, so text and expectation cannot drift apart. The last test spawns the program
// itself, because it needs a standard output that refuses data.
extern char** environ;

namespace kelpie::test {
namespace {

const int64_t kMonday = UtcSeconds(2026, 11, 2, 12, 0, 0);

// The last three numbers of a node are the zone, net and node expected for that line: 2:2/0,
// 2:24/0 and 2:24/1 here. That makes three nodes in two nets, the zone line opening net 2 and the
// host line net 24. The comment line adds text but no expected node.
NodelistText SmallList() {
  NodelistText text(1);
  text.Other(";A Example nodelist")
      .Node("Zone", "2", "Europe_Zone,Somewhere,Jane_Roe,1-2-3,9600,CM", 2, 2, 0)
      .Node("Host", "24", "Some_Net,Town,John_Doe,1-2-4,9600,CM", 2, 24, 0)
      .Node("", "1", "Some_BBS,Town,Ann_Lee,1-2-5,9600,CM", 2, 24, 1);
  return text;
}

// A BBS whose index records an older NODELIST.100: a plain run compiles.
void LayOutChangedBbs(Bbs& bbs) {
  // The table entry says 100 while the list on disk is 123, and that difference is what makes a
  // plain run compile. The old sections are a recognisable filler that a compile replaces.
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "100", 7}}, "\x01old sections"));
  bbs.Write("NL/NODELIST.123", SmallList().text(), kMonday);
}

// A BBS compiled from NODELIST.123, still the newest: a plain run is up to
// date, a forced one compiles. The list is put in place first: the index
// is written after its last change.
void LayOutCurrentBbs(Bbs& bbs) {
  bbs.Write("NL/NODELIST.123", SmallList().text(), kMonday);
  // The entry already names extension 123 and highest zone 2, the same values a compile of this
  // list records.
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "123", 2}}));
}

std::string CompileTranscript() {
  // The braces hold the zones shown while reading, just zone 2; the final 2 is the number of nets,
  // 2 and 24. Changing SmallList means changing both.
  return ReadingLine("NL\\NODELIST.123", {2}) + "\r\n" + SortingAndTotals(SmallList().nodes(), 2);
}

std::string CompiledIndex() {
  // The table entry equals the one LayOutCurrentBbs writes, so a forced compile of that BBS shows
  // in what follows the table: the flag byte 1 and the two sections.
  return IndexBytes({{"NL\\NODELIST", "123", 2}}, "\x01") + ExpectedSections(SmallList().nodes());
}

// Everything below a directory: each entry's kind, bytes and time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  namespace fs = std::filesystem;
  // The map sorts by relative path, so two snapshots compare equal whatever order the directory
  // iterator returns entries in.
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st;
    // lstat describes a symbolic link itself rather than its target, so replacing a file by a link
    // would change the recorded mode.
    lstat(entry.path().c_str(), &st);
    std::ostringstream state;
    // The time goes down to nanoseconds, so a file rewritten with identical bytes still differs
    // from its earlier state. The octal mode includes the file type bits as well as the
    // permissions.
    state << std::oct << st.st_mode << std::dec << ' ' << st.st_mtim.tv_sec << '.'
          << st.st_mtim.tv_nsec << ' ';
    if (entry.is_regular_file()) state << ReadFile(entry.path());
    files[fs::relative(entry.path(), dir).string()] = state.str();
  }
  return files;
}

std::string ProjectVersion() {
  const std::string cmake = ReadFile(std::string(KELPIE_SOURCE_DIR) + "/CMakeLists.txt");
  std::smatch match;
  // Takes the digits and dots after the project name: "project(demo VERSION 1.2.3" would give
  // "1.2.3". Without a match the result is "?", which turns up in the failed comparison instead of
  // an exception.
  if (!std::regex_search(cmake, match, std::regex(R"(project\(\w+ VERSION ([0-9.]+))"))) return "?";
  return match[1];
}

const std::map<std::string, std::string> kNoSettings;
// Q is not one of the accepted suffixes K and M, so an ordinary run stops with 87 on this value.
const std::map<std::string, std::string> kBadMemory = {{"KELPIE_MEMORY", "12Q"}};

TEST(HelpAndVersion, FixtureWouldShowAnyTouch) {
  // Without a help word the same BBS and settings do change or stop: the
  // checks below would see a run that went on.
  Bbs bbs;
  LayOutChangedBbs(bbs);
  const auto before = Snapshot(bbs.dir());
  // The failing run comes first, while the index is still out of date. After a successful compile
  // the second run would have nothing left to do, and its transcript would not match.
  EXPECT_EQ(bbs.Run({}, kBadMemory).exit_code, 87);
  RunResult r = bbs.Run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Banner() + CompileTranscript());
  EXPECT_NE(Snapshot(bbs.dir()), before);
}

// Twelve argument lists run under two settings each, every time in a fresh BBS that a plain run
// would compile. The first help or version word decides the answer, also when it sits inside an
// argument that the program splits at a blank or tab.
TEST(HelpAndVersion, AnsweredWithoutTouchingAFile) {
  enum Answer { kUsage, kVersion };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Answer answer;
  };
  const std::vector<Case> cases = {
      {"--help", {"--help"}, kUsage},
      {"-?", {"-?"}, kUsage},
      {"/?", {"/?"}, kUsage},
      {"after a force argument", {"-F", "--help"}, kUsage},
      {"before a force argument", {"/?", "-F"}, kUsage},
      {"among zones", {"5", "-?", "6"}, kUsage},
      {"a word of a re-split argument", {"-F -?"}, kUsage},
      {"split at a tab", {"3\t/?"}, kUsage},
      {"--version", {"--version"}, kVersion},
      {"version among other arguments", {"-F", "--version", "3"}, kVersion},
      {"the first one counts: help", {"--help", "--version"}, kUsage},
      {"the first one counts: version", {"--version", "-?"}, kVersion},
  };
  // The version is read from the build script rather than from the program's own constants, so a
  // program built with a different number fails here.
  const std::string version = std::string(Build::kProgramName) + " " + ProjectVersion() + "\n";
  // Holds the text of the first usage run, which later usage runs must repeat exactly; its content
  // is checked once, after the loop.
  std::string first_usage;
  for (const Case& c : cases) {
    // With the malformed setting, exit code 0 shows that the help word is answered before a bad
    // value can stop the run.
    for (const auto* env : {&kNoSettings, &kBadMemory}) {
      SCOPED_TRACE(std::string(c.name) + (env->empty() ? "" : ", KELPIE_MEMORY=12Q"));
      Bbs bbs;
      LayOutChangedBbs(bbs);
      const auto before = Snapshot(bbs.dir());
      RunResult r = bbs.Run(c.args, *env);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Snapshot(bbs.dir()), before);
      if (c.answer == kVersion) {
        EXPECT_EQ(r.out, version);
        // Version output must not reach first_usage, or the usage comparison would be made against
        // the wrong text.
        continue;
      }
      if (first_usage.empty()) first_usage = r.out;
      EXPECT_EQ(r.out, first_usage) << "every help form gives the same text";
    }
  }

  // The usage itself: the command line, the settings and the exit codes,
  // for a terminal (LF line ends, lines that fit 80 columns).
  const std::string usage_start =
      std::string("Usage: ") + Build::kProgramName + " [-F] [zone ...]\n";
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(first_usage.rfind(usage_start, 0), 0u) << first_usage;
  for (const char* word : {"--help", "-?", "/?", "--version", "RIVUV", "KELPIE_MEMORY",
                           "KELPIE_DRIVE_X", "CONFIG.SL2", "NLINDEX.SL2", "Exit codes"}) {
    EXPECT_NE(first_usage.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(first_usage.find('\r'), std::string::npos);
  // An assertion that ends the test here, because back() on an empty string is undefined.
  ASSERT_FALSE(first_usage.empty());
  EXPECT_EQ(first_usage.back(), '\n');
  std::istringstream lines(first_usage);
  for (std::string line; std::getline(lines, line);) {
    // getline has removed the line feed, so a line may hold at most 79 characters.
    EXPECT_LT(line.size(), 80u) << line;
  }
}

// The usage word for word: the command line, every setting and every exit
// code the program has.
TEST(HelpAndVersion, UsageIsExactlyThisText) {
  const std::string program = Build::kProgramName;
  // The tag and the default memory text depend on the build under test, so they are chosen from
  // its constants; the rest of the text, apart from the program name, is the same for all builds.
  const std::string tag = sizeof(Build::Number) == 4 ? "KOS2" : "KLPI";
  const std::string memory = Build::kDefaultPool < 0 ? "what the machine has available" : "640K";
  Bbs bbs;
  RunResult r = bbs.Run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Usage: " + program +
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
                memory +
                "\n"
                "  KELPIE_DRIVE_X  the directory that DOS drive X: stands for\n"
                "                  (KELPIE_DRIVE_C=/srv/bbs)\n"
                "  KELPIE_STRICT   1: the runs that would end with 0 without an index of every\n"
                "                  nodelist end with 40, 41 or 42 instead (below)\n"
                "  KELPIE_PLAIN    1: the transcript as a terminal shows it, lines ending in LF\n"
                "  KELPIE_LOG      a file (a host path) to which each run appends one line\n"
                "                  telling its outcome:\n"
                "                  + 25 Dec 16:30:01 " +
                tag +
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
                "         5 access denied, 87 a malformed setting, 101 disk full, ...)\n");
}

// Words that only look like help: the command line passes them over (or
// reads them as it always did), so the run goes on exactly as before.
TEST(HelpAndVersion, EveryOtherArgumentKeepsItsMeaning) {
  enum Outcome { kUpToDate, kCompiled };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string excluded;  // the echo of the excluded zones, if any
    Outcome outcome;
  };
  const std::string zone5 = "Excluding zones: 5\r\n\r\n";
  // A forcing argument has F or f as its first letter after at most one - or /. "F--help" and
  // "/F?" therefore force, while "--F" does not: after the first dash comes another dash. Each
  // case runs on the up-to-date BBS, where a compile can only come from forcing.
  const std::vector<Case> cases = {
      {"-?x", {"-?x"}, "", kUpToDate},
      {"?", {"?"}, "", kUpToDate},
      {"--?", {"--?"}, "", kUpToDate},
      {"/?/?", {"/?/?"}, "", kUpToDate},
      {"--helpme", {"--helpme"}, "", kUpToDate},
      {"-help", {"-help"}, "", kUpToDate},
      {"/help", {"/help"}, "", kUpToDate},
      {"help", {"help"}, "", kUpToDate},
      {"--HELP", {"--HELP"}, "", kUpToDate},
      {"-h and -v", {"-h", "-v"}, "", kUpToDate},
      {"-version", {"-version"}, "", kUpToDate},
      {"--versions", {"--versions"}, "", kUpToDate},
      {"quoted: quotation marks mean nothing", {"\"--help\"", "'-?'"}, "", kUpToDate},
      {"--F does nothing", {"--F"}, "", kUpToDate},
      {"--force does nothing", {"--force"}, "", kUpToDate},
      {"/?5 is not a zone", {"/?5"}, "", kUpToDate},
      {"zones still count", {"-5", "-?x", "--helpme"}, zone5, kUpToDate},
      {"-F still forces", {"-F"}, "", kCompiled},
      {"F--help forces", {"F--help"}, "", kCompiled},
      {"f/? forces", {"f/?"}, "", kCompiled},
      {"-Fhelp forces", {"-Fhelp"}, "", kCompiled},
      {"/F? forces", {"/F?"}, "", kCompiled},
      {"-F among look-alikes", {"-?x", "?", "-F", "--helpme", "-help"}, "", kCompiled},
      {"-F and a zone among look-alikes", {"--help5", "-F", "/?5", "5"}, zone5, kCompiled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    LayOutCurrentBbs(bbs);
    const auto before = Snapshot(bbs.dir());
    RunResult r = bbs.Run(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    if (c.outcome == kUpToDate) {
      EXPECT_EQ(r.out, Banner() + c.excluded + UpToDateLine());
      // The old index must keep its bytes and its time, which rules out a rewrite with equal
      // content.
      EXPECT_EQ(Snapshot(bbs.dir()), before);
    } else {
      EXPECT_EQ(r.out, Banner() + c.excluded + CompileTranscript());
      // The expected index is the same with zone 5 excluded, because SmallList has nodes in zone 2
      // only.
      EXPECT_EQ(bbs.Read("NLINDEX.SL2"), CompiledIndex());
    }
  }
}

// Standard output that takes nothing: the help cannot claim success.
TEST(HelpAndVersion, FullStandardOutputIsAnError) {
  TempDir capture;
  const std::string err_path = capture / "err";
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Writes to /dev/full fail with ENOSPC, as on a full disk. Standard error goes to a file so
    // that the message can be read back; O_TRUNC keeps the first word's message out of the second
    // round.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // argv needs writable char pointers, so the words are copied into strings that stay alive
    // through the spawn call.
    std::string program = KELPIE_PROGRAM;
    std::string arg = word;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid;
    // posix_spawn returns the error number itself instead of setting errno, so 0 means the child
    // was started. The file actions are needed up to this call and are released after it.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only for a child that exited normally, so a crash has to end the
    // test before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    // The same DOS error number must appear twice, as the exit status and inside the message.
    const int error = DosErrorFromErrno(ENOSPC);
    EXPECT_EQ(WEXITSTATUS(status), error);
    EXPECT_EQ(ReadFile(err_path), std::string(Build::kProgramName) + ": error " +
                                      std::to_string(error) + " writing standard output (" +
                                      DescribeError(error) + ")\n");
  }
}

}  // namespace
}  // namespace kelpie::test
