// A nodelist rewritten in place under the same number: the real program
// compiles it as a changed list when its last write is later than the
// index's, dates the new index with the moment it began reading, and
// copes with a list dated ahead of the clock.
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builds/build.h"
#include "driver/run.h"
#include "gtest/gtest.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

constexpr int64_t kSecond = 1000000000;
const int64_t kMonday = UtcSeconds(2026, 11, 2, 12, 0, 0);

// One week's list; sysop is the zone coordinator's name, which stands
// before every other node's line, so a longer one moves them all.
NodelistText Week(const std::string& sysop) {
  NodelistText text(1);
  text.Other(";A Example nodelist")
      .Node("Zone", "2", "Europe_Zone,Somewhere," + sysop + ",1-2-3,9600,CM", 2, 2, 0)
      .Node("Host", "24", "Some_Net,Town,John_Doe,1-2-4,9600,CM", 2, 24, 0)
      .Node("", "1", "Some_BBS,Town,Ann_Lee,1-2-5,9600,CM", 2, 24, 1);
  return text;
}

// What a run that compiles NL\NODELIST.123 alone writes, and the index it
// leaves.
std::string CompileTranscript(const NodelistText& text) {
  return Banner() + ReadingLine("NL\\NODELIST.123", {2}) + "\r\n" +
         SortingAndTotals(text.nodes(), 2);
}
std::string CompiledIndex(const NodelistText& text) {
  return IndexBytes({{"NL\\NODELIST", "123", 2}}, "\x01") + ExpectedSections(text.nodes());
}

// A BBS whose NL\NODELIST.123, written on Monday, the real program has
// compiled (its table named NODELIST.100 before).
void CompileFirst(Bbs& bbs, const NodelistText& text) {
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "100"}}));
  bbs.Write("NL/NODELIST.123", text.text(), kMonday);
  const RunResult r = bbs.Run({});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out, CompileTranscript(text));
  ASSERT_EQ(bbs.Read("NLINDEX.SL2"), CompiledIndex(text));
}

// What kelpieconf list, kelpieview and kelpie decide of the BBS as it is:
// each asked first, then kelpie run, then every program asked again.
void ExpectDecisions(Bbs& bbs, const NodelistText& now, bool changed) {
  const ProgramResult conf = RunProgramIn(bbs.dir(), KELPIECONF_PROGRAM, {"list"});
  EXPECT_EQ(conf.exit_code, 0) << conf.err;
  const std::string conf_says =
      changed ? "The next run compiles the index.\n" : "The next run finds the index up to date.\n";
  EXPECT_TRUE(conf.out.ends_with(conf_says)) << conf.out;
  const ProgramResult view = RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:24/1"});
  EXPECT_EQ(view.exit_code, changed ? 16 : 0) << view.err;
  const std::string old_index = bbs.Read("NLINDEX.SL2");
  const RunResult r = bbs.Run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  if (changed) {
    // Exactly the run of a list whose extension changed.
    EXPECT_EQ(r.out, CompileTranscript(now));
    EXPECT_EQ(bbs.Read("NLINDEX.SL2"), CompiledIndex(now));
  } else {
    EXPECT_EQ(r.out, Banner() + UpToDateLine());
    EXPECT_EQ(bbs.Read("NLINDEX.SL2"), old_index);
  }
  EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
  // Whatever the run did, the next has nothing to do and the lookup answers
  // from the list as it now is.
  EXPECT_EQ(bbs.Run({}).out, Banner() + UpToDateLine());
  EXPECT_TRUE(RunProgramIn(bbs.dir(), KELPIECONF_PROGRAM, {"list"})
                  .out.ends_with("The next run finds the index up to date.\n"));
  const ProgramResult answer = RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:24/1"});
  EXPECT_EQ(answer.exit_code, 0) << answer.err;
  EXPECT_NE(answer.out.find("Sysop     Ann Lee"), std::string::npos) << answer.out;
}

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Every way a list's stamps can change after its compile, and what each
// program decides: a list counts as changed when its last write, where that
// is not ahead of the clock, or its last change (which the host sets on
// every write, rename and new date) is later than the index's date.
TEST(ChangedInPlace, EveryStampChangeAfterTheCompileCountsAsChanged) {
  const NodelistText before = Week("Jane_Roe");
  const NodelistText longer = Week("Jane_Roebuck");  // two characters longer
  const NodelistText same_size = Week("Jane_Rox");
  const NodelistText older = Week("Jane_Ro");  // last week's copy
  ASSERT_NE(before.nodes()[2].rest_offset, longer.nodes()[2].rest_offset);
  ASSERT_EQ(before.text().size(), same_size.text().size());
  const std::string list = "NL/NODELIST.123";
  struct Case {
    const char* what;
    std::function<void(Bbs&)> change;
    const NodelistText* now;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"nothing touched", [](Bbs&) {}, &before, false},
      {"rewritten, its write time a nanosecond after the index's",
       [&](Bbs& b) {
         b.Write(list, longer.text());
         SetMtimeNs(b.Path(list), MtimeNs(b.Path("NLINDEX.SL2")) + 1);
       },
       &longer, true},
      {"rewritten with its old write time kept",
       [&](Bbs& b) { b.Write(list, longer.text(), kMonday); }, &longer, true},
      {"rewritten an hour earlier than it was",
       [&](Bbs& b) { b.Write(list, longer.text(), kMonday - 3600); }, &longer, true},
      {"the same size and write time, other bytes",
       [&](Bbs& b) { b.Write(list, same_size.text(), kMonday); }, &same_size, true},
      {"the same bytes, its write time set back (change time only)",
       [&](Bbs& b) { SetMtime(b.Path(list), kMonday - 86400); }, &before, true},
      {"its mode changed (change time only)",
       [&](Bbs& b) { ASSERT_EQ(chmod(b.Path(list).c_str(), 0600), 0); }, &before, true},
      {"touched, the same bytes", [&](Bbs& b) { Shell("touch '" + b.Path(list) + "'"); }, &before,
       true},
      {"an older copy restored with cp -p",
       [&](Bbs& b) { Shell("cp -p '" + b.Path("NL/KEPT.OLD") + "' '" + b.Path(list) + "'"); },
       &older, true},
      {"a copy made before the compile renamed over it",
       [&](Bbs& b) { ASSERT_EQ(rename(b.Path("NL/KEPT.OLD").c_str(), b.Path(list).c_str()), 0); },
       &older, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    // Put aside before the compile, dated as last week's list was.
    bbs.Write("NL/KEPT.OLD", older.text(), kMonday - 7 * 86400);
    CompileFirst(bbs, before);
    c.change(bbs);
    ExpectDecisions(bbs, *c.now, c.changed);
  }
}

// Stamps NL\NODELIST.123 with the host's clock the moment the compile
// opens it, as a writer that rewrote it while the compile read it would.
class WrittenWhileRead : public FaultPlatform {
 public:
  explicit WrittenWhileRead(Platform* inner) : FaultPlatform(inner) {}
  int OpenReadOnly(const std::string& name, FileHandle* file) override {
    const int error = FaultPlatform::OpenReadOnly(name, file);
    if (error == kOk && name == "NL\\NODELIST.123" && stamped == 0) {
      stamped = inner()->Now();
      if (inner()->SetFileTime(name, stamped) != kOk) stamped = -1;
    }
    return error;
  }
  int64_t stamped = 0;
};

TEST(ChangedInPlace, AListWrittenWhileTheCompileReadItCountsAsChangedNextTime) {
  Bbs bbs;
  const NodelistText text = Week("Jane_Roe");
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "100"}}));
  bbs.Write("NL/NODELIST.123", text.text(), kMonday);
  const std::map<std::string, std::string> env;
  std::unique_ptr<Platform> host = MakeTestHost(bbs.dir(), &env, -2, BuildProfile());
  WrittenWhileRead platform(host.get());
  ASSERT_EQ(RunCompiler(platform, {}), 0) << platform.errors();
  ASSERT_GT(platform.stamped, 0) << "the compile opened no NL\\NODELIST.123";
  EXPECT_EQ(platform.console(), CompileTranscript(text));
  EXPECT_EQ(platform.CountOps(FileOp::kSetTime, "NLINDEX.BAR"), 1);
  // The index is dated before the list was read, not when it was done.
  const int64_t index_time = MtimeNs(bbs.Path("NLINDEX.SL2"));
  EXPECT_LT(index_time, platform.stamped);
  EXPECT_GT(index_time, kMonday * kSecond);

  const RunResult r = bbs.Run({});
  EXPECT_EQ(r.out, CompileTranscript(text));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bbs.Run({}).out, Banner() + UpToDateLine());
}

// How a warning shows a time: UTC, to the second.
std::string UtcText(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  gmtime_r(&t, &parts);
  char text[64];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

std::string Program() { return Build::kProgramName; }

// The lookup of 2:24/1 answers, with this sysop at the zone's head.
void ExpectLookup(Bbs& bbs, const std::string& zone_sysop) {
  const ProgramResult view = RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:24/1"});
  EXPECT_EQ(view.exit_code, 0) << view.err;
  EXPECT_EQ(view.err, "");
  EXPECT_NE(view.out.find("Sysop     Ann Lee"), std::string::npos) << view.out;
  const ProgramResult zone = RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:2/0"});
  EXPECT_NE(zone.out.find("Sysop     " + zone_sysop), std::string::npos) << zone.out;
}

// A list dated a day ahead: warned of on every run while it stays ahead,
// compiled once; the index keeps the clock's date, so the list touched, and
// then rewritten in place, is compiled each time.
TEST(ChangedInPlace, AListDatedAheadOfTheClockIsWarnedOfOnEveryRunAndHidesNoChange) {
  Bbs bbs;
  const NodelistText text = Week("Jane_Roe");
  const int64_t ahead = static_cast<int64_t>(time(nullptr)) + 86400;
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "123"}}));
  bbs.Write("NL/NODELIST.123", text.text());
  SetMtimeNs(bbs.Path("NL/NODELIST.123"), ahead * kSecond + kSecond / 2);
  const std::string warning =
      Program() + ": warning: nodelist NL\\NODELIST.123 is dated " + UtcText(ahead) +
      ", ahead of this machine's clock: its date tells nothing, so it counts as changed when "
      "the system's own change time of the file is later than the index's; date it right "
      "(touch it) to end this warning\n";

  RunResult r = bbs.Run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, CompileTranscript(text));
  EXPECT_EQ(r.err, warning);
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"), CompiledIndex(text));
  EXPECT_LE(MtimeNs(bbs.Path("NLINDEX.SL2")), static_cast<int64_t>(time(nullptr) + 1) * kSecond)
      << "the index is dated by the clock, never by the list";

  r = bbs.Run({});
  EXPECT_EQ(r.out, Banner() + UpToDateLine());
  EXPECT_EQ(r.err, warning);
  ExpectLookup(bbs, "Jane Roe");

  // Dated right: a change, and the warning ends.
  Shell("touch '" + bbs.Path("NL/NODELIST.123") + "'");
  EXPECT_EQ(RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:24/1"}).exit_code, 16);
  r = bbs.Run({});
  EXPECT_EQ(r.out, CompileTranscript(text));
  EXPECT_EQ(r.err, "");
  // Rewritten in place, a line longer, its date kept: compiled again.
  const int64_t kept = MtimeNs(bbs.Path("NL/NODELIST.123"));
  const NodelistText after = Week("Jane_Roebuck");
  bbs.Write("NL/NODELIST.123", after.text());
  SetMtimeNs(bbs.Path("NL/NODELIST.123"), kept);
  EXPECT_EQ(RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:24/1"}).exit_code, 16);
  r = bbs.Run({});
  EXPECT_EQ(r.out, CompileTranscript(after));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"), CompiledIndex(after));
  ExpectLookup(bbs, "Jane Roebuck");
}

// Inside the minute a list may be ahead unwarned, an edit two seconds after
// the compile is still seen.
TEST(ChangedInPlace, AListDatedInsideTheToleranceHidesNoEdit) {
  Bbs bbs;
  const NodelistText text = Week("Jane_Roe");
  const int64_t now = static_cast<int64_t>(time(nullptr));
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "100"}}));
  bbs.Write("NL/NODELIST.123", text.text(), now + 50);
  RunResult r = bbs.Run({});
  EXPECT_EQ(r.out, CompileTranscript(text));
  EXPECT_EQ(r.err, "");
  ExpectLookup(bbs, "Jane Roe");
  const NodelistText after = Week("Jane_Roebuck");
  // Edited a moment later: dated by the clock, well before the list's date.
  bbs.Write("NL/NODELIST.123", after.text());
  EXPECT_EQ(RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:24/1"}).exit_code, 16);
  r = bbs.Run({});
  EXPECT_EQ(r.out, CompileTranscript(after));
  EXPECT_EQ(r.err, "");
  ExpectLookup(bbs, "Jane Roebuck");
}

// An old copy dated a day ahead stays the newest by its date when a rightly
// dated one arrives; the warning says so and what to delete, and following
// it compiles the new copy.
TEST(ChangedInPlace, TheWarningOfACopyDatedAheadNamesTheCopyItIsChosenOver) {
  Bbs bbs;
  const NodelistText old_week = Week("Jane_Roe");
  const NodelistText new_week = Week("Jane_Roebuck");
  const int64_t now = static_cast<int64_t>(time(nullptr));
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "365"}}));
  bbs.Write("NL/NODELIST.001", old_week.text(), now + 86400);
  RunResult r = bbs.Run({});
  ASSERT_EQ(r.exit_code, 0);
  ASSERT_NE(r.err.find("NODELIST.001 is dated"), std::string::npos) << r.err;

  bbs.Write("NL/NODELIST.008", new_week.text(), now - 60);
  const std::string warning =
      Program() + ": warning: nodelist NL\\NODELIST.001 is dated " + UtcText(now + 86400) +
      ", ahead of this machine's clock: it is taken as the newest copy, since copies are chosen "
      "by their dates, over NODELIST.008 (dated " +
      UtcText(now - 60) +
      "); if NODELIST.008 is the list to use, delete NL\\NODELIST.001 or date it back before "
      "NODELIST.008's date, else date it right (touch it)\n";
  r = bbs.Run({});
  EXPECT_EQ(r.out, Banner() + UpToDateLine());
  EXPECT_EQ(r.err, warning);

  // The advice followed: the copy meant is compiled.
  ASSERT_EQ(unlink(bbs.Path("NL/NODELIST.001").c_str()), 0);
  r = bbs.Run({});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Banner() + ReadingLine("NL\\NODELIST.008", {2}) + "\r\n" +
                       SortingAndTotals(new_week.nodes(), 2));
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"),
            IndexBytes({{"NL\\NODELIST", "008", 2}}, "\x01") + ExpectedSections(new_week.nodes()));
}

// The host's clock through the test platform, set back by a day from the
// moment a test chooses.
class SteppedClock : public FaultPlatform {
 public:
  explicit SteppedClock(Platform* inner) : FaultPlatform(inner) {}
  int64_t Now() override { return inner()->Now() - back; }
  int64_t back = 0;
};

// The clock set back after a compile: the index is dated ahead of it, and
// every list changed in the day set back over has a change time ahead of it.
// Until the clock passes them again, kelpie compiles on every run (warning
// of the index, then of the list's change time); no run says up to date
// from a date it cannot compare. (kelpieview's and kelpieconf's decisions
// on the same clock are in their own tests.)
TEST(ChangedInPlace, AClockSetBackCountsTheListsChangedUntilItPassesTheirChange) {
  Bbs bbs;
  const NodelistText text = Week("Jane_Roe");
  CompileFirst(bbs, text);
  const std::map<std::string, std::string> env;
  std::unique_ptr<Platform> host = MakeTestHost(bbs.dir(), &env, -2, BuildProfile());
  const int64_t back = 86400 * kSecond;
  const int64_t index_time = MtimeNs(bbs.Path("NLINDEX.SL2"));

  SteppedClock compile(host.get());
  compile.back = back;
  ASSERT_EQ(RunCompiler(compile, {}), 0) << compile.errors();
  EXPECT_EQ(compile.console(), CompileTranscript(text));
  EXPECT_NE(compile.errors().find("NLINDEX.SL2 is dated "), std::string::npos) << compile.errors();
  EXPECT_LT(MtimeNs(bbs.Path("NLINDEX.SL2")), index_time) << "dated by the clock set back";
  // The list's change time is still ahead of the clock: changed again.
  SteppedClock again(host.get());
  again.back = back;
  ASSERT_EQ(RunCompiler(again, {}), 0) << again.errors();
  EXPECT_EQ(again.console(), CompileTranscript(text));
  EXPECT_NE(again.errors().find("nodelist NL\\NODELIST.123 was last changed at "),
            std::string::npos)
      << again.errors();
  EXPECT_NE(again.errors().find("it counts as changed on every run until then; touch it"),
            std::string::npos)
      << again.errors();
  EXPECT_EQ(RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:24/1"}).exit_code, 16)
      << "the index is dated a day before the list's change";

  // Once the clock has passed them, one compile and then up to date.
  EXPECT_EQ(bbs.Run({}).out, CompileTranscript(text));
  EXPECT_EQ(bbs.Run({}).out, Banner() + UpToDateLine());
  ExpectLookup(bbs, "Jane Roe");
}

}  // namespace
}  // namespace kelpie::test
