// kelpieview over an index one of whose nodelists was written after it was
// compiled: no node is shown from it, every answer ends with one line that
// names it and 16, and the summary and the check say which it is.
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/fault_platform.h"
#include "platform/profiles.h"
#include "tests/test_util.h"
#include "tests/view_fixture.h"
#include "view/program.h"

namespace kelpie::test {
namespace {

// Compiles a fixture index, then sets the modification times of its nodelists relative to the
// index's own and runs the viewer over it. The first test takes one directory through equal time,
// one nanosecond later and compiled again, comparing each refused answer with output saved while
// the lists still counted as unchanged. The second changes two lists at once to see which one is
// named. The index time has to be read after the compile, since it is the point the list times are
// set from.
constexpr int64_t kSecond = 1000000000;
const char kChangedLine[] =
    "kelpieview: nodelist OTHER.045 changed after NLINDEX.SL2 was compiled: run kelpie to "
    "compile it again\n";

TEST(ViewChanged, ANodelistWrittenAfterTheIndexStopsEveryAnswerWith16) {
  Fixture fixture;
  ViewBbs bbs;
  fixture.WriteTo(bbs);
  ASSERT_EQ(bbs.Compile(KELPIE_DOS_PROGRAM).exit_code, 0);
  const int64_t index_time = MtimeNs(bbs.Path("NLINDEX.SL2"));
  // Untouched since the compile, the list is as it was compiled. (A new
  // date set on it, even the index's own, is a change the host stamps: see
  // ANewDateOrModeIsAChangeAndAClockSetBackAnswersNothing.)
  const ProgramResult summary = bbs.View({});
  ASSERT_EQ(summary.exit_code, 0) << summary.err;
  const ProgramResult json_summary = bbs.View({"--json"});
  ASSERT_EQ(json_summary.exit_code, 0);
  ASSERT_EQ(bbs.View({"2:241/1"}).exit_code, 0);
  const std::string kept_line = "Nodelist 3: OTHER.045, HighestZone 2, present\n";
  ASSERT_NE(summary.out.find(kept_line), std::string::npos) << summary.out;

  // A nanosecond later: written after the compile.
  SetMtimeNs(bbs.Path("OTHER.045"), index_time + 1);
  std::string changed_summary = summary.out;
  changed_summary.replace(
      changed_summary.find(kept_line), kept_line.size(),
      "Nodelist 3: OTHER.045, HighestZone 2, present, changed after the index\n");
  std::string changed_json = json_summary.out;
  const std::string other = "\"file\":\"OTHER.045\",\"highest_zone\":2,\"present\":true";
  ASSERT_NE(changed_json.find(other), std::string::npos) << changed_json;
  changed_json.insert(changed_json.find(other) + other.size(), ",\"changed_after_index\":true");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a lookup in the changed list", {"2:241/1"}, ""},
      {"a lookup in the list that did not change", {"2:240/1"}, ""},
      {"a lookup as JSON", {"--json", "2:240/1"}, ""},
      {"a net", {"2:241"}, ""},
      {"sysops", {"--sysop", "Ann"}, ""},
      {"the user list", {"--userlist", "USERS.LST"}, ""},
      {"the summary, shown whole", {}, changed_summary},
      {"the summary as JSON", {"--json"}, changed_json},
      {"the check, one problem",
       {"--check"},
       "problem: nodelist OTHER.045 changed after NLINDEX.SL2 was compiled; the entries were not "
       "checked against it\nNLINDEX.SL2 is not sound: 1 problem\n"},
      {"the check as JSON",
       {"--json", "--check"},
       "{\"index\":\"NLINDEX.SL2\",\"sound\":false,\"problems\":[\"nodelist OTHER.045 changed "
       "after NLINDEX.SL2 was compiled; the entries were not checked against it\"],"
       "\"problem_count\":1,\"notes\":[],\"note_count\":0,\"node_entries\":" +
           std::to_string(fixture.InNet()) +
           ",\"name_entries\":" + std::to_string(fixture.nodes.size()) + ",\"nodelists\":3}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = bbs.View(c.args);
    EXPECT_EQ(r.exit_code, 16);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, kChangedLine);
  }
  EXPECT_FALSE(FileExists(bbs.Path("USERS.LST")));

  // Compiled again, it answers.
  ASSERT_EQ(RunIn(bbs.dir(), KELPIE_DOS_PROGRAM, {}).exit_code, 0);
  EXPECT_EQ(bbs.View({"2:241/1"}).exit_code, 0);
  const ProgramResult check = bbs.View({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_EQ(bbs.View({}).out, summary.out);
}

// The host stamps every change of a file, so a list given back its old date
// (cp -p, tar, unzip) or another mode changed all the same; and with the
// clock set back behind the index's date no change can be told, so nothing
// is answered until kelpie has compiled again.
TEST(ViewChanged, ANewDateOrModeIsAChangeAndAClockSetBackAnswersNothing) {
  Fixture fixture;
  ViewBbs bbs;
  fixture.WriteTo(bbs);
  ASSERT_EQ(bbs.Compile(KELPIE_DOS_PROGRAM).exit_code, 0);
  const int64_t index_time = MtimeNs(bbs.Path("NLINDEX.SL2"));
  ASSERT_EQ(bbs.View({"2:241/1"}).exit_code, 0);
  SetMtimeNs(bbs.Path("OTHER.045"), index_time - 3600 * kSecond);
  ProgramResult r = bbs.View({"2:241/1"});
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_EQ(r.err, kChangedLine);
  ASSERT_EQ(RunIn(bbs.dir(), KELPIE_DOS_PROGRAM, {}).exit_code, 0);
  ASSERT_EQ(bbs.View({"2:241/1"}).exit_code, 0);
  ASSERT_EQ(chmod(bbs.Path("OTHER.045").c_str(), 0600), 0);
  EXPECT_EQ(bbs.View({"2:241/1"}).exit_code, 16);
  ASSERT_EQ(RunIn(bbs.dir(), KELPIE_DOS_PROGRAM, {}).exit_code, 0);

  // The clock set back a day, through the test platform.
  class SteppedClock : public FaultPlatform {
   public:
    using FaultPlatform::FaultPlatform;
    int64_t Now() override { return inner()->Now() - 86400 * kSecond; }
  };
  const std::map<std::string, std::string> env;
  std::unique_ptr<Platform> host = MakeTestHost(bbs.dir(), &env, -2, KelpieViewProfile());
  SteppedClock stepped(host.get());
  EXPECT_EQ(view::RunKelpieView(stepped, {"2:241/1"}), 16);
  EXPECT_EQ(stepped.console(), "");
  EXPECT_NE(stepped.errors().find(" is dated "), std::string::npos) << stepped.errors();
  EXPECT_NE(stepped.errors().find(", ahead of this machine's clock, so whether nodelist "
                                  "NODELIST.123 changed after it cannot be told: run kelpie to "
                                  "compile it again"),
            std::string::npos)
      << stepped.errors();
  SteppedClock check(host.get());
  EXPECT_EQ(view::RunKelpieView(check, {"--check"}), 16);
  EXPECT_NE(check.console().find("problem: NLINDEX.SL2 is dated "), std::string::npos)
      << check.console();
  // On the right clock it answers.
  EXPECT_EQ(bbs.View({"2:241/1"}).exit_code, 0);
}

TEST(ViewChanged, TheFirstChangedNodelistByTableNumberIsNamed) {
  Fixture fixture;
  ViewBbs bbs;
  fixture.WriteTo(bbs);
  ASSERT_EQ(bbs.Compile(KELPIE_OS2_PROGRAM).exit_code, 0);
  const int64_t index_time = MtimeNs(bbs.Path("NLINDEX.SL2"));
  SetMtimeNs(bbs.Path("OTHER.045"), index_time + kSecond);
  // NODELIST.123 gets the later time of the two, so a viewer that reported the earliest change
  // would name OTHER.045 and fail here.
  SetMtimeNs(bbs.Path("NODELIST.123"), index_time + 2 * kSecond);
  const ProgramResult r = bbs.View({"--sysop", "Smith"});
  EXPECT_EQ(r.exit_code, 16);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "kelpieview: nodelist NODELIST.123 changed after NLINDEX.SL2 was compiled: run kelpie "
            "to compile it again\n");
}

}  // namespace
}  // namespace kelpie::test
