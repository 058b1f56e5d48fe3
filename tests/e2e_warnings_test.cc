// The real program telling the sysop why a run did less than it should:
// the warnings on standard error, the strict exit codes, and the plain
// transcript for logs. Standard output stays the same bytes throughout.
#include <map>
#include <string>
#include <vector>

#include "builds/build.h"
#include "gtest/gtest.h"
#include "platform/fault_platform.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

const int64_t kMonday = UtcSeconds(2026, 11, 2, 12, 0, 0);

const std::string kNotFound =
    "NLINDEX.SL2 not found; please set up nodelists in CONFIG.\a\r\n";

// Warning lines, <BBS> standing for the BBS directory.
std::string Warnings(const Bbs& bbs, const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += Build::kProgramName + (": warning: " + line) + "\n";
  for (size_t at; (at = all.find("<BBS>")) != std::string::npos;) all.replace(at, 5, bbs.dir());
  return all;
}

// Two zones, three nodes with the sysops Jane Roe, John Doe and Ann Poe.
NodelistText TwoZones() {
  NodelistText text(1);
  text.Other(";A two zones")
      .Node("Zone", "1", "Zone_One,Here,Jane_Roe,1-1-1,9600,CM", 1, 1, 0)
      .Node("", "5", "Node_Five,Here,John_Doe,1-1-5,9600,CM", 1, 1, 5)
      .Node("Zone", "2", "Zone_Two,There,Ann_Poe,1-2-1,9600,CM", 2, 2, 0);
  return text;
}

// text with the BBS directory shown as <BBS>.
std::string Unrooted(const Bbs& bbs, std::string text) {
  for (size_t at; (at = text.find(bbs.dir())) != std::string::npos;) {
    text.replace(at, bbs.dir().size(), "<BBS>");
  }
  return text;
}

struct Case {
  const char* name;
  std::function<void(Bbs&)> lay_out;
  std::map<std::string, std::string> env;  // "@" stands for the BBS directory
  std::vector<std::string> args;
  std::string out_after_banner;
  std::vector<std::string> warnings;
  int strict_code;  // the exit code with KELPIE_STRICT=1; 0 without it
};

TEST(Warnings, EachSilentEndTellsWhyAndStrictRunsSayItInTheExitCode) {
  const NodelistText two_zones = TwoZones();
  const std::string compiled = ReadingLine("NODELIST.123", {1, 2}) + "\r\n" +
                               SortingAndTotals(two_zones.nodes(), 2);
  const std::vector<Case> cases = {
      {"no index, no RIVUV, no CONFIG.SL2", [](Bbs&) {}, {}, {}, kNotFound,
       {"no NLINDEX.SL2 in the current directory (<BBS>)",
        "RIVUV is not set: CONFIG.SL2 was looked for in the current directory",
        "no CONFIG.SL2 at CONFIG.SL2 -> <BBS>/CONFIG.SL2"},
       40},
      {"RIVUV on a drive with no mapping", [](Bbs&) {}, {{"RIVUV", "Q:\\HOME"}}, {"-F"}, kNotFound,
       {"no NLINDEX.SL2 in the current directory (<BBS>)",
        "RIVUV is Q:\\HOME -> unmapped drive Q: (set KELPIE_DRIVE_Q to its host directory)",
        "no CONFIG.SL2 at Q:\\HOME\\CONFIG.SL2 -> unmapped drive Q: (set KELPIE_DRIVE_Q to its "
        "host directory)"},
       40},
      {"CONFIG.SL2 names a directory without the index",
       [](Bbs& b) {
         b.Write("HOME/CONFIG.SL2", ConfigBytes("C:\\IDX\\"));
         MakeDir(b.Path("IDX"));
       },
       {{"RIVUV", "C:\\HOME"}, {"KELPIE_DRIVE_C", "@"}}, {}, kNotFound,
       {"no NLINDEX.SL2 in the current directory (<BBS>)", "RIVUV is C:\\HOME -> <BBS>/HOME",
        "no NLINDEX.SL2 in the index directory that C:\\HOME\\CONFIG.SL2 names, C:\\IDX\\ -> "
        "<BBS>/IDX/NLINDEX.SL2"},
       40},
      {"an up-to-date index whose nodelist has no numbered copy",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "123", 2}}));
         MakeDir(b.Path("NL"));
       },
       {}, {}, UpToDateLine(),
       {"nodelist NL\\NODELIST has no numbered copy: nothing matches NL\\NODELIST.* -> "
        "<BBS>/NL/NODELIST.*"},
       41},
      {"a nodelist on a drive with no mapping, forced",
       [](Bbs& b) { b.Write("NLINDEX.SL2", IndexBytes({{"C:\\NL\\NODELIST", "123"}})); }, {},
       {"-F"}, "Nodelist C:\\NL\\NODELIST not found\a\r\nNo nodes found!\a\r\n",
       {"nodelist C:\\NL\\NODELIST has no numbered copy: nothing matches C:\\NL\\NODELIST.* -> "
        "unmapped drive C: (set KELPIE_DRIVE_C to its host directory)",
        "nodelist C:\\NL\\NODELIST.123 -> unmapped drive C: (set KELPIE_DRIVE_C to its host "
        "directory) cannot be opened: error 3 (path not found)"},
       41},
      {"a nodelist that is a directory is access denied, not missing",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}, {"OTHER", "001"}}));
         b.Write("OTHER.001", TwoZones().text(), kMonday);
         MakeDir(b.Path("NODELIST.123"));
       },
       {}, {"-F"}, "",
       {"nodelist NODELIST has no numbered copy: nothing matches NODELIST.* -> <BBS>/NODELIST.*",
        "nodelist NODELIST.123 -> <BBS>/NODELIST.123 cannot be opened: error 5 (access denied)"},
       41},
      {"nodelists with no nodes",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
         b.Write("NODELIST.123", ";A only comments\r\n", kMonday);
       },
       {}, {"-F"}, ReadingLine("NODELIST.123", {}) + "\r\nNo nodes found!\a\r\n", {}, 42},
      {"a full compile", [&](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
         b.Write("NODELIST.123", two_zones.text(), kMonday);
       },
       {}, {"-F"}, compiled, {}, 0},
  };
  for (const Case& c : cases) {
    for (bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (strict ? ", strict" : ""));
      Bbs bbs;
      c.lay_out(bbs);
      std::map<std::string, std::string> env;
      for (const auto& [key, value] : c.env) env[key] = value == "@" ? bbs.dir() : value;
      // Any other value leaves the exit codes as they are.
      env["KELPIE_STRICT"] = strict ? "1" : "yes";
      RunResult r = bbs.Run(c.args, env);
      if (!c.out_after_banner.empty()) {
        EXPECT_EQ(r.out, Banner() + c.out_after_banner);
      }
      EXPECT_EQ(r.err, Warnings(bbs, c.warnings));
      EXPECT_EQ(r.exit_code, strict ? c.strict_code : 0);
    }
  }
}

TEST(Warnings, AnErrorStopStaysTheLastLineOnStandardError) {
  Bbs bbs;
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\GONE", "001"}, {"NODELIST", "123"}}));
  bbs.Write("NODELIST.123", TwoZones().text(), kMonday);
  // A directory where the new index is made stops the run after the compile.
  MakeDir(bbs.Path("NLINDEX.BAR"));
  RunResult r = bbs.Run({"-F"}, {{"KELPIE_STRICT", "1"}});
  const std::string program = Build::kProgramName;
  EXPECT_EQ(r.err, Warnings(bbs, {"nodelist NL\\GONE has no numbered copy: nothing matches "
                                  "NL\\GONE.* -> <BBS>/NL/GONE.*",
                                  "nodelist NL\\GONE.001 -> <BBS>/NL/GONE.001 cannot be opened: "
                                  "error 3 (path not found)"}) +
                       program + ": error 5 creating NLINDEX.BAR (access denied)\n");
  EXPECT_EQ(r.exit_code, 5);
}

// The plain transcript: the bytes a terminal would show, lines ending in LF.
TEST(PlainTranscript, BackspacesAppliedBellsDroppedLinesEndInLineFeed) {
  const NodelistText two_zones = TwoZones();
  std::string banner = Banner();
  for (size_t at; (at = banner.find("\r\n")) != std::string::npos;) banner.replace(at, 2, "\n");
  struct PlainCase {
    const char* name;
    std::function<void(Bbs&)> lay_out;
    std::vector<std::string> args;
    std::string plain_after_banner;
  };
  const std::vector<PlainCase> cases = {
      {"a compile with two zones and three sysops",
       [&](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
         b.Write("NODELIST.123", two_zones.text(), kMonday);
       },
       {"-F"},
       // The zone numbers overwrite each other; of the letters A, J, only the
       // last stays where each was written.
       "Reading NODELIST.123... Zone     2\n"
       "Sorting by node number...\n"
       "Sorting by sysop name... J\n"
       "\n"
       "    3 nodes processed\n"
       "    2 nets processed\n"},
      {"the index not found, its BEL dropped", [](Bbs&) {}, {"3"},
       "Excluding zones: 3\n\nNLINDEX.SL2 not found; please set up nodelists in CONFIG.\n"},
      {"no nodes", [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
         b.Write("NODELIST.123", ";A only comments\r\n", kMonday);
       },
       {"-F"}, "Reading NODELIST.123... Zone      \nNo nodes found!\n"},
  };
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs plain_bbs;
    c.lay_out(plain_bbs);
    RunResult plain = plain_bbs.Run(c.args, {{"KELPIE_PLAIN", "1"}});
    EXPECT_EQ(plain.out, banner + c.plain_after_banner);
    // Without the setting (or with another value) the bytes are the console's own.
    Bbs raw_bbs;
    c.lay_out(raw_bbs);
    RunResult raw = raw_bbs.Run(c.args, {{"KELPIE_PLAIN", "0"}});
    EXPECT_NE(raw.out, plain.out);
    EXPECT_NE(raw.out.find("\r\n"), std::string::npos);
    EXPECT_EQ(raw.exit_code, plain.exit_code);
    EXPECT_EQ(Unrooted(raw_bbs, raw.err), Unrooted(plain_bbs, plain.err));
  }
}

TEST(PlainTranscript, ALineAnErrorStopInterruptsIsEndedFirst) {
  Bbs bbs;
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
  bbs.Write("NODELIST.123", TwoZones().text(), kMonday);
  RunResult r = bbs.RunInProcess({"-F"}, {Fault{FileOp::kRead, "NODELIST.123", 1, kErrGeneralFailure}},
                                 -1, {{"KELPIE_PLAIN", "1"}});
  std::string banner = Banner();
  for (size_t at; (at = banner.find("\r\n")) != std::string::npos;) banner.replace(at, 2, "\n");
  EXPECT_EQ(r.out, banner + "Reading NODELIST.123... Zone      \n");
  EXPECT_EQ(r.err, std::string(Build::kProgramName) +
                       ": error 31 reading NODELIST.123 (general failure)\n");
  EXPECT_EQ(r.exit_code, 31);
}

}  // namespace
}  // namespace kelpie::test
