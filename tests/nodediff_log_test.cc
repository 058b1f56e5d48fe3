// kelpiediff's line in the run log (--log FILE or KELPIE_LOG): one per run,
// what it applied and wrote, that it found nothing new, or why it refused,
// with the run itself the same as without the log.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/nodediff_archives.h"
#include "tests/nodediff_dir.h"
#include "tests/nodediff_test_lists.h"
#include "tests/run_log_lines.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

// A list of day 362, the diff to day 3 and the one from there to day 10.
struct Week {
  // Each diff fits just the list before it: diff003 turns list362 into list003, and diff010 turns
  // list003 into list010.
  ListText list362, list003, list010;
  std::string diff003, diff010;
  Week() {
    ListGenerator generator(7);
    // The days cross a new year: a week after day 362 of 1996, a year of 366 days, is 362 + 7 -
    // 366 = day 3.
    list362 = MakeList(Dated(362), 362, generator.Body(30));
    generator.MakeDiff(list362, Dated(3), 3, &list003, &diff003);
    generator.MakeDiff(list003, Dated(10), 10, &list010, &diff010);
  }
};

// The last line on standard error without the program's name: the words
// a failure's log line must repeat.
std::string LastErrorWords(const ProgramResult& r) {
  std::string err = r.err;
  // Without this the search for the last line break would find the one that ends the text, and the
  // last line would come out empty.
  if (!err.empty() && err.back() == '\n') err.pop_back();
  const std::string last =
      err.substr(err.rfind('\n') == std::string::npos ? 0 : err.rfind('\n') + 1);
  const std::string prefix = "kelpiediff: ";
  // Given "kelpiediff: a" and "kelpiediff: b" on two lines, the result is "b". A last line without
  // the prefix gives a text that shows what was there instead, so the comparison with the log
  // fails readably.
  return last.rfind(prefix, 0) == 0 ? last.substr(prefix.size()) : "(no error line: " + last + ")";
}

// One outcome and the log line it must leave. lay_out runs four times per case, each time on a
// fresh directory, so it must write the same files at every call.
struct Case {
  const char* name;
  std::function<void(DiffDir&)> lay_out;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int exit_code;
  // The line without its stamp; "" for a failure, whose line is
  // "! KDIF exit N: " and its last error line's words.
  std::string line;
};

// The CRC is the last five characters of a list's first line, as 12345 in "Day number 122 :
// 12345".
std::string StatedCrc(const ListText& list) {
  return list.lines[0].substr(list.lines[0].size() - 5);
}

// Each case runs four times: with the log named by KELPIE_LOG and by --log, and beside each of
// these once without a log on the same files. The pair must agree in exit code, both outputs and
// the files under NL.
TEST(RunLog, EachOutcomeIsOneLineAndTheRunIsOtherwiseTheSame) {
  // The lay_out functions hold a reference to this, so it must outlive the table of cases.
  const Week w;
  const std::vector<Case> cases = {
      {"a diff applied",
       [&w](DiffDir& d) {
         d.Write("NL/NODELIST.362", w.list362.Bytes());
         d.Write("NL/NODEDIFF.003", w.diff003, kFriday + kWeek);
       },
       {"NL/NODELIST"},
       {},
       0,
       "+ KDIF applied NL/NODEDIFF.003 to NL/NODELIST.362; wrote NL/NODELIST.003"},
      {"two diffs applied, the old list removed",
       [&w](DiffDir& d) {
         d.Write("NL/NODELIST.362", w.list362.Bytes());
         d.Write("NL/NODEDIFF.003", w.diff003, kFriday + kWeek);
         d.Write("NL/NODEDIFF.010", w.diff010, kFriday + 2 * kWeek);
       },
       {"--remove-old", "NL/NODELIST"},
       {},
       0,
       "+ KDIF applied NL/NODEDIFF.003 to NL/NODELIST.362; applied NL/NODEDIFF.010 to the new "
       "list of day 003; wrote NL/NODELIST.010; removed NL/NODELIST.362"},
      {"a packed full list",
       [&w](DiffDir& d) {
         d.Write("NL/NODELIST.362", w.list362.Bytes());
         d.Write("NL/NODELIST.Z03", Zip({{"NODELIST.003", w.list003.Bytes()}}), kFriday + kWeek);
       },
       {"NL/NODELIST"},
       {},
       0,
       "+ KDIF unpacked NL/NODELIST.Z03; wrote NL/NODELIST.003"},
      {"up to date",
       [&w](DiffDir& d) { d.Write("NL/NODELIST.362", w.list362.Bytes()); },
       {"NL/NODELIST"},
       {},
       0,
       "+ KDIF NL/NODELIST.362 is up to date"},
      {"up to date, strict",
       [&w](DiffDir& d) { d.Write("NL/NODELIST.362", w.list362.Bytes()); },
       {"NL/NODELIST"},
       {{"KELPIE_STRICT", "1"}},
       14,
       "+ KDIF NL/NODELIST.362 is up to date; exit 14"},
      {"a control byte in the directory's name",
       [&w](DiffDir& d) {
         // DiffDir makes NL alone, so this directory has to be made first. The escape ends before
         // the L, which is no hex digit.
         MakeDir(d.path() + "/N\x1bL");
         d.Write("N\x1bL/NODELIST.362", w.list362.Bytes());
       },
       {"N\x1bL/NODELIST"},
       {},
       0,
       "+ KDIF N\\x1BL/NODELIST.362 is up to date"},
      {"a diff that does not fit",
       [&w](DiffDir& d) {
         d.Write("NL/NODELIST.362", w.list362.Bytes());
         // This diff was made against the list of day 3, which is absent here, so it cannot be
         // applied to day 362.
         d.Write("NL/NODEDIFF.010", w.diff010, kFriday + kWeek);
       },
       {"NL/NODELIST"},
       {},
       7,
       ""},
      {"a damaged packed diff",
       [&w](DiffDir& d) {
         d.Write("NL/NODELIST.362", w.list362.Bytes());
         // The first four bytes are a ZIP member's signature, so the file passes for an archive
         // until its contents are read.
         d.Write("NL/NODEDIFF.Z03", "PK\x03\x04 not a zip at all", kFriday + kWeek);
       },
       {"NL/NODELIST"},
       {},
       12,
       ""},
      {"a shorter full list refused",
       [&w](DiffDir& d) {
         d.Write("NL/NODELIST.362", w.list362.Bytes());
         // The packed list comes from MakeList like the others, with a single node line, so the
         // case turns on its length and not on a wrong CRC.
         d.Write("NL/NODELIST.Z03",
                 Zip({{"NODELIST.003", MakeList(Dated(3), 3, {",1,A,B,C,D,E"}).Bytes()}}),
                 kFriday + kWeek);
       },
       {"NL/NODELIST"},
       {},
       16,
       ""},
      {"no list at all",
       [](DiffDir&) {},
       {"NL/NODELIST"},
       {},
       2,
       "! KDIF error 2 finding NL/NODELIST.nnn (file not found)"},
      {"a bad command line",
       [](DiffDir&) {},
       {"--bogus"},
       {},
       87,
       "! KDIF exit 87: unknown option --bogus"},
      {"lists verified",
       [&w](DiffDir& d) {
         d.Write("NL/NODELIST.362", w.list362.Bytes());
         d.Write("NL/NODELIST.003", w.list003.Bytes());
       },
       {"--verify", "NL/NODELIST.362", "NL/NODELIST.003"},
       {},
       0,
       "+ KDIF NL/NODELIST.362: CRC " + StatedCrc(w.list362) + " verifies; NL/NODELIST.003: CRC " +
           StatedCrc(w.list003) + " verifies"},
      {"a list that does not verify",
       [&w](DiffDir& d) {
         std::string bytes = w.list362.Bytes();
         // Flipping one bit keeps the length and the line ends as they were, so the CRC is what
         // fails.
         bytes[bytes.size() - 4] ^= 1;  // the last line's last character
         d.Write("NL/NODELIST.362", bytes);
       },
       {"--verify", "NL/NODELIST.362"},
       {},
       1,
       "exit 1: <out>"},
  };
  for (const Case& c : cases) {
    for (bool option : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (option ? ", --log" : ", KELPIE_LOG"));
      // Two directories with different paths can still give equal output, because the arguments
      // name the lists relative to the directory the program runs in.
      DiffDir logged;
      DiffDir plain;
      c.lay_out(logged);
      c.lay_out(plain);
      // Copies, because the run without a log below still needs the case's own arguments and
      // environment.
      std::map<std::string, std::string> env = c.env;
      std::vector<std::string> args = c.args;
      if (option) {
        // Put in front of the case's arguments, so that in the --bogus case the log is already
        // named when the unknown option is met.
        args.insert(args.begin(), {"--log", logged.path() + "/diff.log"});
        // The option comes first: the setting names a log that stays empty.
        env["KELPIE_LOG"] = logged.path() + "/other.log";
      } else {
        env["KELPIE_LOG"] = logged.path() + "/diff.log";
      }
      ProgramResult with_log = logged.Run(args, env);
      ProgramResult without = plain.Run(c.args, c.env);
      EXPECT_EQ(with_log.exit_code, c.exit_code);
      EXPECT_EQ(with_log.exit_code, without.exit_code);
      EXPECT_EQ(with_log.out, without.out);
      EXPECT_EQ(with_log.err, without.err);
      // The log lies beside NL and not in it, so it does not show up as a difference here.
      EXPECT_EQ(logged.Snapshot(), plain.Snapshot());
      std::string line = c.line;
      // The expected words come from the run's own error output. For the diff that does not fit,
      // the line is "! KDIF exit 7: " followed by what the last error line says after the
      // program's name.
      if (line.empty())
        line = "! KDIF exit " + std::to_string(c.exit_code) + ": " + LastErrorWords(with_log);
      // A marker, not a line to expect: a failed --verify reports on standard output, so the words
      // are taken from there, less the final line break.
      if (line == "exit 1: <out>") {
        std::string out = with_log.out;
        out.pop_back();
        line = "! KDIF exit 1: " + out;
      }
      // Comparing with a vector of one element checks the number of lines as well as the text.
      EXPECT_EQ(LogLinesWithoutStamps(logged.Read("diff.log")), std::vector<std::string>{line});
      EXPECT_FALSE(FileExists(logged.path() + "/other.log"));
    }
  }
}

// A malformed KELPIE_MEMORY ends the run before its command line is read:
// the setting's log has the line.
TEST(RunLog, AMalformedMemorySettingIsLogged) {
  DiffDir dir;
  ProgramResult r = dir.Run({"NL/NODELIST"},
                            {{"KELPIE_MEMORY", "12Q"}, {"KELPIE_LOG", dir.path() + "/diff.log"}});
  EXPECT_EQ(r.exit_code, 87);
  EXPECT_EQ(
      LogLinesWithoutStamps(dir.Read("diff.log")),
      std::vector<std::string>{"! KDIF error 87 in setting KELPIE_MEMORY: expected a number of "
                               "bytes, optionally followed by K or M (invalid parameter)"});
}

// The option and the setting both name the same file, so a line written by either route would
// create it and fail the test.
TEST(RunLog, HelpAndVersionLeaveNoLine) {
  for (const char* arg : {"--help", "--version"}) {
    DiffDir dir;
    ProgramResult r = dir.Run({arg, "--log", dir.path() + "/diff.log"},
                              {{"KELPIE_LOG", dir.path() + "/diff.log"}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(FileExists(dir.path() + "/diff.log")) << arg;
  }
}

TEST(RunLog, ALogThatCannotBeWrittenIsAWarningAndChangesNothingElse) {
  const Week w;
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a run that fails" : "a run that applies a diff");
    DiffDir logged;
    DiffDir plain;
    // Both directories get the same list and diff. The diff of day 10 does not fit the list of day
    // 362 and makes the run fail with 7; the diff of day 3 applies.
    for (DiffDir* d : {&logged, &plain}) {
      d->Write("NL/NODELIST.362", w.list362.Bytes());
      d->Write("NL/NODEDIFF." + std::string(fails ? "010" : "003"), fails ? w.diff010 : w.diff003,
               kFriday + kWeek);
    }
    // A directory stands where the log should be, so opening it as a file fails. It is made in the
    // logged directory alone and outside NL, which keeps the snapshots comparable.
    MakeDir(logged.path() + "/LOGS");
    ProgramResult with_log = logged.Run({"--log", logged.path() + "/LOGS", "NL/NODELIST"});
    ProgramResult without = plain.Run({"NL/NODELIST"});
    EXPECT_EQ(with_log.exit_code, fails ? 7 : 0);
    EXPECT_EQ(with_log.exit_code, without.exit_code);
    EXPECT_EQ(with_log.out, without.out);
    // The warning comes after everything the run itself wrote, including a failing run's error
    // lines, and leaves the exit code alone.
    EXPECT_EQ(with_log.err, without.err + "kelpiediff: warning: cannot write the log " +
                                logged.path() + "/LOGS: error 5 (access denied)\n");
    EXPECT_EQ(logged.Snapshot(), plain.Snapshot());
  }
}

TEST(RunLog, LogOptionWantsAFile) {
  DiffDir dir;
  // Two ways to leave out the file: --log as the last argument with nothing after it, and --log=
  // with nothing behind the sign. The directory holds no list, yet the code is 87 and not the 2 of
  // a missing list, so the command line is refused first.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"NL/NODELIST", "--log"}, {"--log=", "NL/NODELIST"}}) {
    ProgramResult r = dir.Run(args);
    EXPECT_EQ(r.exit_code, 87);
    EXPECT_EQ(r.err, "kelpiediff: --log wants a file\nkelpiediff: try 'kelpiediff --help'\n");
  }
}

}  // namespace
}  // namespace kelpie::test
