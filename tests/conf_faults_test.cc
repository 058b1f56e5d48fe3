// Every file operation of a kelpieconf change fails in turn, once each, with
// the program run inside the test on the fault platform. Whatever fails, the
// run ends with that failure's exit code and one line on standard error,
// NLINDEX.SL2 is byte for byte the old index or the complete new one, no
// NLINDEX.$$C is left, NLINDEX.BAR is gone unless its own delete failed, and
// every file the run opened it has closed, the lock first of all.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "conf/program.h"
#include "gtest/gtest.h"
#include "platform/profiles.h"
#include "tests/index_bytes.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

const char kFirst[] =
    "Zone,2,Europe_Zone,Somewhere,Jane_Roe,1-2-3,9600,CM\r\n"
    "Host,24,Some_Net,Town,John_Doe,1-2-4,9600,CM\r\n"
    ",1,Some_BBS,Town,Ann_Lee,1-2-5,9600,CM\r\n";
const char kSecond[] =
    "Zone,3,Other_Zone,Elsewhere,Max_Moe,1-3-3,9600,CM\r\n"
    "Host,30,Far_Net,City,Sue_Kay,1-3-4,9600,CM\r\n"
    ",7,Far_BBS,City,Tom_Lim,1-3-5,9600,CM\r\n";

// The BBS: the nodelists in NL, CONFIG.SL2 in HOME (RIVUV) naming IDX\ as
// the index directory.
const std::map<std::string, std::string> kEnv = {{"RIVUV", "HOME"}};

void LayOut(const TempDir& dir, const std::string& index) {
  MakeDir(dir / "NL");
  MakeDir(dir / "HOME");
  MakeDir(dir / "IDX");
  WriteFile(dir / "NL/NODELIST.123", kFirst);
  WriteFile(dir / "NL/OTHER.200", kSecond);
  WriteFile(dir / "NL/THIRD.300", kSecond);
  WriteFile(dir / "HOME/CONFIG.SL2", ConfigBytes("IDX\\"));
  if (!index.empty()) WriteFile(dir / "IDX/NLINDEX.SL2", index);
}

// The index both nodelists were compiled into by the real kelpie.
const std::string& CompiledIndex() {
  static const std::string compiled = [] {
    TempDir dir;
    LayOut(dir, "");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"init", "IDX"}, {"add", "NL\\NODELIST"}, {"add", "NL\\OTHER"}}) {
      if (RunProgramIn(dir.path(), KELPIECONF_PROGRAM, args, kEnv).exit_code != 0)
        return std::string();
    }
    if (RunProgramIn(dir.path(), KELPIE_DOS_PROGRAM, {}, kEnv).exit_code != 0) return std::string();
    return ReadFile(dir / "IDX/NLINDEX.SL2");
  }();
  return compiled;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return text;
}
// The final component of a DOS name, upper case.
std::string Leaf(const std::string& name) {
  const size_t at = name.find_last_of("\\/:");
  return Upper(at == std::string::npos ? name : name.substr(at + 1));
}

// What a failure of one operation leaves: the operation word of its error
// line ("" for a warning), and whether the change is made.
struct Outcome {
  const char* operation;
  bool changed;
  bool bar_left;
};

bool OutcomeOf(const LoggedOp& op, Outcome* outcome) {
  const std::string leaf = Leaf(op.name);
  struct Known {
    FileOp op;
    const char* leaf;
    Outcome outcome;
  } known[] = {
      // Finding the index, before the lock is taken.
      {FileOp::kOpen, "CONFIG.SL2", {"opening", false, false}},
      {FileOp::kSeek, "CONFIG.SL2", {"seeking", false, false}},
      {FileOp::kRead, "CONFIG.SL2", {"reading", false, false}},
      {FileOp::kClose, "CONFIG.SL2", {"closing", false, false}},
      {FileOp::kCreate, "NLINDEX.BAR", {"creating", false, false}},
      {FileOp::kOpen, "NLINDEX.SL2", {"opening", false, false}},
      {FileOp::kRead, "NLINDEX.SL2", {"reading", false, false}},
      {FileOp::kClose, "NLINDEX.SL2", {"closing", false, false}},
      {FileOp::kCreate, "NLINDEX.$$C", {"creating", false, false}},
      {FileOp::kWrite, "NLINDEX.$$C", {"writing", false, false}},
      {FileOp::kCommit, "NLINDEX.$$C", {"committing", false, false}},
      {FileOp::kClose, "NLINDEX.$$C", {"closing", false, false}},
      {FileOp::kSetTime, "NLINDEX.$$C", {"dating", false, false}},
      {FileOp::kRename, "NLINDEX.$$C", {"renaming", false, false}},
      // The change is made by then: a warning, and the run ends with 0.
      {FileOp::kDelete, "NLINDEX.BAR", {"", true, true}},
      {FileOp::kClose, "NLINDEX.BAR", {"", true, false}},
      // The report of a change made; the error stop tells it failed.
      {FileOp::kConsole, "CON", {"writing", true, false}},
  };
  for (const Known& k : known) {
    if (k.op == op.op && leaf == k.leaf) {
      *outcome = k.outcome;
      return true;
    }
  }
  return false;
}

// kelpieconf finds directories on the host from its current directory, as
// the sysop's shell starts it: the run in this process starts in dir too.
ProgramResult RunConfIn(const TempDir& dir, const std::vector<std::string>& args,
                        const std::vector<Fault>& faults, std::vector<LoggedOp>* log) {
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr || chdir(dir.path().c_str()) != 0)
    return ProgramResult{};
  ProgramResult result = RunInProcessIn(dir.path(), conf::ConfProfile(false), conf::RunKelpieConf,
                                        args, faults, -1, kEnv, log);
  if (chdir(here) != 0) result.exit_code = -1;
  return result;
}

struct Case {
  const char* what;
  bool compiled;  // the compiled index, else none
  std::vector<std::string> args;
};

TEST(ConfFaults, EveryOperationOfAChangeFailingLeavesTheOldIndexOrTheNew) {
  ASSERT_FALSE(CompiledIndex().empty()) << "the compile of the scene failed";
  const Case cases[] = {
      {"init", false, {"init", "IDX"}},
      {"add", true, {"add", "NL\\THIRD"}},
      {"remove by number", true, {"remove", "1"}},
      {"remove by path", true, {"remove", "NL\\OTHER"}},
      {"list", true, {"list"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string old_index = c.compiled ? CompiledIndex() : "";
    std::vector<LoggedOp> log;
    std::string new_index;
    {
      TempDir dir;
      LayOut(dir, old_index);
      ProgramResult clean = RunConfIn(dir, c.args, {}, &log);
      ASSERT_EQ(clean.exit_code, 0) << clean.err;
      ASSERT_EQ(clean.err, "");
      new_index = ReadFile(dir / "IDX/NLINDEX.SL2");
      ASSERT_FALSE(new_index.empty());
    }
    for (const LoggedOp& op : log) {
      SCOPED_TRACE(std::string(FileOpName(op.op)) + " #" + std::to_string(op.nth) + " of " +
                   op.name);
      Outcome outcome{};
      ASSERT_TRUE(OutcomeOf(op, &outcome)) << "an operation the table does not know";
      TempDir dir;
      LayOut(dir, old_index);
      const Fault fault{op.op, op.name, op.nth, kErrAccessDenied};
      std::vector<LoggedOp> faulted;
      ProgramResult r = RunConfIn(dir, c.args, {fault}, &faulted);
      if (outcome.operation[0] == '\0') {
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, std::string("kelpieconf: warning: error 5 ") +
                             (op.op == FileOp::kDelete ? "deleting " : "closing ") + op.name +
                             " (access denied)" +
                             (op.op == FileOp::kDelete
                                  ? "; it is left behind, and the next compile writes over it"
                                  : "; the lock is let go all the same") +
                             "\n");
      } else {
        EXPECT_EQ(r.exit_code, kErrAccessDenied);
        EXPECT_EQ(r.err, std::string("kelpieconf: error 5 ") + outcome.operation + " " + op.name +
                             " (access denied)\n");
      }
      EXPECT_EQ(ReadFile(dir / "IDX/NLINDEX.SL2"), outcome.changed ? new_index : old_index);
      EXPECT_EQ(FileExists(dir / "IDX/NLINDEX.$$C"), false);
      EXPECT_EQ(FileExists(dir / "IDX/NLINDEX.BAR"), outcome.bar_left);
      EXPECT_EQ(ListDir(dir / "IDX").size(),
                (outcome.changed || !old_index.empty() ? 1u : 0u) + (outcome.bar_left ? 1u : 0u));
      // The lock is let go: a new lock on the file left behind is granted.
      if (outcome.bar_left) {
        const int fd = open((dir / "IDX/NLINDEX.BAR").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        close(fd);
      }
      // Every file opened or created is closed, the failed one aside.
      std::map<std::string, int> open_files;
      for (const LoggedOp& done : faulted) {
        const bool failed =
            done.op == op.op && Leaf(done.name) == Leaf(op.name) && done.nth == op.nth;
        if ((done.op == FileOp::kOpen || done.op == FileOp::kCreate) && !failed)
          ++open_files[Upper(done.name)];
        if (done.op == FileOp::kClose) --open_files[Upper(done.name)];
      }
      for (const auto& [name, count] : open_files) EXPECT_EQ(count, 0) << name << " left open";
    }
  }
}

}  // namespace
}  // namespace kelpie::test
