// The run log's host operation (AppendLine) on the host, the test platform
// and the read-only guard, and the log line's own layout.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "platform/fault_platform.h"
#include "platform/read_only_platform.h"
#include "platform/run_log.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

std::tm Local(int day, int month, int hour, int minute, int second) {
  std::tm local{};
  local.tm_mday = day;
  local.tm_mon = month - 1;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  return local;
}

TEST(RunLogLine, StampTagAndEscapedText) {
  struct Case {
    LogMark mark;
    std::tm local;
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {LogMark::kDone, Local(25, 12, 16, 30, 1), "compiled 3 nodes, 2 nets from NODELIST.362",
       "+ 25 Dec 16:30:01 KLPI compiled 3 nodes, 2 nets from NODELIST.362"},
      {LogMark::kShort, Local(5, 1, 4, 3, 9), "no nodes found",
       "? 05 Jan 04:03:09 KLPI no nodes found"},
      {LogMark::kError, Local(31, 7, 23, 59, 60),
       "error 5 opening N\x1b[2J\r\nX\x7f (access denied)",
       "! 31 Jul 23:59:60 KLPI error 5 opening N\\x1B[2J\\x0D\\x0AX\\x7F (access denied)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLogLine(c.mark, "KLPI", c.text, c.local), c.line);
  }
  // A text past the most a line takes is cut, and says so.
  const std::string line =
      FormatLogLine(LogMark::kDone, "KDIF", std::string(5000, 'a'), Local(1, 2, 3, 4, 5));
  EXPECT_EQ(line, "+ 01 Feb 03:04:05 KDIF " + std::string(kLogTextMax - 3, 'a') + "...");
}

TEST(AppendLine, AppendsWholeLinesAndRefusesWhatIsNoPlainFile) {
  TempDir dir;
  std::map<std::string, std::string> env;
  std::unique_ptr<Platform> host = MakeTestHost(dir.path(), &env);
  // Relative to the base directory, made when missing, appended to after.
  EXPECT_EQ(host->AppendLine("run.log", "first"), kOk);
  EXPECT_EQ(host->AppendLine(dir / "run.log", "second"), kOk);
  EXPECT_EQ(ReadFile(dir / "run.log"), "first\nsecond\n");
  // The name as written: no case matching, no drive mapping.
  EXPECT_EQ(host->AppendLine("RUN.LOG", "third"), kOk);
  EXPECT_EQ(ReadFile(dir / "run.log"), "first\nsecond\n");
  EXPECT_EQ(ReadFile(dir / "RUN.LOG"), "third\n");
  MakeDir(dir / "logs");
  EXPECT_EQ(host->AppendLine("logs", "x"), kErrAccessDenied);
  EXPECT_EQ(host->AppendLine("gone/run.log", "x"), kErrPathNotFound);
  EXPECT_EQ(host->AppendLine("run.log/x", "x"), kErrPathNotFound);
  EXPECT_EQ(host->AppendLine("", "x"), kErrFileNotFound);

  // The test platform logs the append against the path and fails it when told.
  FaultPlatform faults(host.get());
  Fault fault;
  fault.op = FileOp::kAppend;
  fault.name = "run.log";
  fault.nth = 2;
  fault.error = kErrDiskFull;
  faults.AddFault(fault);
  EXPECT_EQ(faults.AppendLine("run.log", "fourth"), kOk);
  EXPECT_EQ(faults.AppendLine("run.log", "fifth"), kErrDiskFull);
  EXPECT_EQ(faults.CountOps(FileOp::kAppend, "run.log"), 2);
  EXPECT_EQ(ReadFile(dir / "run.log"), "first\nsecond\nfourth\n");
  EXPECT_STREQ(FileOpName(FileOp::kAppend), "append");

  // The read-only guard changes no file, a log included.
  ReadOnlyPlatform guard(*host);
  EXPECT_EQ(guard.AppendLine("run.log", "sixth"), kErrAccessDenied);
  EXPECT_EQ(ReadFile(dir / "run.log"), "first\nsecond\nfourth\n");
}

TEST(AppendRunLog, AWriteThatFailsIsOneWarning) {
  TempDir dir;
  std::map<std::string, std::string> env = {{"KELPIE_LOG", "from-setting.log"}};
  std::unique_ptr<Platform> host = MakeTestHost(dir.path(), &env);
  FaultPlatform faults(host.get());
  EXPECT_EQ(RunLogPath(faults, ""), "from-setting.log");
  EXPECT_EQ(RunLogPath(faults, "option.log"), "option.log");
  AppendRunLog(faults, "", LogMark::kDone, "KLPI", "nothing");
  EXPECT_EQ(faults.CountOps(FileOp::kAppend), 0);
  Fault fault;
  fault.op = FileOp::kAppend;
  fault.error = kErrDiskFull;
  faults.AddFault(fault);
  AppendRunLog(faults, "k.log", LogMark::kDone, "KLPI", "compiled");
  EXPECT_EQ(faults.errors(), "kelpie: warning: cannot write the log k.log: error 112 (" +
                                 std::string(DescribeError(kErrDiskFull)) + ")\n");
  EXPECT_FALSE(FileExists(dir / "k.log"));
  AppendRunLog(faults, "k.log", LogMark::kDone, "KLPI", "compiled");
  EXPECT_EQ(ReadFile(dir / "k.log").substr(0, 2), "+ ");
}

}  // namespace
}  // namespace kelpie::test
