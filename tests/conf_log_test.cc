// kelpieconf's line in the run log (--log FILE or KELPIE_LOG): the change
// each init, add and remove made, or why it made none; list and where
// leave no line; the run itself is the same as without the log.
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/run_log_lines.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

// Plays the same kelpieconf command in two temporary directories, one with a log configured and
// one without, and compares exit code, both output streams and index bytes. In the first test the
// steps build on each other: each starts from the index the step before it left, and the expected
// log grows by at most one line a step. Where a logged line must quote an error, its words are
// taken from that run's own standard error. The second test names a directory as the log, so
// writing it must fail.
ProgramResult Conf(const TempDir& dir, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {}) {
  return RunProgramIn(dir.path(), KELPIECONF_PROGRAM, args, env);
}

// The last line on standard error without the program's name, control
// bytes shown as the log shows them.
std::string LastErrorWords(const ProgramResult& r) {
  std::string err = r.err;
  if (!err.empty() && err.back() == '\n') err.pop_back();
  // With a single line rfind gives npos and the whole text is kept; otherwise the cut starts one
  // past the last newline.
  std::string last = err.substr(err.rfind('\n') == std::string::npos ? 0 : err.rfind('\n') + 1);
  const std::string prefix = "kelpieconf: ";
  // Text without the prefix comes back wrapped, so the later comparison fails and shows what was
  // there instead.
  if (last.rfind(prefix, 0) != 0) return "(no error line: " + last + ")";
  last = last.substr(prefix.size());
  for (size_t at; (at = last.find('\x1b')) != std::string::npos;) last.replace(at, 1, "\\x1B");
  return last;
}

struct Step {
  std::vector<std::string> args;
  int exit_code;
  // The line the step adds, without its stamp; "-" for none, "" for a
  // failure's: "! KCNF exit N: " and its last error line's words.
  std::string line;
};

TEST(RunLog, EachChangeOrRefusalIsOneLineAndListAndWhereLeaveNone) {
  // The order matters: add gives 9 until init has made the index, a second init is refused with
  // 10, and nl\nodelist is refused as the entry NL\NODELIST already in the table, whatever its
  // case.
  const std::vector<Step> steps = {
      {{"list"}, 9, "-"},
      {{"add", "NL\\NODELIST"}, 9, ""},
      {{"init"}, 0, "+ KCNF Wrote NLINDEX.SL2 with an empty nodelist table"},
      {{"init"}, 10, ""},
      {{"add", "NL\\NODELIST"}, 0, "+ KCNF Added NL\\NODELIST as entry 1"},
      {{"add", "nl\\nodelist"}, 1, ""},
      {{"add",
        "NL\\NO\x1b"
        "DE"},
       1,
       ""},
      {{"list"}, 0, "-"},
      {{"where"}, 0, "-"},
      {{"remove", "1"},
       0,
       "+ KCNF Cleared entry 1 (NL\\NODELIST) and its 0 index entries; the other entries keep "
       "their numbers"},
      {{"remove", "1"}, 1, ""},
      {{"frob"}, 87, "! KCNF exit 87: unknown command frob"},
      {{"init", "MISSING"}, 3, "! KCNF error 3 finding the directory MISSING (path not found)"},
  };
  // Each pass needs fresh directories, because the first step expects that there is no index yet.
  for (bool option : {false, true}) {
    SCOPED_TRACE(option ? "--log" : "KELPIE_LOG");
    TempDir logged;
    TempDir plain;
    for (const TempDir* d : {&logged, &plain}) {
      MakeDir(*d / "NL");
      WriteFile(*d / "NL/NODELIST.123", ";A list\r\nZone,2,Z,Here,Jo_Bo,1-1,9600,CM\r\n");
    }
    std::vector<std::string> expected;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.args[0] + (step.args.size() > 1 ? " " + step.args[1] : ""));
      std::vector<std::string> args = step.args;
      std::map<std::string, std::string> env;
      if (option) {
        args.insert(args.begin(), {"--log", logged / "conf.log"});
        // The variable names another file here; that file must not exist at the end, which shows
        // that the option wins over the environment.
        env["KELPIE_LOG"] = logged / "other.log";
      } else {
        env["KELPIE_LOG"] = logged / "conf.log";
      }
      ProgramResult with_log = Conf(logged, args, env);
      ProgramResult without = Conf(plain, step.args);
      EXPECT_EQ(with_log.exit_code, step.exit_code);
      EXPECT_EQ(with_log.exit_code, without.exit_code);
      std::string out = with_log.out;
      // Output may quote the directory's full path, which differs between the two runs, so it is
      // mapped to the plain one before comparing.
      for (size_t at; (at = out.find(logged.path())) != std::string::npos;) {
        out.replace(at, logged.path().size(), plain.path());
      }
      EXPECT_EQ(out, without.out);
      EXPECT_EQ(with_log.err, without.err);
      EXPECT_EQ(ReadFile(logged / "NLINDEX.SL2"), ReadFile(plain / "NLINDEX.SL2"));
      if (step.line == "") {
        expected.push_back("! KCNF exit " + std::to_string(step.exit_code) + ": " +
                           LastErrorWords(with_log));
      } else if (step.line != "-") {
        expected.push_back(step.line);
      }
      // The whole log is compared after each step, so a stray line from list or where shows up at
      // the step that wrote it.
      EXPECT_EQ(LogLinesWithoutStamps(ReadFile(logged / "conf.log")), expected);
    }
    EXPECT_FALSE(FileExists(logged / "other.log"));
  }
}

TEST(RunLog, ALogThatCannotBeWrittenIsAWarningAndChangesNothingElse) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"init"}, {"add", "NL\\NODELIST"}}) {
    SCOPED_TRACE(args[0]);
    TempDir logged;
    TempDir plain;
    MakeDir(logged / "LOGS");
    ProgramResult with_log = Conf(logged, args, {{"KELPIE_LOG", logged / "LOGS"}});
    ProgramResult without = Conf(plain, args);
    EXPECT_EQ(with_log.exit_code, without.exit_code);
    EXPECT_EQ(with_log.out, without.out);
    // The add case has no index and fails by itself, so the warning must follow that error and
    // leave its exit code alone.
    EXPECT_EQ(with_log.err, without.err + "kelpieconf: warning: cannot write the log " +
                                (logged / "LOGS") + ": error 5 (access denied)\n");
    EXPECT_EQ(ReadFile(logged / "NLINDEX.SL2"), ReadFile(plain / "NLINDEX.SL2"));
  }
}

}  // namespace
}  // namespace kelpie::test
