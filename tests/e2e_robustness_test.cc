// The real program against interruption, a second run at the same time,
// files that are not what they seem, and bad input.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "builds/build.h"
#include "format/index_layout.h"
#include "gtest/gtest.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

const int64_t kNewer = UtcSeconds(2026, 11, 2, 12, 0, 0);

// A large nodelist: zones of nets of a few hundred nodes.
std::string LargeNodelist(int nodes) {
  std::string text = ";A large list\r\n";
  int made = 0;
  for (int zone = 1; made < nodes; ++zone) {
    text += "Zone," + std::to_string(zone) + ",Z,T," + FixtureName(made++) + ",1,2,3\r\n";
    for (int net = 100; net < 140 && made < nodes; ++net) {
      text += "Host," + std::to_string(net) + ",N,T," + FixtureName(made++) + ",1-2-3,9600,CM\r\n";
      for (int node = 1; node < 300 && made < nodes; ++node) {
        text += "," + std::to_string(node) + ",Some_BBS,Some_Town," + FixtureName(made++) +
                ",1-555-123-4567,9600,CM,XA,V32B\r\n";
      }
    }
  }
  return text;
}

// Starts this build's program in dir with stdout and stderr to /dev/null,
// with TZ=UTC and env as its whole environment.
pid_t Start(const std::string& dir, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> settings = {"TZ=UTC"};
  for (const auto& [name, value] : env) settings.push_back(name + "=" + value);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(250);
    std::vector<std::string> words = {KELPIE_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& setting : settings) envp.push_back(setting.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(251);
  }
  return pid;
}

TEST(Interruption, KilledAtAnyMomentLeavesAnIndex) {
  Bbs bbs;
  const std::string old_index = IndexBytes({{"NODELIST", "001"}});
  bbs.Write("NODELIST.123", LargeNodelist(60000), kNewer);
  bbs.Write("NLINDEX.SL2", old_index);
  // The index a run that is left alone writes.
  ASSERT_EQ(bbs.Run({}).exit_code, 0);
  const std::string new_index = bbs.Read("NLINDEX.SL2");
  const auto started = std::chrono::steady_clock::now();
  bbs.Write("NLINDEX.SL2", old_index);
  ASSERT_EQ(bbs.Run({}).exit_code, 0);
  const auto whole = std::chrono::steady_clock::now() - started;

  std::mt19937 random(11);
  int survived = 0, killed_before_swap = 0;
  for (int i = 0; i < 40; ++i) {
    bbs.Write("NLINDEX.SL2", old_index);
    // Moments spread over the whole run, and a little past it.
    const auto delay = whole * (i % 20) / 18 + std::chrono::microseconds(random() % 300);
    pid_t pid = Start(bbs.dir(), {});
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string after = bbs.Read("NLINDEX.SL2");
    ASSERT_TRUE(after == old_index || after == new_index)
        << "killed after " << delay.count() << " ns";
    killed_before_swap += after == old_index;
    // The next run is not hindered by what the killed one left.
    RunResult next = bbs.Run({});
    ASSERT_EQ(next.exit_code, 0) << next.err;
    ASSERT_TRUE(bbs.Read("NLINDEX.SL2") == new_index);
    ++survived;
  }
  std::cout << "[ kills    ] " << survived << " kills survived, " << killed_before_swap
            << " of them before the swap\n";
  EXPECT_GT(killed_before_swap, 0);
}

TEST(Overlap, SecondRunEndsWithSharingViolationAndChangesNothing) {
  Bbs bbs;
  const std::string old_index = IndexBytes({{"NODELIST", "001"}});
  bbs.Write("NODELIST.123", LargeNodelist(60000), kNewer);
  bbs.Write("NLINDEX.SL2", old_index);
  ASSERT_EQ(bbs.Run({}).exit_code, 0);
  const std::string new_index = bbs.Read("NLINDEX.SL2");

  bool overlapped = false;
  for (int attempt = 0; attempt < 10 && !overlapped; ++attempt) {
    bbs.Write("NLINDEX.SL2", old_index);
    pid_t first = Start(bbs.dir(), {});
    // Catch the first run while it holds its work file: once the file has
    // records, it has been locked (the lock comes before the truncation), so
    // a stop cannot fall between its creation and its lock.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bbs.Read("NLINDEX.FOO").empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    kill(first, SIGSTOP);
    // The stop is only sure once the run is seen stopped: until then it may
    // still write. It may also have ended meanwhile.
    int status = 0;
    const bool first_running = waitpid(first, &status, WUNTRACED) == first && WIFSTOPPED(status);
    const std::string work_before = bbs.Read("NLINDEX.FOO");
    if (first_running && !work_before.empty()) {
      overlapped = true;
      RunResult second = bbs.Run({"-F"});
      EXPECT_EQ(second.exit_code, 32);
      EXPECT_EQ(second.err, std::string(Build::kProgramName) +
                                ": error 32 creating NLINDEX.FOO (sharing violation)\n");
      EXPECT_EQ(second.out, Banner());
      EXPECT_TRUE(bbs.Read("NLINDEX.FOO") == work_before) << "the first run's records untouched";
      EXPECT_TRUE(bbs.Read("NLINDEX.SL2") == old_index);
    }
    kill(first, SIGCONT);
    waitpid(first, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(bbs.Read("NLINDEX.SL2") == new_index) << "the first run finishes its index";
  }
  EXPECT_TRUE(overlapped) << "never caught the first run holding its work file";
}

// Two runs in different working directories that find one index directory
// through RIVUV and CONFIG.SL2: each has a work file of its own, and
// NLINDEX.BAR, which they share, is held by the first until it has become
// the index.
TEST(Overlap, SharedIndexDirectoryKeepsTheSecondRunOut) {
  Bbs bbs;
  const std::string old_index = IndexBytes({{"C:\\NL\\NODELIST", "001"}});
  bbs.Write("BBS/CONFIG.SL2", ConfigBytes("C:\\IDX\\"));
  bbs.Write("NL/NODELIST.123", LargeNodelist(60000), kNewer);
  MakeDir(bbs.Path("ONE"));
  MakeDir(bbs.Path("TWO"));
  const std::map<std::string, std::string> env = {{"RIVUV", "C:\\BBS"},
                                                  {"KELPIE_DRIVE_C", bbs.dir()}};
  bbs.Write("IDX/NLINDEX.SL2", old_index);
  ASSERT_EQ(bbs.Run({}, env, "ONE").exit_code, 0);
  const std::string new_index = bbs.Read("IDX/NLINDEX.SL2");
  ASSERT_NE(new_index, old_index);

  bool overlapped = false;
  for (int attempt = 0; attempt < 10 && !overlapped; ++attempt) {
    bbs.Write("IDX/NLINDEX.SL2", old_index);
    pid_t first = Start(bbs.Path("ONE"), {}, env);
    // Catch the first run once it has written NLINDEX.BAR's header: it holds
    // the file's lock from its creation on.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(bbs.Exists("IDX/NLINDEX.BAR") && bbs.Read("IDX/NLINDEX.BAR").size() >=
                                                  static_cast<size_t>(index_layout::kHeaderSize)) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    kill(first, SIGSTOP);
    // The stop is only sure once the run is seen stopped: until then it may
    // still write. It may also have ended meanwhile.
    int status = 0;
    const bool first_running = waitpid(first, &status, WUNTRACED) == first && WIFSTOPPED(status);
    if (first_running && bbs.Exists("IDX/NLINDEX.BAR")) {
      overlapped = true;
      const std::string bar_before = bbs.Read("IDX/NLINDEX.BAR");
      RunResult second = bbs.Run({"-F"}, env, "TWO");
      EXPECT_EQ(second.exit_code, 32);
      EXPECT_EQ(second.err, std::string(Build::kProgramName) +
                                ": error 32 creating C:\\IDX\\NLINDEX.BAR (sharing violation)\n");
      EXPECT_EQ(second.out.find(Banner()), 0u);
      EXPECT_EQ(second.out.find("Sorting"), std::string::npos);
      // Nothing of the first run's touched, and the second's work file gone.
      EXPECT_TRUE(bbs.Read("IDX/NLINDEX.BAR") == bar_before);
      EXPECT_TRUE(bbs.Read("IDX/NLINDEX.SL2") == old_index);
      EXPECT_EQ(bbs.Files("IDX"), (std::vector<std::string>{"NLINDEX.BAR", "NLINDEX.SL2"}));
      EXPECT_TRUE(bbs.Files("TWO").empty());
    }
    kill(first, SIGCONT);
    waitpid(first, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(bbs.Read("IDX/NLINDEX.SL2") == new_index) << "the first run finishes its index";
    EXPECT_EQ(bbs.Files("IDX"), std::vector<std::string>{"NLINDEX.SL2"});
    EXPECT_TRUE(bbs.Files("ONE").empty());
  }
  EXPECT_TRUE(overlapped) << "never caught the first run holding NLINDEX.BAR";
}

// The work file keeps its lock until its name is gone: a run whose unlink of
// NLINDEX.FOO is held up (strace delays the call) still holds the file, so
// a second run that comes meanwhile ends with 32 instead of locking the old
// file, which the first run is about to delete from under it.
TEST(Overlap, AWorkFileBeingDeletedIsStillLocked) {
  const char* strace = "/usr/bin/strace";
  if (access(strace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  Bbs bbs;
  bbs.Write("NODELIST.123", LargeNodelist(2000), kNewer);
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "001"}}));
  TempDir capture;
  const std::string out_path = capture / "out";
  pid_t first = fork();
  if (first == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0 || chdir(bbs.dir().c_str()) != 0) _exit(250);
    dup2(out, 1);
    dup2(null, 2);
    // The leak checker of a sanitizer build cannot work under a tracer and
    // would turn the exit code into 1.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execl(strace, "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=unlink,unlinkat", "-e",
          "inject=unlink,unlinkat:delay_enter=3000000", KELPIE_PROGRAM,
          static_cast<char*>(nullptr));
    _exit(251);
  }
  ASSERT_GT(first, 0);
  // The totals are written just before the work file is discarded.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadFile(out_path).find(" nets processed") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(ReadFile(out_path).find(" nets processed"), std::string::npos);
  ASSERT_TRUE(bbs.Exists("NLINDEX.FOO")) << "the unlink was not held up";
  RunResult second = bbs.Run({"-F"});
  EXPECT_EQ(second.exit_code, 32) << second.err;
  EXPECT_EQ(second.err, std::string(Build::kProgramName) +
                            ": error 32 creating NLINDEX.FOO (sharing violation)\n");
  int status = 0;
  waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(out_path);
  EXPECT_FALSE(bbs.Exists("NLINDEX.FOO"));
}

// A held file is let go of only after it has left its name: deleted (the
// work file at every end, NLINDEX.BAR on an abort) or renamed over the index
// while still open, so its lock never ends while the name still stands.
TEST(Overlap, HeldFilesLeaveTheirNameBeforeTheyAreClosed) {
  struct Case {
    const char* name;
    std::vector<Fault> faults;
    int exit_code;
    FileOp bar_leaves;  // how NLINDEX.BAR leaves its name
  };
  const std::vector<Case> cases = {
      {"a run that completes", {}, 0, FileOp::kRename},
      {"a full disk in the node pass",
       {Fault{FileOp::kWrite, "NLINDEX.BAR", 4, kErrWriteShort}},
       3,
       FileOp::kDelete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "001"}}));
    bbs.Write("NODELIST.123", LargeNodelist(3000), kNewer);
    std::vector<LoggedOp> log;
    RunResult r = bbs.RunInProcess({}, c.faults, -1, {}, &log);
    ASSERT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const auto& [file, leaves] : std::vector<std::pair<std::string, FileOp>>{
             {"NLINDEX.FOO", FileOp::kDelete}, {"NLINDEX.BAR", c.bar_leaves}}) {
      SCOPED_TRACE(file);
      int left = -1, closed = -1;
      for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].name.size() < file.size() ||
            log[i].name.compare(log[i].name.size() - file.size(), file.size(), file) != 0) {
          continue;
        }
        if (log[i].op == leaves && left < 0) left = static_cast<int>(i);
        if (log[i].op == FileOp::kClose) closed = static_cast<int>(i);
      }
      ASSERT_GE(left, 0) << FileOpName(leaves) << " never logged";
      ASSERT_GE(closed, 0);
      EXPECT_LT(left, closed);
    }
    EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123"}));
  }
}

TEST(StrangeFiles, LinksAtTheTemporaryNamesAreReplacedNotFollowed) {
  for (const char* name : {"NLINDEX.FOO", "NLINDEX.BAR"}) {
    SCOPED_TRACE(name);
    Bbs bbs;
    NodelistText text(1);
    text.Node("Zone", "1", "Z,T,Zed,1,2,3", 1, 1, 0).Node("", "1", "B,T,Ann,1,2,3", 1, 1, 1);
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "001"}}));
    bbs.Write("NODELIST.123", text.text(), kNewer);
    bbs.Write("victim", "precious");
    ASSERT_EQ(symlink(bbs.Path("victim").c_str(), bbs.Path(name).c_str()), 0);
    RunResult r = bbs.Run({});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(bbs.Read("victim"), "precious");
    EXPECT_EQ(bbs.Read("NLINDEX.SL2"),
              IndexBytes({{"NODELIST", "123", 1}}, "\x01") + ExpectedSections(text.nodes()));
    struct stat st;
    ASSERT_EQ(lstat(bbs.Path("NLINDEX.SL2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123", "victim"}));
  }
}

TEST(StrangeFiles, FifosAreRefusedWithoutBlocking) {
  {
    Bbs bbs;
    ASSERT_EQ(mkfifo(bbs.Path("NLINDEX.SL2").c_str(), 0644), 0);
    RunResult r = bbs.Run({});
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_EQ(r.err,
              std::string(Build::kProgramName) + ": error 5 opening NLINDEX.SL2 (access denied)\n");
  }
  {
    Bbs bbs;
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
    ASSERT_EQ(mkfifo(bbs.Path("NODELIST.123").c_str(), 0644), 0);
    RunResult r = bbs.Run({"-F"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, Banner() + "Nodelist NODELIST not found\a\r\nNo nodes found!\a\r\n");
  }
}

// Nodelists and settings a sysop should never have, each ending as it must
// and losing nothing.
TEST(BadInput, EndToEnd) {
  struct Case {
    const char* name;
    std::function<void(Bbs&)> lay_out;
    std::map<std::string, std::string> env;
    int exit_code;
    std::string out_after_banner;  // "" to skip the comparison
    std::string err = "";          // standard error; <BBS> stands for the BBS directory
    // Standard error's lines checked one by one instead, when given.
    std::function<void(const std::vector<std::string>&)> err_lines = nullptr;
  };
  const std::string warning = std::string(Build::kProgramName) + ": warning: ";
  const std::string zone = "Zone,1,Z,T,Zed,1,2,3\r\n";
  const std::vector<Case> cases = {
      {"binary garbage and NUL bytes",
       [&](Bbs& b) {
         std::mt19937 random(5);
         std::string junk;
         // Any byte but Ctrl-Z, which would end the text early.
         for (int i = 0; i < 200000; ++i) {
           const char c = static_cast<char>(random() % 256);
           junk.push_back(c == 26 ? '\0' : c);
         }
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "001"}}));
         b.Write("NODELIST.123", zone + junk + "\r\n,9,S,T,Last,1,2,3\r\n", kNewer);
       },
       {},
       0,
       "",
       "",
       // The junk lines indexed with a number that is none: ten named, the
       // rest counted in one line, each line plain text.
       [&](const std::vector<std::string>& lines) {
         ASSERT_EQ(lines.size(), 11u);
         for (size_t i = 0; i < 10; ++i) {
           EXPECT_EQ(lines[i].rfind(warning + "NODELIST.123 line ", 0), 0u) << lines[i];
           EXPECT_NE(lines[i].find("(indexed as "), std::string::npos) << lines[i];
         }
         EXPECT_EQ(lines[10].rfind(warning + "NODELIST.123: ... and ", 0), 0u) << lines[10];
         for (const std::string& line : lines) {
           for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
         }
       }},
      {"a line of several megabytes",
       [&](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "001"}}));
         b.Write("NODELIST.123",
                 zone + ",1," + std::string(5 << 20, 'x') + "\r\n,2,S,T,After,1,2,3\r\n", kNewer);
       },
       {},
       0,
       ""},
      {"a nodelist that is a directory",
       [&](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
         MakeDir(b.Path("NODELIST.123"));
       },
       {},
       0,
       "Nodelist NODELIST not found\a\r\nNo nodes found!\a\r\n",
       std::string(Build::kProgramName) +
           ": warning: nodelist NODELIST has no numbered copy: nothing matches NODELIST.* -> "
           "<BBS>/NODELIST.*\n" +
           Build::kProgramName +
           ": warning: nodelist NODELIST.123 -> <BBS>/NODELIST.123 cannot be opened: error 5 "
           "(access denied)\n" +
           warning +
           "no nodes found: none of the configured nodelists could be read; the old index is "
           "kept\n"},
      {"the same nodelist twice in the table",
       [&](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "001"}, {"NODELIST", "001"}}));
         b.Write("NODELIST.123", zone + ",1,S,T,Ann,1,2,3\r\n", kNewer);
       },
       {},
       0,
       ReadingLine("NODELIST.123", {1}) + "\r\n" + ReadingLine("NODELIST.123", {1}) +
           "\r\nSorting by node number...\r\nSorting by sysop name... A\bZ\b\r\n\r\n"
           "    4 nodes processed\r\n    2 nets processed\r\n"},
      {"an empty RIVUV looks here for CONFIG.SL2",
       [&](Bbs& b) {
         b.Write("CONFIG.SL2", ConfigBytes("IDX\\"));
         b.Write("IDX/NLINDEX.SL2", IndexBytes({}));
       },
       {{"RIVUV", ""}},
       0,
       "No nodes found!\a\r\n",
       warning +
           "no nodes found: the table of NLINDEX.SL2 names no nodelist; the old index is kept\n"},
      {"a CONFIG.SL2 record with length byte 255 is cut to 45",
       [&](Bbs& b) {
         // Five directories of eight letters: 45 characters with their
         // backslashes; what follows them in the record is not read.
         std::string config = ConfigBytes("");
         const std::string dir = "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\";
         config[155] = static_cast<char>(255);
         config.replace(156, dir.size() + 8, dir + "NOTTHERE");
         b.Write("CONFIG.SL2", config);
         b.Write("ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/NLINDEX.SL2", IndexBytes({}));
       },
       {},
       0,
       "No nodes found!\a\r\n",
       warning +
           "no nodes found: the table of NLINDEX.SL2 names no nodelist; the old index is kept\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    c.lay_out(bbs);
    const std::vector<std::string> before = bbs.Files();
    RunResult r = bbs.Run({"-F"}, c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    std::string err = c.err;
    for (size_t at; (at = err.find("<BBS>")) != std::string::npos;) err.replace(at, 5, bbs.dir());
    if (c.err_lines) {
      std::vector<std::string> lines;
      for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(r.err.substr(at, end - at));
      }
      c.err_lines(lines);
    } else {
      EXPECT_EQ(r.err, err);
    }
    if (!c.out_after_banner.empty()) {
      EXPECT_EQ(r.out, Banner() + c.out_after_banner);
    }
    EXPECT_EQ(bbs.Files(), before) << "nothing left behind";
  }
}

}  // namespace
}  // namespace kelpie::test

namespace kelpie::test {
namespace {

// A nodelist in which an offset would pass 2^31 - 1: a first line, a hole
// of 2 GiB (a sparse file, so no disk fills) that reads as one long line,
// then a node. The run ends before the index is touched.
TEST(HeavyNodelist, OffsetsPastTwoGigabytesEndTheRunBeforeTheIndex) {
  Bbs bbs;
  const std::string old_index = IndexBytes({{"NODELIST", "001"}});
  bbs.Write("NLINDEX.SL2", old_index);
  const std::string head = "Zone,1,Z,T,Zed,1,2,3\r\n";
  const std::string tail = "\r\n,2,S,T,After,1,2,3\r\n";
  bbs.Write("NODELIST.123", head, kNewer);
  {
    int fd = open(bbs.Path("NODELIST.123").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const off_t at = static_cast<off_t>(head.size()) + (off_t{1} << 31);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), at), static_cast<ssize_t>(tail.size()));
    close(fd);
    SetMtime(bbs.Path("NODELIST.123"), kNewer);
  }
  RunResult r = bbs.Run({});
  EXPECT_EQ(r.exit_code, 12);
  EXPECT_EQ(r.err, std::string(Build::kProgramName) +
                       ": error: nodelist NODELIST.123 is larger than 2147483647 bytes, past what "
                       "the index's offsets can reach (the old index is kept)\n");
  EXPECT_EQ(r.out, Banner() + ReadingLine("NODELIST.123", {1}));
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"), old_index);
  EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123"}));
}

}  // namespace
}  // namespace kelpie::test
