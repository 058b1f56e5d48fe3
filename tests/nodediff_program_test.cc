// The real kelpiediff in a fresh directory: exact transcripts, exit codes
// and the files left behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nodediff/command_line.h"
#include "nodediff/crc.h"
#include "nodediff/exit_codes.h"
#include "nodediff/run.h"
#include "tests/nodediff_dir.h"
#include "tests/nodediff_test_lists.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

using nodediff::FormatCrc;

using RunResult = ProgramResult;

RunResult RunKelpieDiff(const std::vector<std::string>& args, const std::string& cwd,
                        const std::map<std::string, std::string>& env = {}) {
  return RunProgramIn(cwd, KELPIEDIFF_PROGRAM, args, env);
}

// ---- Bringing a list up to date

TEST(Update, GeneratedDiffGivesTheConstructedList) {
  struct Case {
    uint32_t seed;
    int body_lines;
    int old_day;
    int new_day;
    bool old_has_ctrl_z;
    bool lower_case_names;
  };
  const Case cases[] = {
      {1, 400, 362, 3, true, false},    // the year's end
      {2, 60, 122, 129, false, false},  // an old list without its Ctrl-Z
      {3, 2500, 366, 7, true, false},   // a year of 366 days
      {4, 0, 100, 107, true, true},     // nothing but a first line; lower-case names
      {5, 1, 1, 8, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    DiffDir dir;
    ListGenerator generator(c.seed);
    ListText old_list = MakeList(Dated(c.old_day), c.old_day, generator.Body(c.body_lines));
    ListText new_list;
    std::string diff;
    generator.MakeDiff(old_list, Dated(c.new_day), c.new_day, &new_list, &diff);
    const std::string list_name = (c.lower_case_names ? "nodelist." : "NODELIST.") + Day3(c.old_day);
    const std::string diff_name = (c.lower_case_names ? "nodediff." : "NODEDIFF.") + Day3(c.new_day);
    const std::string new_name = (c.lower_case_names ? "nodelist." : "NODELIST.") + Day3(c.new_day);
    dir.Write("NL/" + list_name, old_list.Bytes(c.old_has_ctrl_z), kFriday);
    dir.Write("NL/" + diff_name, diff, kFriday + kWeek);

    RunResult r = dir.Run({"NL/NODELIST"});
    EXPECT_EQ(r.out, "applying NL/" + diff_name + " to NL/" + list_name + "\n" +
                         NewListLine(c.new_day, new_list) + "wrote NL/" + new_name + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> expected_files = {diff_name, list_name, new_name};
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(dir.Files(), expected_files);
    EXPECT_EQ(dir.Read("NL/" + new_name), new_list.Bytes());
    EXPECT_EQ(dir.Read("NL/" + list_name), old_list.Bytes(c.old_has_ctrl_z));

    // The new list verifies, and the next run finds nothing to do.
    r = dir.Run({"--verify", "NL/" + new_name});
    EXPECT_EQ(r.out, "NL/" + new_name + ": CRC " + new_list.lines[0].substr(new_list.lines[0].size() - 5) +
                         " verifies\n");
    EXPECT_EQ(r.exit_code, 0);
    r = dir.Run({"NL/NODELIST"});
    EXPECT_EQ(r.out, "NL/" + new_name + " is up to date\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(dir.Files(), expected_files);
  }
}

// Two weeks behind, over the year's end: both diffs apply in day order, the
// list between them is never written, an old diff is left alone and one
// that fits nothing is passed over.
TEST(Update, ChainOfDiffsOverTheYearsEnd) {
  DiffDir dir;
  ListGenerator generator(21);
  ListText list348 = MakeList(Dated(348), 348, generator.Body(200));
  ListText list355, list362, list003, stray;
  std::string diff355, diff362, diff003, diff358;
  generator.MakeDiff(list348, Dated(355), 355, &list355, &diff355);
  generator.MakeDiff(list355, Dated(362), 362, &list362, &diff362);
  generator.MakeDiff(list362, Dated(3), 3, &list003, &diff003);
  generator.MakeDiff(MakeList(Dated(351), 351, generator.Body(5)), Dated(358), 358, &stray,
                     &diff358);
  dir.Write("NL/NODELIST.355", list355.Bytes(), kFriday);
  dir.Write("NL/NODEDIFF.348", diff355, kFriday - kWeek);  // made the list 355
  dir.Write("NL/NODEDIFF.358", diff358, kFriday + 3 * 86400);
  dir.Write("NL/NODEDIFF.362", diff362, kFriday + kWeek);
  dir.Write("NL/NODEDIFF.003", diff003, kFriday + 2 * kWeek);

  RunResult r = dir.Run({"--remove-old", "NL/NODELIST"});
  EXPECT_EQ(r.out,
            "applying NL/NODEDIFF.362 to NL/NODELIST.355\n" + NewListLine(362, list362) +
                "applying NL/NODEDIFF.003 to the new list of day 362\n" +
                NewListLine(3, list003) +
                "passed over NL/NODEDIFF.358: its first line fits no list on the way\n"
                "wrote NL/NODELIST.003\n"
                "removed NL/NODELIST.355\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"NODEDIFF.003", "NODEDIFF.348", "NODEDIFF.358",
                                                   "NODEDIFF.362", "NODELIST.003"}));
  EXPECT_EQ(dir.Read("NL/NODELIST.003"), list003.Bytes());
}

// The list a run starts from is the numbered copy with the newest time
// stamp, the one kelpie would compile.
TEST(Update, StartsFromTheNewestCopy) {
  DiffDir dir;
  ListGenerator generator(31);
  ListText list355 = MakeList(Dated(355), 355, generator.Body(30));
  ListText list362, list003;
  std::string diff362, diff003;
  generator.MakeDiff(list355, Dated(362), 362, &list362, &diff362);
  generator.MakeDiff(list362, Dated(3), 3, &list003, &diff003);
  dir.Write("NL/NODELIST.355", list355.Bytes(), kFriday);
  dir.Write("NL/NODELIST.362", list362.Bytes(), kFriday + kWeek);
  dir.Write("NL/NODEDIFF.003", diff003, kFriday + 2 * kWeek);
  RunResult r = dir.Run({"NL/NODELIST"});
  EXPECT_EQ(r.out, "applying NL/NODEDIFF.003 to NL/NODELIST.362\n" + NewListLine(3, list003) +
                       "wrote NL/NODELIST.003\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("NL/NODELIST.003"), list003.Bytes());
  EXPECT_EQ(dir.Files(),
            (std::vector<std::string>{"NODEDIFF.003", "NODELIST.003", "NODELIST.355", "NODELIST.362"}));
}

// DOS names: a drive, backslashes, and the diffs in a directory of their
// own. The new list takes the old one's spelling.
TEST(Update, DosNamesAndDiffsElsewhere) {
  DiffDir dir;
  MakeDir(dir.path() + "/FIDO/NL");
  MakeDir(dir.path() + "/IN");
  ListGenerator generator(41);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(50));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(3), 3, &new_list, &diff);
  dir.Write("FIDO/NL/nodelist.362", old_list.Bytes());
  dir.Write("IN/NODEDIFF.003", diff, kFriday + kWeek);
  RunResult r = dir.Run({"--diffs", "C:\\IN", "C:\\FIDO\\NL\\NODELIST"},
                        {{"KELPIE_DRIVE_C", dir.path()}});
  EXPECT_EQ(r.out, "applying C:\\IN\\NODEDIFF.003 to C:\\FIDO\\NL\\nodelist.362\n" +
                       NewListLine(3, new_list) + "wrote C:\\FIDO\\NL\\nodelist.003\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Files("FIDO/NL"), (std::vector<std::string>{"nodelist.003", "nodelist.362"}));
  EXPECT_EQ(dir.Files("IN"), (std::vector<std::string>{"NODEDIFF.003"}));
  EXPECT_EQ(dir.Read("FIDO/NL/nodelist.003"), new_list.Bytes());
}

// The new list is named by the day number its first line states, not by
// the diff's extension.
TEST(Update, NamedByTheNewFirstLine) {
  DiffDir dir;
  ListGenerator generator(45);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(20));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(2), 2, &new_list, &diff);
  dir.Write("NL/NODELIST.362", old_list.Bytes());
  dir.Write("NL/NODEDIFF.003", diff, kFriday + kWeek);
  RunResult r = dir.Run({"NL/NODELIST"});
  EXPECT_EQ(r.out, "applying NL/NODEDIFF.003 to NL/NODELIST.362\n" + NewListLine(2, new_list) +
                       "wrote NL/NODELIST.002\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("NL/NODELIST.002"), new_list.Bytes());
}

TEST(Update, NothingNewer) {
  DiffDir dir;
  ListGenerator generator(51);
  ListText list355 = MakeList(Dated(355), 355, generator.Body(10));
  ListText list362;
  std::string diff362;
  generator.MakeDiff(list355, Dated(362), 362, &list362, &diff362);
  dir.Write("NL/NODELIST.362", list362.Bytes(), kFriday + kWeek);
  dir.Write("NL/NODEDIFF.362", diff362, kFriday + kWeek);  // the one already applied
  dir.Write("NL/NODEDIFF.355", "stale\r\n", kFriday);
  const auto before = dir.Snapshot();
  RunResult r = dir.Run({"NL/NODELIST"});
  EXPECT_EQ(r.out, "NL/NODELIST.362 is up to date\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Snapshot(), before);
}

// The new list carries the date of the diff it came from.
TEST(Update, NewListHasTheDiffsDate) {
  DiffDir dir;
  ListGenerator generator(61);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(20));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(3), 3, &new_list, &diff);
  dir.Write("NL/NODELIST.362", old_list.Bytes(), kFriday);
  dir.Write("NL/NODEDIFF.003", diff, kFriday + kWeek);
  ASSERT_EQ(dir.Run({"NL/NODELIST"}).exit_code, 0);
  struct stat st;
  ASSERT_EQ(stat((dir.path() + "/NL/NODELIST.003").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, kFriday + kWeek);
}

// ---- Failures: the exit code, the report, and the directory as it was.

// A list of three lines after its first and diffs made by hand against it.
struct SmallLists {
  const std::vector<std::string> body362 = {"L1", "L2", "L3"};
  const ListText list362 = MakeList(Dated(362), 362, body362);
  const std::vector<std::string> body003 = {"L1", "X", "L3"};
  const std::string header003 = HeaderLine(Dated(3), 3, body003);

  std::string DiffTo003(const std::vector<std::string>& commands) const {
    std::vector<std::string> lines = {list362.lines[0], "D1", "A1", header003};
    lines.insert(lines.end(), commands.begin(), commands.end());
    return CrLfLines(lines);
  }
};

TEST(Failure, NothingIsWritten) {
  SmallLists lists;
  const std::string crc003 = lists.header003.substr(lists.header003.size() - 5);
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;  // under NL, all but the list 362
    int exit_code;
    std::string out;
    std::string err;
  };
  const std::string good003 = lists.DiffTo003({"C1", "D1", "A1", "X", "C1"});
  ListText list003 = MakeList(Dated(3), 3, lists.body003);
  const std::string diff010 =
      CrLfLines({list003.lines[0], "D1", "A1", HeaderLine(Dated(10), 10, lists.body003), "C3"});
  std::string wrong_crc = good003;
  wrong_crc.replace(wrong_crc.find(crc003), 5, crc003 == "00000" ? "00001" : "00000");
  const Case cases[] = {
      {"a diff for another list",
       {{"NODEDIFF.003", CrLfLines({";A another list : 00000", "C4"})}},
       nodediff::kExitDiffMismatch,
       "",
       "kelpiediff: NL/NODEDIFF.003 does not fit NL/NODELIST.362: its first line is not the "
       "list's first line; nothing written\n"},
      {"a week missing",
       {{"NODEDIFF.010", diff010}},
       nodediff::kExitDiffMismatch,
       "",
       "kelpiediff: NL/NODEDIFF.010 does not fit NL/NODELIST.362: its first line is not the "
       "list's first line; nothing written\n"},
      {"a week missing after a diff that applies",
       {{"NODEDIFF.003", good003},
        {"NODEDIFF.017",
         CrLfLines({HeaderLine(Dated(10), 10, lists.body003), "D1", "A1", ";A x : 00000"})}},
       nodediff::kExitDiffMismatch,
       "applying NL/NODEDIFF.003 to NL/NODELIST.362\n" + NewListLine(3, list003),
       "kelpiediff: NL/NODEDIFF.017 does not fit the new list of day 003: its first line is not "
       "the list's first line; nothing written\n"},
      {"a copy past the end",
       {{"NODEDIFF.003", lists.DiffTo003({"C1", "D1", "A1", "X", "C2"})}},
       nodediff::kExitPastEnd,
       "applying NL/NODEDIFF.003 to NL/NODELIST.362\n",
       "kelpiediff: NL/NODEDIFF.003 line 9: C2 runs past the end of the list (4 lines); nothing "
       "written\n"},
      {"a delete past the end",
       {{"NODEDIFF.003", lists.DiffTo003({"C1", "D7"})}},
       nodediff::kExitPastEnd,
       "applying NL/NODEDIFF.003 to NL/NODELIST.362\n",
       "kelpiediff: NL/NODEDIFF.003 line 6: D7 runs past the end of the list (4 lines); nothing "
       "written\n"},
      {"a truncated diff",
       {{"NODEDIFF.003", lists.DiffTo003({"C1", "D1", "A2", "X"})}},
       nodediff::kExitBadDiff,
       "applying NL/NODEDIFF.003 to NL/NODELIST.362\n",
       "kelpiediff: NL/NODEDIFF.003 line 7: A2 adds 2 lines, the diff ends after 1; nothing "
       "written\n"},
      {"a line that is no command",
       {{"NODEDIFF.003", lists.DiffTo003({"C1", "R1", "C2"})}},
       nodediff::kExitBadDiff,
       "applying NL/NODEDIFF.003 to NL/NODELIST.362\n",
       "kelpiediff: NL/NODEDIFF.003 line 6: \"R1\" is not a command (An, Cn or Dn); nothing "
       "written\n"},
      {"control bytes in a line that is no command",
       {{"NODEDIFF.003", lists.DiffTo003({"C1", std::string("C\0" "1\x1b[2J\a\x7f\xe9", 10)})}},
       nodediff::kExitBadDiff,
       "applying NL/NODEDIFF.003 to NL/NODELIST.362\n",
       "kelpiediff: NL/NODEDIFF.003 line 6: \"C\\x001\\x1B[2J\\x07\\x7F\xe9\" is not a command (An, "
       "Cn or Dn); nothing written\n"},
      {"a crc that does not verify",
       {{"NODEDIFF.003", wrong_crc}},
       nodediff::kExitCrcMismatch,
       "applying NL/NODEDIFF.003 to NL/NODELIST.362\n",
       "kelpiediff: the list NL/NODEDIFF.003 makes does not verify: CRC " +
           std::string(crc003 == "00000" ? "00001" : "00000") + " in its first line, " + crc003 +
           " computed; nothing written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffDir dir;
    dir.Write("NL/NODELIST.362", lists.list362.Bytes(), kFriday);
    int64_t time = kFriday;
    for (const auto& [name, bytes] : c.files) dir.Write("NL/" + name, bytes, time += kWeek);
    const auto before = dir.Snapshot();
    RunResult r = dir.Run({"--remove-old", "NL/NODELIST"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

TEST(Failure, NoNumberedList) {
  DiffDir dir;
  dir.Write("NL/NODELIST.ZIP", "PK");
  dir.Write("NL/NODEDIFF.003", "x\r\n");
  for (const std::string& list : {std::string("NL/NODELIST"), std::string("NOPE/NODELIST")}) {
    RunResult r = dir.Run({list});
    EXPECT_EQ(r.exit_code, 2) << list;
    EXPECT_EQ(r.out, "") << list;
    EXPECT_EQ(r.err, "kelpiediff: error 2 finding " + list + ".nnn (file not found)\n");
  }
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"NODEDIFF.003", "NODELIST.ZIP"}));
}

TEST(CommandLine, BadOnesExitWithUsageCode) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "no nodelist given (DIR/NODELIST)"},
      {{"--frobnicate", "NL/NODELIST"}, "unknown option --frobnicate"},
      {{"NL/NODELIST", "NL/OTHER"}, "one nodelist at a time (DIR/NODELIST)"},
      {{"--verify"}, "--verify wants at least one nodelist"},
      {{"NL/NODELIST", "--diffs"}, "--diffs wants a directory"},
  };
  DiffDir dir;
  dir.Write("NL/NODELIST.362", SmallLists().list362.Bytes());
  for (const Case& c : cases) {
    RunResult r = dir.Run(c.args);
    EXPECT_EQ(r.exit_code, nodediff::kExitUsage) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, "kelpiediff: " + c.message + "\nkelpiediff: try 'kelpiediff --help'\n");
  }
  RunResult r = dir.Run({"NL/"});
  EXPECT_EQ(r.exit_code, nodediff::kExitUsage);
  EXPECT_EQ(r.err, "kelpiediff: no nodelist name in NL/ (DIR/NODELIST)\n");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"NODELIST.362"}));

  r = dir.Run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, nodediff::kUsage);
  EXPECT_EQ(r.err, "");

  r = dir.Run({"NL/NODELIST"}, {{"KELPIE_MEMORY", "lots"}});
  EXPECT_EQ(r.exit_code, kErrInvalidParameter);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kelpiediff: error 87 in setting KELPIE_MEMORY: expected a number of bytes, "
            "optionally followed by K or M (" + std::string(DescribeError(87)) + ")\n");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"NODELIST.362"}));
}

// ---- One run at a time, and the file size limit

TEST(OneRunAtATime, ASecondRunOnTheListIsRefusedAndTouchesNothing) {
  SmallLists lists;
  DiffDir dir;
  dir.Write("NL/NODELIST.362", lists.list362.Bytes(), kFriday);
  dir.Write("NL/NODEDIFF.003", lists.DiffTo003({"C1", "D1", "A1", "X", "C1"}), kFriday + kWeek);
  const ListText list003 = MakeList(Dated(3), 3, lists.body003);
  const std::string applying = "applying NL/NODEDIFF.003 to NL/NODELIST.362\n";

  HeldProgram first(dir.path(), KELPIEDIFF_PROGRAM, {"--remove-old", "NL/NODELIST"},
                    applying.size());
  if (!first.held()) GTEST_SKIP() << "a pipe cannot be made one page long here";
  // Held once its new list is complete under the temporary name.
  bool complete = false;
  for (int i = 0; i < 6000 && !complete && first.Running(); ++i) {
    complete = dir.Read("NL/NODELIST.$$1") == list003.Bytes();
    if (!complete) usleep(10000);
  }
  ASSERT_TRUE(complete) << "the first run did not get to its temporary list";
  ASSERT_TRUE(first.Running());
  const auto held = dir.Snapshot();
  EXPECT_EQ(held, (std::map<std::string, std::string>{
                      {"NODEDIFF.003", dir.Read("NL/NODEDIFF.003")},
                      {"NODELIST.$$1", list003.Bytes()},
                      {"NODELIST.$$L", ""},
                      {"NODELIST.362", lists.list362.Bytes()}}));

  for (const std::string& list : {std::string("NL/NODELIST"), std::string("nl/nodelist")}) {
    RunResult second = dir.Run({list});
    EXPECT_EQ(second.exit_code, 32);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "kelpiediff: another kelpiediff run is bringing " + list +
                              " up to date (it holds " + list.substr(0, 3) +
                              "NODELIST.$$L); nothing done\n");
    EXPECT_EQ(dir.Snapshot(), held);
  }
  // --verify takes no lock.
  EXPECT_EQ(dir.Run({"--verify", "NL/NODELIST.$$1"}).exit_code, 0);

  RunResult r = first.Finish();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, applying + NewListLine(3, list003) +
                       "wrote NL/NODELIST.003\nremoved NL/NODELIST.362\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"NODEDIFF.003", "NODELIST.003"}));
  EXPECT_EQ(dir.Read("NL/NODELIST.003"), list003.Bytes());
  // The lock is gone with the run: the next one finds the list up to date.
  r = dir.Run({"NL/NODELIST"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "NL/NODELIST.003 is up to date\n");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"NODEDIFF.003", "NODELIST.003"}));
}

TEST(OneRunAtATime, ALockFileNobodyHoldsIsTakenOver) {
  SmallLists lists;
  DiffDir dir;
  dir.Write("NL/NODELIST.362", lists.list362.Bytes(), kFriday);
  dir.Write("NL/NODEDIFF.003", lists.DiffTo003({"C1", "D1", "A1", "X", "C1"}), kFriday + kWeek);
  dir.Write("NL/nodelist.$$l", "left by a run that was killed");
  RunResult r = dir.Run({"NL/NODELIST"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.Files(),
            (std::vector<std::string>{"NODEDIFF.003", "NODELIST.003", "NODELIST.362"}));
  EXPECT_EQ(dir.Read("NL/NODELIST.003"), MakeList(Dated(3), 3, lists.body003).Bytes());
}

// A write past the file size limit is a full disk: the run reports it,
// removes its temporary files and leaves the old list as it was.
TEST(FileSizeLimit, AWritePastItLeavesTheOldListAlone) {
  DiffDir dir;
  ListGenerator generator(7);
  const ListText old_list = MakeList(Dated(362), 362, generator.Body(600));
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, Dated(3), 3, &new_list, &diff);
  ASSERT_GT(new_list.Bytes().size(), 3 * 4096u);
  dir.Write("NL/NODELIST.362", old_list.Bytes(), kFriday);
  dir.Write("NL/NODEDIFF.003", diff, kFriday + kWeek);
  const auto before = dir.Snapshot();
  RunResult r = RunProgramIn(dir.path(), KELPIEDIFF_PROGRAM, {"--remove-old", "NL/NODELIST"}, {},
                             4096);
  EXPECT_EQ(r.exit_code, kErrWriteShort);
  EXPECT_EQ(r.out, "applying NL/NODEDIFF.003 to NL/NODELIST.362\n");
  EXPECT_EQ(r.err, std::string("kelpiediff: error 101 writing NL/NODELIST.$$1 (") +
                       DescribeError(kErrWriteShort) + ")\n");
  EXPECT_EQ(dir.Snapshot(), before);
}

// ---- --verify

TEST(Verify, ReportsEachList) {
  DiffDir dir;
  ListGenerator generator(71);
  ListText good = MakeList(Dated(362), 362, generator.Body(100));
  const std::string crc = good.lines[0].substr(good.lines[0].size() - 5);
  const std::string other = crc == "00000" ? "00001" : "00000";
  ListText bad = good;
  bad.lines[0].replace(bad.lines[0].size() - 5, 5, other);
  ListText changed = good;
  changed.lines[50] += "x";
  ListText no_crc = good;
  no_crc.lines[0] = ";A list without a CRC";
  std::string lf_only;
  for (const std::string& line : good.lines) lf_only += line + "\n";
  dir.Write("NL/GOOD", good.Bytes());
  dir.Write("NL/NOCTRLZ", good.Bytes(false));
  dir.Write("NL/BADHEAD", bad.Bytes());
  dir.Write("NL/CHANGED", changed.Bytes());
  dir.Write("NL/NOCRC", no_crc.Bytes());
  dir.Write("NL/LFONLY", lf_only);
  dir.Write("NL/TRAILING", good.Bytes() + "not counted\r\n");

  RunResult r = dir.Run({"--verify", "NL/GOOD", "nl\\noctrlz", "NL/TRAILING"});
  EXPECT_EQ(r.out, "NL/GOOD: CRC " + crc + " verifies\nnl\\noctrlz: CRC " + crc +
                       " verifies\nNL/TRAILING: CRC " + crc + " verifies\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);

  r = dir.Run({"--verify", "NL/BADHEAD", "NL/CHANGED", "NL/NOCRC", "NL/LFONLY", "NL/GOOD"});
  std::string changed_crc = FormatCrc(ReferenceCrc(
      CrLfLines(std::vector<std::string>(changed.lines.begin() + 1, changed.lines.end()))));
  std::string lf_crc = FormatCrc(ReferenceCrc(lf_only.substr(lf_only.find('\n') + 1)));
  EXPECT_EQ(r.out, "NL/BADHEAD: CRC " + other + " in its first line, " + crc +
                       " computed: does not verify\n"
                       "NL/CHANGED: CRC " + crc + " in its first line, " + changed_crc +
                       " computed: does not verify\n"
                       "NL/NOCRC: no CRC in its first line: does not verify\n"
                       "NL/LFONLY: CRC " + crc + " in its first line, " + lf_crc +
                       " computed: does not verify\n"
                       "NL/GOOD: CRC " + crc + " verifies\n");
  EXPECT_EQ(r.exit_code, nodediff::kExitCrcMismatch);

  r = dir.Run({"--verify", "NL/GOOD", "NL/MISSING", "NL/BADHEAD"});
  EXPECT_EQ(r.out, "NL/GOOD: CRC " + crc + " verifies\n");
  EXPECT_EQ(r.err, "kelpiediff: error 2 opening NL/MISSING (file not found)\n");
  EXPECT_EQ(r.exit_code, 2);
}

// ---- The real nodelists

std::string RealListsDir() { return KELPIE_REAL_NODELISTS; }

TEST(RealNodelists, Verify) {
  struct stat st;
  if (stat(RealListsDir().c_str(), &st) != 0) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(RealListsDir());
  const std::string dir = RealListsDir();
  RunResult r = RunKelpieDiff({"--verify", dir + "/nodelist.362", dir + "/NODELIST.122"}, "/");
  EXPECT_EQ(r.out, dir + "/nodelist.362: CRC 21696 verifies\n" + dir +
                       "/NODELIST.122: CRC 22374 verifies\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

// The 1996 world list (2.8 MB, no Ctrl-Z) brought forward by a generated
// diff: the scratch copy lives in the test's temporary directory only.
TEST(RealNodelists, GeneratedDiffOnTheWorldList) {
  const std::string real = ReadFile(RealListsDir() + "/nodelist.362");
  if (real.empty()) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(RealListsDir());
  ListText old_list;
  for (size_t at = 0; at < real.size();) {
    size_t end = real.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    old_list.lines.push_back(real.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(old_list.Bytes(false), real);
  ListGenerator generator(81);
  ListText new_list;
  std::string diff;
  generator.MakeDiff(old_list, "Friday, January 3, 1997", 3, &new_list, &diff);
  DiffDir dir;
  dir.Write("NL/nodelist.362", real, kFriday);
  dir.Write("NL/NODEDIFF.003", diff, kFriday + kWeek);
  RunResult r = dir.Run({"NL/NODELIST"});
  EXPECT_EQ(r.out, "applying NL/NODEDIFF.003 to NL/nodelist.362\n" + NewListLine(3, new_list) +
                       "wrote NL/nodelist.003\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(dir.Read("NL/nodelist.003") == new_list.Bytes()) << "the new list differs";
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"NODEDIFF.003", "nodelist.003", "nodelist.362"}));
}

}  // namespace
}  // namespace kelpie::test
