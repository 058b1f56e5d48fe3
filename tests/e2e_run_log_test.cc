// The run log of the real program (KELPIE_LOG): one line per run telling
// its outcome, the transcript and exit code the same as without the log, a
// log that cannot be written a warning and nothing more, and the lines of
// programs that end at the same moment each whole.
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "builds/build.h"
#include "gtest/gtest.h"
#include "tests/bbs_fixture.h"
#include "tests/run_log_lines.h"

namespace kelpie::test {
namespace {

// Lays out the same BBS in two directories, runs the program in one with KELPIE_LOG set and in the
// other without, and compares standard output, error text and exit code. The layout is a function,
// so a table entry can be applied to both directories. The log is compared after
// LogLinesWithoutStamps has taken off the part that changes from run to run. The memory test
// instead holds the log against the transcript of the same run, and the last test lets several
// processes append to one log.
const int64_t kMonday = UtcSeconds(2026, 11, 2, 12, 0, 0);

// Returned as a std::string so that it can be joined with + to literals on either side when an
// expected line is built.
std::string Tag() { return Build::kLogTag; }

NodelistText TwoZones() {
  // Each Zone line opens a net of its own and node 5 falls into net 1, so this list counts as 3
  // nodes but 2 nets, the figures the log lines below expect.
  NodelistText text(1);
  text.Other(";A two zones")
      .Node("Zone", "1", "Zone_One,Here,Jane_Roe,1-1-1,9600,CM", 1, 1, 0)
      .Node("", "5", "Node_Five,Here,John_Doe,1-1-5,9600,CM", 1, 1, 5)
      .Node("Zone", "2", "Zone_Two,There,Ann_Poe,1-2-1,9600,CM", 2, 2, 0);
  return text;
}

// The list is put in place first: the index is written after its last change.
void OneNodelist(Bbs& b) {
  b.Write("NODELIST.123", TwoZones().text(), kMonday);
  b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
}

struct Case {
  const char* name;
  std::function<void(Bbs&)> lay_out;
  std::vector<std::string> args;
  // A value of "@" is replaced by the directory of the BBS that runs, which differs between the
  // two runs of a case.
  std::map<std::string, std::string> env;
  std::string line;  // the log's line without its stamp; <TAG> the program's
  int exit_code;
};

TEST(RunLog, EachOutcomeIsOneLineAndTheRunIsOtherwiseTheSame) {
  const std::vector<Case> cases = {
      {"a compile",
       OneNodelist,
       {"-F"},
       {},
       "+ <TAG> compiled 3 nodes, 2 nets from NODELIST.123",
       0},
      {"a compile of two nodelists, one in a directory",
       [](Bbs& b) {
         // The table still names OTHNET 001 while the directory holds OTHNET.002, so the run
         // compiles without -F. The log names the copy that was read, 002, and adds up both lists:
         // 3 + 1 nodes and 2 + 1 nets.
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}, {"NL\\OTHNET", "001"}}));
         b.Write("NODELIST.123", TwoZones().text(), kMonday);
         b.Write("NL/OTHNET.002", ";A\r\nZone,50,Z,Here,Jo_Bo,1-1,9600,CM\r\n", kMonday);
       },
       {},
       {},
       "+ <TAG> compiled 4 nodes, 3 nets from NODELIST.123, NL\\OTHNET.002",
       0},
      {"up to date", OneNodelist, {}, {}, "+ <TAG> NLINDEX.SL2 is up to date", 0},
      {"up to date through CONFIG.SL2",
       [](Bbs& b) {
         // The index is reached in steps: RIVUV leads to CONFIG.SL2, whose record leads to IDX,
         // with drive C mapped to the BBS directory. The log shows the path by its drive letter,
         // not the host path.
         b.Write("HOME/CONFIG.SL2", ConfigBytes("C:\\IDX\\"));
         b.Write("NL/NODELIST.123", TwoZones().text(), kMonday);
         b.Write("IDX/NLINDEX.SL2", IndexBytes({{"C:\\NL\\NODELIST", "123"}}));
       },
       {},
       {{"RIVUV", "C:\\HOME"}, {"KELPIE_DRIVE_C", "@"}},
       "+ <TAG> C:\\IDX\\NLINDEX.SL2 is up to date",
       0},
      {"up to date, a nodelist without a copy",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "123"}}));
         // The directory exists but is empty, so the run finds no copy to compare with the table.
         // The index still counts as up to date and the exit code stays 0; the log's mark changes
         // from + to ?.
         MakeDir(b.Path("NL"));
       },
       {},
       {},
       "? <TAG> NLINDEX.SL2 is up to date; a configured nodelist has no copy that could be read",
       0},
      {"the same, strict",
       [](Bbs& b) {
         // Same layout as the case before. KELPIE_STRICT turns the exit code into 41, and the log
         // line then ends with that code.
         b.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "123"}}));
         MakeDir(b.Path("NL"));
       },
       {},
       {{"KELPIE_STRICT", "1"}},
       "? <TAG> NLINDEX.SL2 is up to date; a configured nodelist has no copy that could be "
       "read; exit 41",
       41},
      {"no index",
       [](Bbs&) {},
       {"-F"},
       {},
       "? <TAG> no index found: NLINDEX.SL2 is neither here nor in the directory CONFIG.SL2 names",
       0},
      {"no index, strict",
       [](Bbs&) {},
       {},
       {{"KELPIE_STRICT", "1"}},
       "? <TAG> no index found: NLINDEX.SL2 is neither here nor in the directory CONFIG.SL2 "
       "names; exit 40",
       40},
      {"no nodes",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
         b.Write("NODELIST.123", ";A only comments\r\n", kMonday);
       },
       {"-F"},
       {{"KELPIE_STRICT", "1"}},
       "? <TAG> no nodes found in NODELIST.123; the old index is kept; exit 42",
       42},
      {"an error stop",
       [](Bbs& b) {
         OneNodelist(b);
         // A directory under the name of the file to be created makes the creation fail with error
         // 5.
         MakeDir(b.Path("NLINDEX.BAR"));
       },
       {"-F"},
       {},
       "! <TAG> error 5 creating NLINDEX.BAR (access denied)",
       5},
      {"an index cut short",
       [](Bbs& b) { b.Write("NLINDEX.SL2", "short"); },
       {},
       {},
       "! <TAG> error 100 reading NLINDEX.SL2 (read past end of file)",
       100},
      {"a malformed KELPIE_MEMORY",
       OneNodelist,
       {"-F"},
       {{"KELPIE_MEMORY", "12Q"}},
       "! <TAG> error 87 in setting KELPIE_MEMORY: expected a number of bytes, optionally "
       "followed by K or M (invalid parameter)",
       87},
      {"a control byte in a nodelist's name",
       [](Bbs& b) {
         // The table and the file on disk must hold the same raw byte 0x1B, or the list would not
         // be found. In the log the byte appears as the four characters \x1B.
         b.Write("NLINDEX.SL2", IndexBytes({{"NODE\x1b"
                                             "L",
                                             "123"}}));
         b.Write(
             "NODE\x1b"
             "L.123",
             TwoZones().text(), kMonday);
       },
       {"-F"},
       {},
       "+ <TAG> compiled 3 nodes, 2 nets from NODE\\x1BL.123",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs logged;
    // A run can rewrite the index, so the run without the log needs a directory of its own to
    // start from the same state.
    Bbs plain;
    c.lay_out(logged);
    c.lay_out(plain);
    std::map<std::string, std::string> env;
    for (const auto& [key, value] : c.env) env[key] = value == "@" ? logged.dir() : value;
    std::map<std::string, std::string> plain_env;
    for (const auto& [key, value] : c.env) plain_env[key] = value == "@" ? plain.dir() : value;
    env["KELPIE_LOG"] = logged.Path("kelpie.log");
    RunResult with_log = logged.Run(c.args, env);
    RunResult without = plain.Run(c.args, plain_env);

    std::string line = c.line;
    // The 5 is the length of <TAG>. Every entry's line must contain that mark: without it find
    // gives npos and replace throws.
    line.replace(line.find("<TAG>"), 5, Tag());
    EXPECT_EQ(LogLinesWithoutStamps(logged.Read("kelpie.log")), std::vector<std::string>{line});
    EXPECT_EQ(with_log.exit_code, c.exit_code);
    EXPECT_EQ(with_log.out, without.out);
    EXPECT_EQ(with_log.exit_code, without.exit_code);
    std::string err = with_log.err;
    // Warnings can show host paths, so the directory of one BBS is exchanged for the other's
    // before the texts are compared. The search starts from the front each time, so the loop ends
    // only if plain.dir() does not contain logged.dir().
    for (size_t at; (at = err.find(logged.dir())) != std::string::npos;) {
      err.replace(at, logged.dir().size(), plain.dir());
    }
    EXPECT_EQ(err, without.err);
    // The log is appended to: a second run adds its line after the first.
    logged.Run(c.args, env);
    // Only the number of lines is checked, because the second run may end differently: a compile
    // made without -F can leave the index up to date for the next run.
    EXPECT_EQ(LogLinesWithoutStamps(logged.Read("kelpie.log")).size(), 2u);
  }
}

TEST(RunLog, MemoryShortfallIsLoggedWithTheTranscriptsFigure) {
  Bbs bbs;
  OneNodelist(bbs);
  RunResult r = bbs.Run({"-F"}, {{"KELPIE_MEMORY", "100K"}, {"KELPIE_LOG", bbs.Path("k.log")}});
  EXPECT_EQ(r.exit_code, 1);
  const std::string said = "Insufficient memory - I need at least ";
  const size_t at = r.out.find(said);
  ASSERT_NE(at, std::string::npos) << r.out;
  // The length runs from the start of the message to the end of "k more", whose 6 characters are
  // added to its position. The figure thus keeps its unit but not the BEL and line end that follow
  // in the transcript, which the log does not carry.
  const std::string figure = r.out.substr(at, r.out.find("k more", at) + 6 - at);
  EXPECT_EQ(LogLinesWithoutStamps(bbs.Read("k.log")),
            std::vector<std::string>{"! " + Tag() + " exit 1: " + figure});
}

TEST(RunLog, ALogThatCannotBeWrittenIsAWarningAndChangesNothingElse) {
  struct Unwritable {
    const char* name;
    std::function<void(Bbs&)> lay_out;
    // Made absolute with Path() before it is handed to the program, and expected in that form in
    // the warning.
    const char* log;  // relative to the BBS
    int error;
  };
  const std::vector<Unwritable> cases = {
      {"a directory", [](Bbs& b) { MakeDir(b.Path("LOGS")); }, "LOGS", 5},
      {"below a plain file", [](Bbs& b) { b.Write("LOGS", "x"); }, "LOGS/kelpie.log", 3},
      {"in a missing directory", [](Bbs&) {}, "GONE/kelpie.log", 3},
  };
  for (const Unwritable& u : cases) {
    // Both endings are tried because the warning comes after the run's own messages, and an error
    // stop has to keep its exit code 5 even though the log fails too.
    for (bool error_stop : {false, true}) {
      SCOPED_TRACE(std::string(u.name) + (error_stop ? ", after an error stop" : ""));
      Bbs logged;
      Bbs plain;
      for (Bbs* b : {&logged, &plain}) {
        OneNodelist(*b);
        if (error_stop) MakeDir(b->Path("NLINDEX.BAR"));
        u.lay_out(*b);
      }
      RunResult with_log = logged.Run({"-F"}, {{"KELPIE_LOG", logged.Path(u.log)}});
      RunResult without = plain.Run({"-F"});
      EXPECT_EQ(with_log.out, without.out);
      EXPECT_EQ(with_log.exit_code, without.exit_code);
      EXPECT_EQ(with_log.exit_code, error_stop ? 5 : 0);
      // An error stop's report stays the last line: it follows the warning
      // once more.
      const std::string stop_line =
          error_stop ? without.err.substr(without.err.rfind('\n', without.err.size() - 2) + 1) : "";
      // stop_line is the last line with its newline: starting at size() - 2 skips the final
      // newline, so rfind finds the one before it. For "a\nbc\n" the search starts at 3 and finds
      // 1, and substr(2) gives "bc\n". With a single line rfind gives npos, and npos + 1 is 0,
      // which takes the whole text.
      if (error_stop) {
        // rfind with position 0 can match only at the start, so this checks that the line begins
        // with the program's report.
        ASSERT_EQ(stop_line.rfind(std::string(Build::kProgramName) + ": error 5 ", 0), 0u);
      }
      EXPECT_EQ(with_log.err, without.err + Build::kProgramName +
                                  ": warning: cannot write the log " + logged.Path(u.log) +
                                  ": error " + std::to_string(u.error) + " (" +
                                  DescribeError(u.error) + ")\n" + stop_line);
    }
  }
}

TEST(RunLog, LinesOfRunsEndingAtOnceNeverMix) {
  // Long lines (a compile of many nodelists names each one), from several
  // processes at once, again and again: every line must come out whole.
  constexpr int kProcesses = 6;
  constexpr int kRounds = 8;
  constexpr int kNodelists = 100;
  // The log lies outside every BBS directory, so it is the one file the processes share.
  TempDir shared;
  const std::string log = shared / "kelpie.log";
  std::vector<TableSpec> table;
  std::string from;
  for (int i = 0; i < kNodelists; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "LIST%04d", i);
    table.push_back({name, "123"});
    // Builds the list as the log shows it, "LIST0000.123, LIST0001.123" and so on: 100 names of 12
    // characters and 99 separators of 2 make 1398 characters.
    from += std::string(i == 0 ? "" : ", ") + name + ".123";
  }
  std::vector<std::unique_ptr<Bbs>> bbses;
  for (int p = 0; p < kProcesses; ++p) {
    bbses.push_back(std::make_unique<Bbs>());
    bbses.back()->Write("NLINDEX.SL2", IndexBytes(table));
    for (const TableSpec& entry : table) {
      // A list without nodes leaves the old index in place, so all rounds end with the same
      // outcome and the same log line.
      bbses.back()->Write(entry.path + ".123", ";A nothing but a comment\r\n", kMonday);
    }
  }
  std::vector<std::thread> threads;
  // Sized before the threads start. Each thread counts in its own element, so no lock is needed.
  std::vector<int> failures(kProcesses, 0);
  for (int p = 0; p < kProcesses; ++p) {
    // p is captured by value because the loop goes on changing it. The rest is captured by
    // reference and has to outlive the threads.
    threads.emplace_back([&, p] {
      for (int round = 0; round < kRounds; ++round) {
        RunResult r = bbses[static_cast<size_t>(p)]->Run({"-F"}, {{"KELPIE_LOG", log}});
        if (r.exit_code != 0) ++failures[static_cast<size_t>(p)];
      }
    });
  }
  // Both failures and the log may be read only after all threads have been joined.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kProcesses, 0));
  const std::string line = "? " + Tag() + " no nodes found in " + from + "; the old index is kept";
  // All 6 * 8 = 48 lines are equal, so the order in which the processes finished does not matter.
  // A torn, mixed or lost line makes the comparison fail.
  EXPECT_EQ(LogLinesWithoutStamps(ReadFile(log)),
            std::vector<std::string>(kProcesses * kRounds, line));
}

}  // namespace
}  // namespace kelpie::test
