// The real kelpiediff in a fresh directory: exact transcripts, exit codes
// and the files left behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/crc.h"
#include "gtest/gtest.h"
#include "nodediff/command_line.h"
#include "nodediff/exit_codes.h"
#include "nodediff/run.h"
#include "platform/platform_wrapper.h"
#include "platform/profiles.h"
#include "tests/nodediff_archives.h"
#include "tests/nodediff_dir.h"
#include "tests/nodediff_test_lists.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

using nodediff::FormatCrc;
using nodediff::ParseDayNumber;

using RunResult = ProgramResult;

// Runs the program in a working directory of the caller's choice and without a DiffDir. The lists
// in the real nodelist directory are verified in place through it; the tests that write files go
// through dir.Run instead.
RunResult RunKelpieDiff(const std::vector<std::string>& args, const std::string& cwd,
                        const std::map<std::string, std::string>& env = {}) {
  return RunProgramIn(cwd, KELPIEDIFF_PROGRAM, args, env);
}

// ---- Bringing a list up to date

TEST(Update, GeneratedDiffGivesTheConstructedList) {
  // The seed fixes the generated list and diff, so a failing case can be repeated from the number
  // in its trace. The two flags vary how the old list ends and how the file names are spelled.
  struct Case {
    uint32_t seed;
    int body_lines;
    int old_day;
    int new_day;
    bool old_has_ctrl_z;
    bool lower_case_names;
  };
  // Each new day is the old one plus seven, wrapped at the year's end: 362 + 7 = 369, less 366
  // gives 3, and 366 + 7 = 373 gives 7. The other rows stay within one year, such as 122 to 129.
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
    const std::string list_name =
        (c.lower_case_names ? "nodelist." : "NODELIST.") + Day3(c.old_day);
    const std::string diff_name =
        (c.lower_case_names ? "nodediff." : "NODEDIFF.") + Day3(c.new_day);
    // The new list is expected in the spelling of the old one, so a lower-case nodelist.100 must
    // lead to nodelist.107 even though the command line below says NODELIST.
    const std::string new_name = (c.lower_case_names ? "nodelist." : "NODELIST.") + Day3(c.new_day);
    dir.Write("NL/" + list_name, old_list.Bytes(c.old_has_ctrl_z), kFriday);
    dir.Write("NL/" + diff_name, diff, kFriday + kWeek);

    // The argument is in upper case for all the cases, so the lower-case ones also show that names
    // are matched whatever their case, while messages use the spelling found on disk.
    RunResult r = dir.Run({"NL/NODELIST"});
    EXPECT_EQ(r.out, "applying NL/" + diff_name + " to NL/" + list_name + "\n" +
                         NewListLine(c.new_day, new_list) + "wrote NL/" + new_name + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    // Name order is not day order: over the year's end NODELIST.003 sorts before NODELIST.362. The
    // expected names are therefore sorted rather than listed in the order in which they were made.
    std::vector<std::string> expected_files = {diff_name, list_name, new_name};
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(dir.Files(), expected_files);
    // Bytes() without an argument ends with Ctrl-Z, so the new list must have one even in the case
    // whose old list had none.
    EXPECT_EQ(dir.Read("NL/" + new_name), new_list.Bytes());
    // Without --remove-old the old list stays, byte for byte, including the presence or absence of
    // its Ctrl-Z.
    EXPECT_EQ(dir.Read("NL/" + list_name), old_list.Bytes(c.old_has_ctrl_z));

    // The new list verifies, and the next run finds nothing to do.
    r = dir.Run({"--verify", "NL/" + new_name});
    // The last five characters of a list's first line are its CRC in decimal digits. Taking them
    // from there ties the report to the constructed list instead of to a number written into the
    // test.
    EXPECT_EQ(r.out, "NL/" + new_name + ": CRC " +
                         new_list.lines[0].substr(new_list.lines[0].size() - 5) + " verifies\n");
    EXPECT_EQ(r.exit_code, 0);
    // The diff just applied is still in the directory. This run must see that the newest list
    // already has its day, and must not try to apply it a second time.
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
  // The chain is built in order, since each MakeDiff fills in the list that the next one starts
  // from. Only list 355 and the diffs are written to disk; 362 and 003 serve as the expected
  // results.
  ListText list348 = MakeList(Dated(348), 348, generator.Body(200));
  ListText list355, list362, list003, stray;
  std::string diff355, diff362, diff003, diff358;
  generator.MakeDiff(list348, Dated(355), 355, &list355, &diff355);
  generator.MakeDiff(list355, Dated(362), 362, &list362, &diff362);
  generator.MakeDiff(list362, Dated(3), 3, &list003, &diff003);
  // This diff is made against a separate list of day 351, so its first line matches neither 355
  // nor 362 nor 003. Its day 358 lies between the others, which makes it a candidate that has to
  // be tried and rejected.
  generator.MakeDiff(MakeList(Dated(351), 351, generator.Body(5)), Dated(358), 358, &stray,
                     &diff358);
  dir.Write("NL/NODELIST.355", list355.Bytes(), kFriday);
  // This one has both a day and a time stamp before those of the list 355. The expected output
  // does not mention it at all: an old diff is neither applied nor reported as passed over.
  dir.Write("NL/NODEDIFF.348", diff355, kFriday - kWeek);  // made the list 355
  dir.Write("NL/NODEDIFF.358", diff358, kFriday + 3 * 86400);
  dir.Write("NL/NODEDIFF.362", diff362, kFriday + kWeek);
  dir.Write("NL/NODEDIFF.003", diff003, kFriday + 2 * kWeek);

  // With --remove-old the list the run started from goes once the last list is written. List 362
  // existed only on the way, so there is no message about writing or removing it, and the diffs
  // themselves are kept.
  RunResult r = dir.Run({"--remove-old", "NL/NODELIST"});
  EXPECT_EQ(r.out, "applying NL/NODEDIFF.362 to NL/NODELIST.355\n" + NewListLine(362, list362) +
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
  // Both lists are valid starting points, but no diff on disk leads on from 355. Starting there
  // would fail, so success shows that 362 with its later time stamp was taken.
  dir.Write("NL/NODELIST.355", list355.Bytes(), kFriday);
  dir.Write("NL/NODELIST.362", list362.Bytes(), kFriday + kWeek);
  dir.Write("NL/NODEDIFF.003", diff003, kFriday + 2 * kWeek);
  RunResult r = dir.Run({"NL/NODELIST"});
  EXPECT_EQ(r.out, "applying NL/NODEDIFF.003 to NL/NODELIST.362\n" + NewListLine(3, list003) +
                       "wrote NL/NODELIST.003\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("NL/NODELIST.003"), list003.Bytes());
  // List 355 is still there: a run without --remove-old removes neither the list it started from
  // nor any older copy.
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"NODEDIFF.003", "NODELIST.003", "NODELIST.355",
                                                   "NODELIST.362"}));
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
  // KELPIE_DRIVE_C maps drive C: to the scratch directory. The messages must keep the DOS form
  // given on the command line and not show the host path behind it.
  RunResult r =
      dir.Run({"--diffs", "C:\\IN", "C:\\FIDO\\NL\\NODELIST"}, {{"KELPIE_DRIVE_C", dir.path()}});
  EXPECT_EQ(r.out, "applying C:\\IN\\NODEDIFF.003 to C:\\FIDO\\NL\\nodelist.362\n" +
                       NewListLine(3, new_list) + "wrote C:\\FIDO\\NL\\nodelist.003\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  // The new list goes beside the old one, not into the --diffs directory, where the diff is left
  // as the single file.
  EXPECT_EQ(dir.Files("FIDO/NL"), (std::vector<std::string>{"nodelist.003", "nodelist.362"}));
  EXPECT_EQ(dir.Files("IN"), (std::vector<std::string>{"NODEDIFF.003"}));
  EXPECT_EQ(dir.Read("FIDO/NL/nodelist.003"), new_list.Bytes());
}

// Full lists and diffs are taken from the list's own directory and from
// every --diffs directory; a run that finds nothing new names them all.
TEST(Update, EveryDiffsDirectoryAndTheListsOwnAreSearched) {
  // The lists and diffs are made once, before the table, because the expected texts need their
  // contents. All the cases start from the same list362 in a directory of their own.
  ListGenerator generator(47);
  const ListText list362 = MakeList("Friday, December 27, 1996", 362, generator.Body(40));
  const ListText full003 = MakeList("Friday, January 3, 1997", 3, generator.Body(45));
  ListText list003, list010;
  std::string diff003, diff010;
  generator.MakeDiff(list362, "Friday, January 3, 1997", 3, &list003, &diff003);
  generator.MakeDiff(list003, "Friday, January 10, 1997", 10, &list010, &diff010);
  struct Case {
    const char* name;
    std::vector<std::string> args;             // before the list
    std::map<std::string, std::string> files;  // beside NL/NODELIST.362, dated a week later
    std::string out;
    std::string new_list;  // the bytes of NL/NODELIST.nnn written, "" for none
  };
  // A node count leaves out the first line, empty lines and comment lines. A list of 46 lines, for
  // example, with 5 comments or empty lines after its first has 46 - 1 - 5 = 40 nodes.
  int body_comments = 0;
  for (size_t i = 1; i < full003.lines.size(); ++i) {
    body_comments += full003.lines[i].empty() || full003.lines[i][0] == ';';
  }
  // The report for a full list that is taken over as it stands. It is the same whether the list
  // came out of an archive or was a plain file, and in both cases the step is announced as
  // "unpacking".
  const std::string unpacked_nodes =
      "new list: day 003, " + std::to_string(full003.lines.size() - 1 - body_comments) +
      " nodes, CRC " + full003.lines[0].substr(full003.lines[0].size() - 5) + " verifies\n";
  // The rows also fix how directories are named: both --diffs DIR and --diffs=DIR work, and a
  // trailing slash is dropped. INBOUND/ after inbound is the same directory, is searched once and
  // keeps the first spelling; naming NL adds nothing, as the list's own directory is searched
  // already. NODEDIFF.362 has a later time stamp than the list but the list's own day, so its
  // unusable content does not matter.
  const Case cases[] = {
      {"a packed full list in the --diffs directory",
       {"--diffs", "INBOUND"},
       {{"INBOUND/NODELIST.Z03", Zip({{"NODELIST.003", full003.Bytes()}})}},
       "unpacking INBOUND/NODELIST.Z03\n" + unpacked_nodes + "wrote NL/NODELIST.003\n",
       full003.Bytes()},
      {"a plain full list in the --diffs directory",
       {"--diffs", "INBOUND"},
       {{"INBOUND/NODELIST.003", full003.Bytes()}},
       "unpacking INBOUND/NODELIST.003\n" + unpacked_nodes + "wrote NL/NODELIST.003\n",
       full003.Bytes()},
      {"a diff in each of two --diffs directories",
       {"--diffs", "INBOUND", "--diffs=FILES/"},
       {{"FILES/NODEDIFF.010", diff010}, {"INBOUND/NODEDIFF.003", diff003}},
       "applying INBOUND/NODEDIFF.003 to NL/NODELIST.362\n" + NewListLine(3, list003) +
           "applying FILES/NODEDIFF.010 to the new list of day 003\n" + NewListLine(10, list010) +
           "wrote NL/NODELIST.010\n",
       list010.Bytes()},
      {"a diff in the list's own directory, with --diffs",
       {"--diffs", "INBOUND"},
       {{"NL/NODEDIFF.003", diff003}},
       "applying NL/NODEDIFF.003 to NL/NODELIST.362\n" + NewListLine(3, list003) +
           "wrote NL/NODELIST.003\n",
       list003.Bytes()},
      {"nothing new in any",
       {"--diffs", "INBOUND", "--diffs", "FILES"},
       {{"INBOUND/NODEDIFF.362", "stale\r\n"}},
       "NL/NODELIST.362 is up to date (searched NL, INBOUND, FILES)\n",
       ""},
      {"a directory named twice is searched once",
       {"--diffs", "inbound", "--diffs", "NL", "--diffs", "INBOUND/"},
       {{"INBOUND/NODEDIFF.003", diff003}},
       "applying inbound/NODEDIFF.003 to NL/NODELIST.362\n" + NewListLine(3, list003) +
           "wrote NL/NODELIST.003\n",
       list003.Bytes()},
      {"nothing new, a directory named twice",
       {"--diffs", "inbound", "--diffs", "NL/", "--diffs", "INBOUND"},
       {},
       "NL/NODELIST.362 is up to date (searched NL, inbound)\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffDir dir;
    MakeDir(dir.path() + "/INBOUND");
    MakeDir(dir.path() + "/FILES");
    dir.Write("NL/NODELIST.362", list362.Bytes(), kFriday);
    // The inputs are dated a week after the list 362, as a real delivery would be, so their time
    // stamps do not stand in the way of their use.
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes, kFriday + kWeek);
    std::vector<std::string> args = c.args;
    args.push_back("NL/NODELIST");
    RunResult r = dir.Run(args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    // Works out what NL should hold: the starting list, the inputs the case put there itself, and
    // the new list if one is expected. Inputs in INBOUND or FILES are left out, so a copy of them
    // in NL would fail the comparison.
    std::vector<std::string> in_nl = {"NODELIST.362"};
    for (const auto& [name, bytes] : c.files) {
      if (name.rfind("NL/", 0) == 0) in_nl.push_back(name.substr(3));
    }
    // The table gives the bytes but not the name, so the day is found by comparing with list010.
    // The name means something only when new_list is not empty, which is checked before each use.
    const std::string written = c.new_list == list010.Bytes() ? "NODELIST.010" : "NODELIST.003";
    if (!c.new_list.empty()) in_nl.push_back(written);
    std::sort(in_nl.begin(), in_nl.end());
    EXPECT_EQ(dir.Files(), in_nl);
    if (!c.new_list.empty()) {
      EXPECT_EQ(dir.Read("NL/" + written), c.new_list);
    }
    // The sources must survive unchanged, archives included: the run reads them and does not move
    // or delete them.
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(dir.Read(name), bytes) << name;
  }
}

// The new list is named by the day number its first line states, not by
// the diff's extension.
TEST(Update, NamedByTheNewFirstLine) {
  DiffDir dir;
  ListGenerator generator(45);
  ListText old_list = MakeList(Dated(362), 362, generator.Body(20));
  ListText new_list;
  std::string diff;
  // The diff leads to a list of day 2 but is stored below as NODEDIFF.003. The two numbers differ
  // on purpose, since with equal ones the test could not tell which of them named the new list.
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
  // The content is not a diff at all. As its day is older than the list's, it must cause neither
  // an error nor a message.
  dir.Write("NL/NODEDIFF.355", "stale\r\n", kFriday);
  // A snapshot maps the names under NL to their contents. Comparing it afterwards catches a
  // leftover temporary or lock file as well as a changed list.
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
  // An assertion, because without the new list there is no time stamp for the following lines to
  // look at.
  ASSERT_EQ(dir.Run({"NL/NODELIST"}).exit_code, 0);
  struct stat st;
  ASSERT_EQ(stat((dir.path() + "/NL/NODELIST.003").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, kFriday + kWeek);
}

// ---- Failures: the exit code, the report, and the directory as it was.

// A list of three lines after its first and diffs made by hand against it.
struct SmallLists {
  // The order of the members matters: they are initialized in the order of declaration, and
  // list362 and header003 are computed from the bodies declared just before them.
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

// Each case spoils one thing and checks the exit code, both output streams and the directory. The
// exit codes tell apart a diff for another list, a command past the end, a malformed diff and a
// wrong CRC.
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
  // Traced over the old lines header, L1, L2, L3: the opening replaces the header, C1 copies L1,
  // D1 drops L2, A1 adds X, and the last C1 copies L3. The result is body003, so its CRC verifies.
  // The broken diffs below are mostly variations of this one.
  const std::string good003 = lists.DiffTo003({"C1", "D1", "A1", "X", "C1"});
  ListText list003 = MakeList(Dated(3), 3, lists.body003);
  // Starts from list 003 and is sound in itself: C3 copies all three body lines. It fails with
  // list 362 only because the diff between the two is missing.
  const std::string diff010 =
      CrLfLines({list003.lines[0], "D1", "A1", HeaderLine(Dated(10), 10, lists.body003), "C3"});
  // Changes just the CRC digits and leaves the commands good, so the diff applies to its end and
  // fails at the check. The replacement is 00000 unless that is the right value, in which case it
  // is 00001.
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
       "kelpiediff: NL/NODEDIFF.010 does not fit NL/NODELIST.362: the next diff is "
       "NODEDIFF.003 (due a week after day 362), which is missing; nothing written\n"},
      {"a week missing after a diff that applies",
       {{"NODEDIFF.003", good003},
        {"NODEDIFF.017",
         CrLfLines({HeaderLine(Dated(10), 10, lists.body003), "D1", "A1", ";A x : 00000"})}},
       nodediff::kExitDiffMismatch,
       "applying NL/NODEDIFF.003 to NL/NODELIST.362\n" + NewListLine(3, list003),
       "kelpiediff: NL/NODEDIFF.017 does not fit the new list of day 003: the next diff is "
       "NODEDIFF.010 (due a week after day 003), which is missing; nothing written\n"},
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
       {{"NODEDIFF.003", lists.DiffTo003({"C1", std::string("C\0"
                                                            "1\x1b[2J\a\x7f\xe9",
                                                            10)})}},
       nodediff::kExitBadDiff,
       "applying NL/NODEDIFF.003 to NL/NODELIST.362\n",
       "kelpiediff: NL/NODEDIFF.003 line 6: \"C\\x001\\x1B[2J\\x07\\x7F\xe9\" is not a command "
       "(An, "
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
    // Each diff is dated a week after the one before it, the first a week after the list. The map
    // hands them over in name order, which for 003 and 017 is also day order.
    for (const auto& [name, bytes] : c.files) dir.Write("NL/" + name, bytes, time += kWeek);
    const auto before = dir.Snapshot();
    // --remove-old is given although the run must fail: the old list may be removed only after a
    // new one is in place, and a removal that came too early would show in the snapshot.
    RunResult r = dir.Run({"--remove-old", "NL/NODELIST"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// A diff that deletes the list, or most of it, is refused as a truncated
// full list is: the new list's node entries (comments and empty lines do
// not count) against the old list's, after the last diff.
TEST(Failure, ADiffThatDeletesMostOfTheListIsRefusedUnlessForced) {
  // One comment and four node entries, so half is two nodes. The comment is there to show that it
  // is not counted: with it, the sizes would be five lines and not four.
  const std::vector<std::string> body362 = {
      ";S Zone 2", ",1,A_BBS,Town,Ann_Lee,1-2-3,300,", ",2,B_BBS,Town,Bob_Ray,1-2-4,300,",
      ",3,C_BBS,Town,Cat_Fox,1-2-5,300,", ",4,D_BBS,Town,Dan_Hay,1-2-6,300,"};
  const ListText list362 = MakeList(Dated(362), 362, body362);
  // Keeps the first lines of the body, the comment included. body_of(3) therefore has 2 nodes,
  // body_of(4) has 3 and body_of(2) has 1.
  auto body_of = [&body362](size_t kept) {
    return std::vector<std::string>(body362.begin(), body362.begin() + static_cast<long>(kept));
  };
  const ListText list003_empty = MakeList(Dated(3), 3, {});
  const ListText list003_half = MakeList(Dated(3), 3, body_of(3));
  const ListText list003_three = MakeList(Dated(3), 3, body_of(4));
  const ListText list010_one = MakeList(Dated(10), 10, body_of(2));
  // Builds a diff between two of these lists. The opening replaces the first line, and the
  // commands must then account for the whole body of the old list: C3 with D2 covers the five
  // lines of body362, and C2 with D2 the four of list003_three.
  auto diff = [](const ListText& from, const ListText& to, std::vector<std::string> commands) {
    std::vector<std::string> lines = {from.lines[0], "D1", "A1", to.lines[0]};
    lines.insert(lines.end(), commands.begin(), commands.end());
    return CrLfLines(lines);
  };
  // D5 takes out the whole body, comment included, and leaves a list that is just a first line.
  // The diff is well formed and its CRC verifies, so nothing but the size check can stop it.
  const std::string delete_all = diff(list362, list003_empty, {"D5"});
  const std::string applying = "applying NL/NODEDIFF.003 to NL/NODELIST.362\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> diffs;  // under NL, dated a week apart in name order
    int exit_code;
    std::string out;
    std::string err;
    std::map<std::string, std::string> left;  // the lists under NL afterwards; {} for as before
  };
  // The limit is "less than half": 2 of 4 nodes pass, 1 of 4 does not. In the last case the step
  // to 003 leaves 3 nodes and the step to 010 leaves 1, which is compared with the 4 of the list
  // on disk and not with the 3 in between. The refusal comes after the report on the new list, so
  // that line is in out even when nothing is written.
  const Case cases[] = {
      {"every line deleted",
       {"--remove-old", "NL/NODELIST"},
       {{"NODEDIFF.003", delete_all}},
       nodediff::kExitShortList,
       applying + NewListLine(3, list003_empty),
       "kelpiediff: the list NL/NODEDIFF.003 makes holds 0 nodes, less than half the 4 of "
       "NL/NODELIST.362 (a damaged or mistaken diff?); --force takes it; nothing written\n",
       {}},
      {"every line deleted, forced",
       {"--remove-old", "--force", "NL/NODELIST"},
       {{"NODEDIFF.003", delete_all}},
       0,
       applying + NewListLine(3, list003_empty) +
           "wrote NL/NODELIST.003\nremoved NL/NODELIST.362\n",
       "",
       {{"NODELIST.003", list003_empty.Bytes()}}},
      {"half the nodes left",
       {"NL/NODELIST"},
       {{"NODEDIFF.003", diff(list362, list003_half, {"C3", "D2"})}},
       0,
       applying + NewListLine(3, list003_half) + "wrote NL/NODELIST.003\n",
       "",
       {{"NODELIST.003", list003_half.Bytes()}, {"NODELIST.362", list362.Bytes()}}},
      {"each diff of two deletes less than half, both together more",
       {"--remove-old", "NL/NODELIST"},
       {{"NODEDIFF.003", diff(list362, list003_three, {"C4", "D1"})},
        {"NODEDIFF.010", diff(list003_three, list010_one, {"C2", "D2"})}},
       nodediff::kExitShortList,
       applying + NewListLine(3, list003_three) +
           "applying NL/NODEDIFF.010 to the new list of day 003\n" + NewListLine(10, list010_one),
       "kelpiediff: the list NL/NODEDIFF.010 makes holds 1 nodes, less than half the 4 of "
       "NL/NODELIST.362 (a damaged or mistaken diff?); --force takes it; nothing written\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffDir dir;
    dir.Write("NL/NODELIST.362", list362.Bytes(), kFriday);
    int64_t time = kFriday;
    for (const auto& [name, bytes] : c.diffs) dir.Write("NL/" + name, bytes, time += kWeek);
    const auto before = dir.Snapshot();
    RunResult r = dir.Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // An empty left means nothing may change. Otherwise the old list is taken out of the expected
    // files and put back only if the case names it, which lets one table cover runs with and
    // without --remove-old. The diffs stay in both.
    auto expected = before;
    if (!c.left.empty()) {
      expected.erase("NODELIST.362");
      for (const auto& [name, bytes] : c.left) expected[name] = bytes;
    }
    EXPECT_EQ(dir.Snapshot(), expected);
  }
}

// A diff that fits nothing names the diff that is missing: the list's day
// a week on (the year's end after 365 days, or 366 in a leap year), and the
// date it was due, a week after the list's first line's.
TEST(Failure, AMissingWeekNamesTheDiffThatIsDue) {
  const std::vector<std::string> body = {",1,A_BBS,Town,Ann_Lee,1-2-3,300,"};
  // Writes the date out in full in the first line. The message can then give the date on which the
  // missing diff was due, and the year tells whether the day numbers wrap after 365 or 366.
  auto list = [&body](const std::string& date, int day) {
    return MakeList("Friday, " + date, day, body);
  };
  // A diff whose first line is no list's here.
  const std::string stray = CrLfLines({";A FidoNet Nodelist for another week : 00000", "C1"});
  // 2024 has 366 days: 362 + 7 = 369, less 366 is 3, hence NODEDIFF.003 due on January 3, 2025.
  // These two lists share one body, so the diff from one to the other needs only C1 after its new
  // first line.
  const ListText dec27_2024 = list("December 27, 2024", 362);
  const ListText jan3_2025 = list("January 3, 2025", 3);
  struct Case {
    const char* name;
    ListText list;
    std::map<std::string, std::string> diffs;  // under NL
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // The common year wraps after 365: 360 + 7 = 367 gives 002. Over the leap day 54 + 7 = 61 is
  // March 1. For a name with a letter, two digits of the day follow it: 227 + 7 = 234 gives d34.
  // The missing file is named in the spelling of the diff that was found. If the due diff is there
  // but belongs to another list, the message says so and does not call it missing.
  const Case cases[] = {
      {"over a leap year's end",
       dec27_2024,
       {{"NODEDIFF.010", stray}},
       {"NL/NODELIST"},
       "",
       "kelpiediff: NL/NODEDIFF.010 does not fit NL/NODELIST.362: the next diff is NODEDIFF.003 "
       "(due Friday, January 3, 2025), which is missing; nothing written\n"},
      {"over a common year's end",
       list("December 26, 2025", 360),
       {{"NODEDIFF.003", stray}},
       {"NL/NODELIST"},
       "",
       "kelpiediff: NL/NODEDIFF.003 does not fit NL/NODELIST.360: the next diff is NODEDIFF.002 "
       "(due Friday, January 2, 2026), which is missing; nothing written\n"},
      {"the due diff is for another list",
       list("December 26, 2025", 360),
       {{"NODEDIFF.002", stray}},
       {"NL/NODELIST"},
       "",
       "kelpiediff: NL/NODEDIFF.002 does not fit NL/NODELIST.360: its first line is not the "
       "list's first line; nothing written\n"},
      {"over a leap day",
       list("February 23, 2024", 54),
       {{"nodediff.068", stray}},
       {"NL/NODELIST"},
       "",
       "kelpiediff: NL/nodediff.068 does not fit NL/NODELIST.054: the next diff is nodediff.061 "
       "(due Friday, March 1, 2024), which is missing; nothing written\n"},
      {"after a diff that applies",
       dec27_2024,
       {{"NODEDIFF.003", CrLfLines({dec27_2024.lines[0], "D1", "A1", jan3_2025.lines[0], "C1"})},
        {"NODEDIFF.017", stray}},
       {"NL/NODELIST"},
       "applying NL/NODEDIFF.003 to NL/NODELIST.362\n" + NewListLine(3, jan3_2025),
       "kelpiediff: NL/NODEDIFF.017 does not fit the new list of day 003: the next diff is "
       "NODEDIFF.010 (due Friday, January 10, 2025), which is missing; nothing written\n"},
      {"an othernet's diff named by a letter",
       list("August 14, 2020", 227),
       {{"tqwnet.d48", CrLfLines({list("August 28, 2020", 241).lines[0], "C1"})}},
       {"--diff-name", "tqwnet.d", "NL/NODELIST"},
       "",
       "kelpiediff: NL/tqwnet.d48 does not fit NL/NODELIST.227: the next diff is tqwnet.d34 "
       "(due Friday, August 21, 2020), which is missing; nothing written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffDir dir;
    // The extension is read back from the list's first line, so a case states its day once and the
    // file name cannot disagree with it.
    dir.Write("NL/NODELIST." + Day3(ParseDayNumber(c.list.lines[0])), c.list.Bytes(), kFriday);
    for (const auto& [name, bytes] : c.diffs) dir.Write("NL/" + name, bytes, kFriday + kWeek);
    const auto before = dir.Snapshot();
    RunResult r = dir.Run(c.args);
    EXPECT_EQ(r.exit_code, nodediff::kExitDiffMismatch);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// An extension that is not a number does not make a list to start from, and neither does a diff
// without its list. A directory that does not exist gives the same error 2 as one without a
// numbered list.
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
  // A usable list is in place, so the failures below come from the arguments and not from a
  // missing file.
  DiffDir dir;
  dir.Write("NL/NODELIST.362", SmallLists().list362.Bytes());
  for (const Case& c : cases) {
    RunResult r = dir.Run(c.args);
    EXPECT_EQ(r.exit_code, nodediff::kExitUsage) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_EQ(r.err, "kelpiediff: " + c.message + "\nkelpiediff: try 'kelpiediff --help'\n");
  }
  // A path that ends in a slash names a directory but no list. The exit code is the same as above,
  // but the message is a single line without the pointer to --help.
  RunResult r = dir.Run({"NL/"});
  EXPECT_EQ(r.exit_code, nodediff::kExitUsage);
  EXPECT_EQ(r.err, "kelpiediff: no nodelist name in NL/ (DIR/NODELIST)\n");
  // A run that is refused for its arguments leaves no lock or temporary file behind.
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"NODELIST.362"}));

  r = dir.Run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  // The help goes to standard output and matches kUsage exactly, with nothing added around it.
  EXPECT_EQ(r.out, nodediff::kUsage);
  EXPECT_EQ(r.err, "");

  // A malformed setting is fatal even when the command line is good: the run ends with the error
  // for it before it prints or writes anything.
  r = dir.Run({"NL/NODELIST"}, {{"KELPIE_MEMORY", "lots"}});
  EXPECT_EQ(r.exit_code, kErrInvalidParameter);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kelpiediff: error 87 in setting KELPIE_MEMORY: expected a number of bytes, "
            "optionally followed by K or M (" +
                std::string(DescribeError(87)) + ")\n");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"NODELIST.362"}));
}

// ---- One run at a time, and the file size limit

TEST(OneRunAtATime, ASecondRunOnTheListIsRefusedAndTouchesNothing) {
  SmallLists lists;
  DiffDir dir;
  dir.Write("NL/NODELIST.362", lists.list362.Bytes(), kFriday);
  // A complete, good diff, so the first run would succeed if left alone. It must still do so after
  // the second run has been turned away.
  dir.Write("NL/NODEDIFF.003", lists.DiffTo003({"C1", "D1", "A1", "X", "C1"}), kFriday + kWeek);
  const ListText list003 = MakeList(Dated(3), 3, lists.body003);
  const std::string applying = "applying NL/NODEDIFF.003 to NL/NODELIST.362\n";

  // The first run is stopped part way by its own output: the size of the "applying" line is given
  // so that it is held after that line, with its new list not yet in place. If the pipe cannot be
  // made small enough for that, the test is skipped.
  HeldProgram first(dir.path(), KELPIEDIFF_PROGRAM, {"--remove-old", "NL/NODELIST"},
                    applying.size());
  if (!first.held()) GTEST_SKIP() << "a pipe cannot be made one page long here";
  // Held once its new list is complete under the temporary name.
  bool complete = false;
  // Polls every 10 ms, 6000 times at most, which is about a minute. It also stops when the first
  // run ends, so a run that fails early does not use up the whole time.
  for (int i = 0; i < 6000 && !complete && first.Running(); ++i) {
    // Compares the whole content, as the file can exist before it is fully written. A snapshot
    // taken too early would change while the second run is being checked.
    complete = dir.Read("NL/NODELIST.$$1") == list003.Bytes();
    if (!complete) usleep(10000);
  }
  ASSERT_TRUE(complete) << "the first run did not get to its temporary list";
  ASSERT_TRUE(first.Running());
  const auto held = dir.Snapshot();
  // The state in the middle of a run: the finished list under its temporary name, an empty lock
  // file, and the old list still in place although --remove-old was given.
  EXPECT_EQ(held, (std::map<std::string, std::string>{{"NODEDIFF.003", dir.Read("NL/NODEDIFF.003")},
                                                      {"NODELIST.$$1", list003.Bytes()},
                                                      {"NODELIST.$$L", ""},
                                                      {"NODELIST.362", lists.list362.Bytes()}}));

  // The lower-case spelling names the same list and must meet the same lock. The message repeats
  // the list as it was typed, and the first three characters, NL/ or nl/, give the directory part
  // before the name of the lock file.
  for (const std::string& list : {std::string("NL/NODELIST"), std::string("nl/nodelist")}) {
    RunResult second = dir.Run({list});
    EXPECT_EQ(second.exit_code, 32);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "kelpiediff: another kelpiediff run is bringing " + list +
                              " up to date (it holds " + list.substr(0, 3) +
                              "NODELIST.$$L); nothing done\n");
    // The refused run must not clean up the lock or the temporary list, since both belong to the
    // run that is still going.
    EXPECT_EQ(dir.Snapshot(), held);
  }
  // --verify takes no lock.
  EXPECT_EQ(dir.Run({"--verify", "NL/NODELIST.$$1"}).exit_code, 0);

  // Lets the held run go on to its end. It must finish as if the second had not been started, and
  // take its lock and temporary list away with it.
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
  // What counts is whether a run holds the lock, not whether the file is there. The leftover is in
  // lower case and has some text in it; it must be found, taken over and gone at the end, as the
  // list of files below shows.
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
  // Makes sure the new list is well over the limit of 4096 bytes set below. If it fitted, the
  // write would succeed and the test would show nothing.
  ASSERT_GT(new_list.Bytes().size(), 3 * 4096u);
  dir.Write("NL/NODELIST.362", old_list.Bytes(), kFriday);
  dir.Write("NL/NODEDIFF.003", diff, kFriday + kWeek);
  const auto before = dir.Snapshot();
  // The last argument is the file size limit for the program that is started. It does not apply to
  // the test itself, which wrote its larger input files before.
  RunResult r =
      RunProgramIn(dir.path(), KELPIEDIFF_PROGRAM, {"--remove-old", "NL/NODELIST"}, {}, 4096);
  EXPECT_EQ(r.exit_code, kErrWriteShort);
  EXPECT_EQ(r.out, "applying NL/NODEDIFF.003 to NL/NODELIST.362\n");
  // The error names the temporary file: the new list is written there first, so a short write
  // cannot damage a file with a list's real name.
  EXPECT_EQ(r.err, std::string("kelpiediff: error 101 writing NL/NODELIST.$$1 (") +
                       DescribeError(kErrWriteShort) + ")\n");
  EXPECT_EQ(dir.Snapshot(), before);
}

// ---- The weekly job: kelpiediff, then the compile and a lookup

// A list of one net, and the diff that adds the node 2:24/2 to it.
struct WeeklyLists {
  // Body355, added and then the lists: Body362() is called while list362 is being initialized and
  // reads the first two, so they must be declared before it.
  const std::vector<std::string> body355 = {"Zone,2,Europe_Zone,Somewhere,Jane_Roe,1-2-3,9600,CM",
                                            "Host,24,Some_Net,Town,John_Doe,1-2-4,9600,CM",
                                            ",1,Some_BBS,Town,Ann_Lee,1-2-5,9600,CM"};
  const std::string added = ",2,New_BBS,Harbour,Kim_Dee,1-2-6,9600,CM";
  const ListText list355 = MakeList("Friday, December 20, 1996", 355, body355);
  const ListText list362 = MakeList("Friday, December 27, 1996", 362, Body362());
  std::vector<std::string> Body362() const {
    std::vector<std::string> body = body355;
    body.push_back(added);
    return body;
  }
  // C3 copies the three old entries and A1 appends the new one, which leads to Body362().
  std::string Diff362() const {
    return CrLfLines({list355.lines[0], "D1", "A1", list362.lines[0], "C3", "A1", added});
  }
};

// The time of day at the precision the program reads it (time() may lag
// behind it by a tick).
int64_t ClockNow() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// A full list and its diff unpacked in one go share a two-second slot. The
// compile takes the copy with the newest packed time, the first in the
// search on a tie (NODELIST.355 before NODELIST.362), so the new list must
// be in a later slot, yet dated no later than it was written: the node the
// diff added is then found, in both builds.
TEST(WeeklyJob, TheNewListIsTheCopyTheCompileTakes) {
  struct Case {
    const char* name;
    bool now;  // the slot the clock is in, else one a week ago
  };
  const Case cases[] = {{"unpacked a week ago", false}, {"unpacked just now", true}};
  const WeeklyLists lists;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffDir dir;
    // Rounds the clock down to an even second, where a slot begins: second 101 gives 100, and so
    // does 100 itself. The old list and the diff are then both in the slot the clock is in.
    const int64_t slot = c.now ? ClockNow() / 1000000000 / 2 * 2 : kFriday;
    dir.Write("NL/NODELIST.355", lists.list355.Bytes(), slot);
    // In the old case the diff is a second later than the list yet in the same slot. In the
    // current slot it gets the slot's start, because one second more could be ahead of the clock.
    dir.Write("NL/NODEDIFF.362", lists.Diff362(), c.now ? slot : slot + 1);
    RunResult r = dir.Run({"NL/NODELIST"});
    // Taken right after the run and before any other check, so that it is a close upper bound for
    // the time the new list may carry.
    const int64_t after_run = ClockNow();
    EXPECT_EQ(r.out, "applying NL/NODEDIFF.362 to NL/NODELIST.355\n" +
                         NewListLine(362, lists.list362) + "wrote NL/NODELIST.362\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(dir.Read("NL/NODELIST.362"), lists.list362.Bytes());
    struct stat st;
    ASSERT_EQ(stat((dir.path() + "/NL/NODELIST.362").c_str(), &st), 0);
    // The start of the next slot; just now, the run waited for it.
    EXPECT_EQ(st.st_mtime, slot + 2);
    // The date is exactly the start of the slot, with no fraction of a second left over.
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_LE(int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, after_run);

    ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"init"}).exit_code, 0);
    ASSERT_EQ(RunProgramIn(dir.path(), KELPIECONF_PROGRAM, {"add", "NL\\NODELIST"}).exit_code, 0);
    // Both builds compile the same directory in turn, so each has to pick the new list by itself.
    for (const char* compiler : {KELPIE_DOS_PROGRAM, KELPIE_OS2_PROGRAM}) {
      SCOPED_TRACE(compiler);
      RunResult compile = RunProgramIn(dir.path(), compiler, {"-F"}, {{"KELPIE_PLAIN", "1"}});
      EXPECT_EQ(compile.exit_code, 0) << compile.err;
      // Whatever is printed before the first "Reading " is left out of the comparison. The name
      // after it is the point of the test: it shows which copy was compiled.
      const size_t reading = compile.out.find("Reading ");
      ASSERT_NE(reading, std::string::npos) << compile.out;
      EXPECT_EQ(compile.out.substr(reading),
                "Reading NL\\NODELIST.362... Zone     2\n"
                "Sorting by node number...\n"
                "Sorting by sysop name... K\n"
                "\n"
                "    4 nodes processed\n"
                "    2 nets processed\n");
      // Looks up the node that only the diff added. Had the old list been compiled, 2:24/2 would
      // not be in it.
      RunResult view = RunProgramIn(dir.path(), KELPIEVIEW_PROGRAM, {"2:24/2"});
      // The node's fields as the new list has them (its record follows).
      EXPECT_EQ(view.out.substr(0, view.out.find("  Role      ")),
                "2:24/2\n"
                "  Nodelist  1 NL\\NODELIST.362, rest at byte 219, 37 bytes\n"
                "  System    New BBS\n"
                "  Location  Harbour\n"
                "  Sysop     Kim Dee\n"
                "  Phone     1-2-6\n"
                "  Speed     9600\n"
                "  Flags     CM\n");
      EXPECT_EQ(view.err, "");
      EXPECT_EQ(view.exit_code, 0);
    }
  }
}

// The clock of a run on the test platform: Now() is the test's, and a pause
// moves it on by the pause (or not at all, for a clock that stands still).
class TestClock : public PlatformWrapper {
 public:
  // Everything that is not overridden here is left to PlatformWrapper around the inner platform.
  // The inner platform is not owned and must outlive this object.
  TestClock(Platform* inner, int64_t now, bool frozen)
      : PlatformWrapper(inner), now_(now), frozen_(frozen) {}
  int64_t Now() override { return now_; }
  // Returns at once and records each pause, also for a frozen clock. Milliseconds are turned into
  // nanoseconds in 64 bits, as a pause of 3000 times 1000000 would no longer fit an int.
  void Sleep(int milliseconds) override {
    pauses_.push_back(milliseconds);
    if (!frozen_) now_ += int64_t{milliseconds} * 1000000;
  }
  // Keeps the output in memory so that the test can compare it, and reports success.
  int WriteConsole(const void* bytes, size_t size) override {
    out_.append(static_cast<const char*>(bytes), size);
    return kOk;
  }
  void WriteErrorLine(const std::string& line) override { err_ += line + "\n"; }
  const std::vector<int>& pauses() const { return pauses_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // In nanoseconds, the unit in which Now() gives it out.
  int64_t now_;
  bool frozen_;
  std::vector<int> pauses_;
  std::string out_;
  std::string err_;
};

// The modification time in nanoseconds, the unit of TestClock, or -1 if the file cannot be found,
// a value that no case expects.
int64_t WriteTime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// How the new list is dated: by the newest file it came from, unless that
// is in the old list's two-second slot or before it; then at the start of
// the next slot, waited for when the clock has not reached it; never ahead
// of the clock. A wait is bounded: a copy dated far ahead, or a clock that
// does not move, leaves the list dated now, with a warning.
TEST(WeeklyJob, TheNewListIsDatedInALaterSlotAndNeverAhead) {
  constexpr int64_t kSecond = 1000000000;
  const int64_t slot = kFriday;  // an even second: a slot starts there
  // The file dates are in seconds but now and dated are in nanoseconds, so that a case can stand
  // half a second or a single nanosecond away from the edge of a slot.
  struct Case {
    const char* name;
    int64_t old_list;  // seconds
    int64_t diff;      // seconds
    int64_t now;       // nanoseconds
    bool frozen;
    std::vector<int> pauses;
    int64_t dated;  // nanoseconds
    bool warned;
  };
  // From slot + 0.5 s to the next slot at slot + 2 s is 1500 ms. One nanosecond before it the
  // pause is rounded up to 1 ms, and the list still gets the slot's start. A diff in a later slot
  // passes on its own date, odd second included. An old list an hour ahead is not waited for. With
  // a frozen clock the run gives up after eight pauses of 1500 ms, about 12 seconds.
  const Case cases[] = {
      {"one slot, the clock still in it",
       slot,
       slot + 1,
       slot * kSecond + kSecond / 2,
       false,
       {1500},
       (slot + 2) * kSecond,
       false},
      {"one slot, the clock near its end",
       slot,
       slot + 1,
       (slot + 2) * kSecond - 1,
       false,
       {1},
       (slot + 2) * kSecond,
       false},
      {"one slot, the clock past it",
       slot,
       slot + 1,
       (slot + 60) * kSecond,
       false,
       {},
       (slot + 2) * kSecond,
       false},
      {"the diff a week later",
       slot,
       slot + kWeek + 1,
       (slot + kWeek + 60) * kSecond,
       false,
       {},
       (slot + kWeek + 1) * kSecond,
       false},
      {"the diff dated ahead of the clock",
       slot,
       slot + kWeek,
       (slot + 60) * kSecond,
       false,
       {},
       (slot + 60) * kSecond,
       false},
      {"the old list dated ahead of the clock",
       slot + 3600,
       slot,
       (slot + 60) * kSecond,
       false,
       {},
       (slot + 60) * kSecond,
       true},
      {"a clock that stands still", slot, slot + 1, slot * kSecond + kSecond / 2, true,
       std::vector<int>(8, 1500), slot * kSecond + kSecond / 2, true},
  };
  const WeeklyLists lists;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiffDir dir;
    dir.Write("NL/NODELIST.355", lists.list355.Bytes(), c.old_list);
    dir.Write("NL/NODEDIFF.362", lists.Diff362(), c.diff);
    const std::map<std::string, std::string> env;
    // The run takes place inside the test process, on the real scratch directory but with the
    // clock replaced. A separately started program could not be given such a clock, and the waits
    // would take real time.
    std::unique_ptr<Platform> host = MakeTestHost(dir.path(), &env, -2, KelpieDiffProfile());
    TestClock clock(host.get(), c.now, c.frozen);
    EXPECT_EQ(nodediff::RunKelpieDiff(clock, {"NL/NODELIST"}), 0);
    EXPECT_EQ(clock.out(), "applying NL/NODEDIFF.362 to NL/NODELIST.355\n" +
                               NewListLine(362, lists.list362) + "wrote NL/NODELIST.362\n");
    // A list that cannot be dated later than the old one is still written and the run still exits
    // with 0; the warning is the one sign of it.
    EXPECT_EQ(clock.err(), c.warned ? "kelpiediff: warning: NL/NODELIST.362 is dated now, no later "
                                      "than NL/NODELIST.355, which is dated ahead of the clock; "
                                      "kelpie may compile NL/NODELIST.355 instead\n"
                                    : "");
    EXPECT_EQ(clock.pauses(), c.pauses);
    EXPECT_EQ(WriteTime(dir.path() + "/NL/NODELIST.362"), c.dated);
    EXPECT_EQ(dir.Read("NL/NODELIST.362"), lists.list362.Bytes());
  }
}

// ---- --verify

TEST(Verify, ReportsEachList) {
  DiffDir dir;
  ListGenerator generator(71);
  ListText good = MakeList(Dated(362), 362, generator.Body(100));
  const std::string crc = good.lines[0].substr(good.lines[0].size() - 5);
  const std::string other = crc == "00000" ? "00001" : "00000";
  // The copies differ from the good list in one respect each. Here the stated CRC is wrong and the
  // body is right, so the computed value in the report is the good one.
  ListText bad = good;
  bad.lines[0].replace(bad.lines[0].size() - 5, 5, other);
  ListText changed = good;
  // Here the body is changed under an unchanged first line, so the stated CRC is the good one and
  // the computed one differs.
  changed.lines[50] += "x";
  ListText no_crc = good;
  no_crc.lines[0] = ";A list without a CRC";
  // The same lines ended by a bare LF. The CRC covers the line ends as well, so this file must not
  // verify although its text is the same.
  std::string lf_only;
  for (const std::string& line : good.lines) lf_only += line + "\n";
  dir.Write("NL/GOOD", good.Bytes());
  dir.Write("NL/NOCTRLZ", good.Bytes(false));
  dir.Write("NL/BADHEAD", bad.Bytes());
  dir.Write("NL/CHANGED", changed.Bytes());
  dir.Write("NL/NOCRC", no_crc.Bytes());
  dir.Write("NL/LFONLY", lf_only);
  // Bytes() ends with Ctrl-Z, so the extra line comes after the end of the list and must not enter
  // the CRC.
  dir.Write("NL/TRAILING", good.Bytes() + "not counted\r\n");

  // The lists are found whatever the case and the slashes, and each is reported under the name as
  // it was typed.
  RunResult r = dir.Run({"--verify", "NL/GOOD", "nl\\noctrlz", "NL/TRAILING"});
  EXPECT_EQ(r.out, "NL/GOOD: CRC " + crc + " verifies\nnl\\noctrlz: CRC " + crc +
                       " verifies\nNL/TRAILING: CRC " + crc + " verifies\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);

  // A list that does not verify does not end the run: the good one at the end is still checked and
  // reported. The exit code tells of the failures before it.
  r = dir.Run({"--verify", "NL/BADHEAD", "NL/CHANGED", "NL/NOCRC", "NL/LFONLY", "NL/GOOD"});
  // The expected value comes from ReferenceCrc over all the lines but the first, which holds the
  // CRC and is not covered by it.
  std::string changed_crc = FormatCrc(ReferenceCrc(
      CrLfLines(std::vector<std::string>(changed.lines.begin() + 1, changed.lines.end()))));
  // Taken over the raw bytes after the first line, with their LF ends as they are in the file.
  std::string lf_crc = FormatCrc(ReferenceCrc(lf_only.substr(lf_only.find('\n') + 1)));
  EXPECT_EQ(r.out, "NL/BADHEAD: CRC " + other + " in its first line, " + crc +
                       " computed: does not verify\n"
                       "NL/CHANGED: CRC " +
                       crc + " in its first line, " + changed_crc +
                       " computed: does not verify\n"
                       "NL/NOCRC: no CRC in its first line: does not verify\n"
                       "NL/LFONLY: CRC " +
                       crc + " in its first line, " + lf_crc +
                       " computed: does not verify\n"
                       "NL/GOOD: CRC " +
                       crc + " verifies\n");
  EXPECT_EQ(r.exit_code, nodediff::kExitCrcMismatch);

  // A file that cannot be opened does end the run: BADHEAD after it gets no line, and the exit
  // code is 2 and not the one for a CRC mismatch. The result for GOOD has been printed by then.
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
  // The paths given are used from the root directory, and the lists are read where they are.
  // --verify writes nothing, so no scratch copy is needed.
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
  // An empty result stands for a missing file here and skips the test, as the lists may not be
  // present on this machine.
  if (real.empty()) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(RealListsDir());
  ListText old_list;
  // Splits the file at CR LF. For "a\r\nb\r\n" the first line ends at 1 and the next begins at 3.
  // A last line without CR LF fails the assertion, without which the loop would go on from an
  // invalid position.
  for (size_t at = 0; at < real.size();) {
    size_t end = real.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    old_list.lines.push_back(real.substr(at, end - at));
    at = end + 2;
  }
  // Checks that the lines joined again give the file exactly. The diff is made from these lines
  // but applied to the real bytes, so a difference here would look like a fault of the program.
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
  // Compared inside EXPECT_TRUE so that a failure prints a short message and not two lists of
  // several megabytes.
  EXPECT_TRUE(dir.Read("NL/nodelist.003") == new_list.Bytes()) << "the new list differs";
  EXPECT_EQ(dir.Files(),
            (std::vector<std::string>{"NODEDIFF.003", "nodelist.003", "nodelist.362"}));
}

}  // namespace
}  // namespace kelpie::test
