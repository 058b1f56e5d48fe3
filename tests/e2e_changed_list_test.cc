// A nodelist rewritten in place under the same number: the real program
// compiles it as a changed list when its last write is later than the
// index's, dates the new index with the moment it began reading, and
// copes with a list dated ahead of the clock.
#include <ctime>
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

TEST(ChangedInPlace, ALaterLastWriteThanTheIndexsCompilesAsAChangedList) {
  const NodelistText before = Week("Jane_Roe");
  const NodelistText after = Week("Jane_Roebuck");  // two characters longer
  ASSERT_NE(before.nodes()[2].rest_offset, after.nodes()[2].rest_offset);
  struct Case {
    const char* what;
    int64_t after_index;  // the list's last write less the index's, in ns
    bool rewritten;       // new bytes; else the same bytes written again
    bool compiles;
  };
  const std::vector<Case> cases = {
      {"a nanosecond later, in the same two-second slot", 1, true, true},
      {"an hour later", 3600 * kSecond, true, true},
      {"the same bytes written again later", kSecond, false, true},
      {"the index's own time", 0, false, false},
      {"an hour before the index (an older copy restored with its time)", -3600 * kSecond, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    CompileFirst(bbs, before);
    // Compiled on Tuesday, at full precision: every time here is past.
    const int64_t index_time = (kMonday + 86400) * kSecond + 123456789;
    SetMtimeNs(bbs.Path("NLINDEX.SL2"), index_time);
    const NodelistText& now = c.rewritten ? after : before;
    bbs.Write("NL/NODELIST.123", now.text());
    SetMtimeNs(bbs.Path("NL/NODELIST.123"), index_time + c.after_index);
    const std::string old_index = bbs.Read("NLINDEX.SL2");

    const RunResult r = bbs.Run({});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    if (c.compiles) {
      // Exactly the run of a list whose extension changed.
      EXPECT_EQ(r.out, CompileTranscript(now));
      EXPECT_EQ(bbs.Read("NLINDEX.SL2"), CompiledIndex(now));
    } else {
      EXPECT_EQ(r.out, Banner() + UpToDateLine());
      EXPECT_EQ(bbs.Read("NLINDEX.SL2"), old_index);
      EXPECT_EQ(MtimeNs(bbs.Path("NLINDEX.SL2")), index_time);
    }
    EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
    // Whatever the run did, the next one has nothing to do.
    EXPECT_EQ(bbs.Run({}).out, Banner() + UpToDateLine());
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

TEST(ChangedInPlace, AListDatedAheadOfTheClockIsWarnedOfAndCompiledOnce) {
  Bbs bbs;
  const NodelistText text = Week("Jane_Roe");
  // The same number the table holds: only the date can tell a change. The
  // date is 400 days ahead of this machine's clock (the half second shows
  // that the index takes it at full precision).
  const int64_t ahead = static_cast<int64_t>(time(nullptr)) + 400 * 86400;
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "123"}}));
  bbs.Write("NL/NODELIST.123", text.text());
  SetMtimeNs(bbs.Path("NL/NODELIST.123"), ahead * kSecond + kSecond / 2);
  const std::string program = Build::kProgramName;
  const std::string warning = program + ": warning: nodelist NL\\NODELIST.123 is dated " +
                              UtcText(ahead) +
                              ", ahead of this machine's clock: the index is dated so too, and "
                              "until then a nodelist changed in place is not noticed (touch the "
                              "list and run " + program + " -F to mend it)\n";

  RunResult r = bbs.Run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, CompileTranscript(text));
  EXPECT_EQ(r.err, warning);
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"), CompiledIndex(text));
  EXPECT_EQ(MtimeNs(bbs.Path("NLINDEX.SL2")), ahead * kSecond + kSecond / 2);

  // Once: then up to date, with the warning every run.
  r = bbs.Run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Banner() + UpToDateLine());
  EXPECT_EQ(r.err, warning);

  // kelpieview answers from it.
  const RunResult view = RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:24/1"});
  EXPECT_EQ(view.exit_code, 0) << view.err;
  EXPECT_EQ(view.err, "");
  EXPECT_NE(view.out.find("Sysop     Ann Lee"), std::string::npos) << view.out;

  // The mend: the list dated right, and one forced compile dates the index
  // by the clock again; a change in place is then noticed.
  SetMtime(bbs.Path("NL/NODELIST.123"), kMonday);
  r = bbs.Run({"-F"});
  EXPECT_EQ(r.out, CompileTranscript(text));
  EXPECT_EQ(r.err, "");
  const int64_t mended = MtimeNs(bbs.Path("NLINDEX.SL2"));
  EXPECT_LT(mended, ahead * kSecond);
  const NodelistText after = Week("Jane_Roebuck");
  bbs.Write("NL/NODELIST.123", after.text());
  SetMtimeNs(bbs.Path("NL/NODELIST.123"), mended + kSecond);
  r = bbs.Run({});
  EXPECT_EQ(r.out, CompileTranscript(after));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"), CompiledIndex(after));
}

}  // namespace
}  // namespace kelpie::test
