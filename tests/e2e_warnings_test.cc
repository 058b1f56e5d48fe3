// The real program telling the sysop why a run did less than it should:
// the warnings on standard error, the strict exit codes, and the plain
// transcript for logs. Standard output stays the same bytes throughout.
#include <algorithm>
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

const std::string kNotFound = "NLINDEX.SL2 not found; please set up nodelists in CONFIG.\a\r\n";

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
  const std::string compiled =
      ReadingLine("NODELIST.123", {1, 2}) + "\r\n" + SortingAndTotals(two_zones.nodes(), 2);
  const std::vector<Case> cases = {
      {"no index, no RIVUV, no CONFIG.SL2",
       [](Bbs&) {},
       {},
       {},
       kNotFound,
       {"no NLINDEX.SL2 in the current directory (<BBS>)",
        "RIVUV is not set: CONFIG.SL2 was looked for in the current directory",
        "no CONFIG.SL2 at CONFIG.SL2 -> <BBS>/CONFIG.SL2"},
       40},
      {"RIVUV on a drive with no mapping",
       [](Bbs&) {},
       {{"RIVUV", "Q:\\HOME"}},
       {"-F"},
       kNotFound,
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
       {{"RIVUV", "C:\\HOME"}, {"KELPIE_DRIVE_C", "@"}},
       {},
       kNotFound,
       {"no NLINDEX.SL2 in the current directory (<BBS>)", "RIVUV is C:\\HOME -> <BBS>/HOME",
        "no NLINDEX.SL2 in the index directory that C:\\HOME\\CONFIG.SL2 names, C:\\IDX\\ -> "
        "<BBS>/IDX/NLINDEX.SL2"},
       40},
      {"an up-to-date index whose nodelist has no numbered copy",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "123", 2}}));
         MakeDir(b.Path("NL"));
       },
       {},
       {},
       UpToDateLine(),
       {"nodelist NL\\NODELIST has no numbered copy: nothing matches NL\\NODELIST.* -> "
        "<BBS>/NL/NODELIST.*"},
       41},
      {"a nodelist on a drive with no mapping, forced",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"C:\\NL\\NODELIST", "123"}}));
       },
       {},
       {"-F"},
       "Nodelist C:\\NL\\NODELIST not found\a\r\nNo nodes found!\a\r\n",
       {"nodelist C:\\NL\\NODELIST has no numbered copy: nothing matches C:\\NL\\NODELIST.* -> "
        "unmapped drive C: (set KELPIE_DRIVE_C to its host directory)",
        "nodelist C:\\NL\\NODELIST.123 -> unmapped drive C: (set KELPIE_DRIVE_C to its host "
        "directory) cannot be opened: error 3 (path not found)",
        "no nodes found: none of the configured nodelists could be read; the old index is kept"},
       41},
      {"a nodelist that is a directory is access denied, not missing",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}, {"OTHER", "001"}}));
         b.Write("OTHER.001", TwoZones().text(), kMonday);
         MakeDir(b.Path("NODELIST.123"));
       },
       {},
       {"-F"},
       "",
       {"nodelist NODELIST has no numbered copy: nothing matches NODELIST.* -> <BBS>/NODELIST.*",
        "nodelist NODELIST.123 -> <BBS>/NODELIST.123 cannot be opened: error 5 (access denied)"},
       41},
      {"nodelists with no nodes",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
         b.Write("NODELIST.123", ";A only comments\r\n", kMonday);
       },
       {},
       {"-F"},
       ReadingLine("NODELIST.123", {}) + "\r\nNo nodes found!\a\r\n",
       {"no nodes found in NODELIST.123; the old index is kept"},
       42},
      {"nodes but no net",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}, {"OTHER", "001"}}));
         b.Write("NODELIST.123", ";A no header\r\n,1,S,T,Ann,1,2,3\r\n,2,S,T,Bob,1,2,3\r\n",
                 kMonday);
         b.Write("OTHER.001", ";A only comments\r\n", kMonday);
       },
       {},
       {"-F"},
       ReadingLine("NODELIST.123", {}) + "\r\n" + ReadingLine("OTHER.001", {}) +
           "\r\nNo nets found!\a\r\n",
       {"no nets found in NODELIST.123, OTHER.001: no Zone, Region or Host line was compiled, so "
        "the 2 nodes found have no net; the old index is kept"},
       42},
      {"every nodelist of the table unreadable",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NL\\GONE", "001"}}));
       },
       {},
       {"-F"},
       "Nodelist NL\\GONE not found\a\r\nNo nodes found!\a\r\n",
       {"nodelist NL\\GONE has no numbered copy: nothing matches NL\\GONE.* -> <BBS>/NL/GONE.*",
        "nodelist NL\\GONE.001 -> <BBS>/NL/GONE.001 cannot be opened: error 3 (path not found)",
        "no nodes found: none of the configured nodelists could be read; the old index is kept"},
       41},
      {"a table that names no nodelist",
       [](Bbs& b) { b.Write("NLINDEX.SL2", IndexBytes({})); },
       {},
       {"-F"},
       "No nodes found!\a\r\n",
       {"no nodes found: the table of NLINDEX.SL2 names no nodelist; the old index is kept"},
       42},
      {"a full compile",
       [&](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
         b.Write("NODELIST.123", two_zones.text(), kMonday);
       },
       {},
       {"-F"},
       compiled,
       {},
       0},
  };
  for (const Case& c : cases) {
    for (bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (strict ? ", strict" : ""));
      Bbs bbs;
      c.lay_out(bbs);
      std::map<std::string, std::string> env;
      for (const auto& [key, value] : c.env) env[key] = value == "@" ? bbs.dir() : value;
      if (strict) env["KELPIE_STRICT"] = "1";
      RunResult r = bbs.Run(c.args, env);
      if (!c.out_after_banner.empty()) {
        EXPECT_EQ(r.out, Banner() + c.out_after_banner);
      }
      EXPECT_EQ(r.err, Warnings(bbs, c.warnings));
      EXPECT_EQ(r.exit_code, strict ? c.strict_code : 0);
    }
  }
}

// Only 1 turns the strict exit codes on; any other value is told and
// leaves them off, unset, empty and 0 silently. The transcript is the same
// bytes whatever the value.
TEST(Warnings, OnlyOneTurnsTheStrictExitCodesOnAndAnyOtherValueIsTold) {
  const std::string no_nodes = "no nodes found in NODELIST.123; the old index is kept";
  auto not_understood = [](const std::string& shown) {
    return "KELPIE_STRICT=" + shown +
           " is not understood: only 1 turns the strict exit codes on; this run is not strict";
  };
  struct StrictCase {
    const char* value;  // nullptr: unset
    int exit_code;
    std::vector<std::string> warnings;
  };
  // A value of just the most a warning shows, and one byte more.
  const std::string most(40, 'y');
  const std::string more = most + "z";
  const std::vector<StrictCase> cases = {
      {nullptr, 0, {no_nodes}},
      {"1", 42, {no_nodes}},
      {"", 0, {no_nodes}},
      {"0", 0, {no_nodes}},
      {"yes", 0, {not_understood("yes"), no_nodes}},
      {"2", 0, {not_understood("2"), no_nodes}},
      {" 1", 0, {not_understood(" 1"), no_nodes}},
      // Escaped, and cut at 40 bytes.
      {"\x1b[2J\x9b"
       "1234567890123456789012345678901234567890",
       0,
       {not_understood("\\x1B[2J\\x9B12345678901234567890123456789012345..."), no_nodes}},
      {most.c_str(), 0, {not_understood(most), no_nodes}},
      {more.c_str(), 0, {not_understood(most + "..."), no_nodes}},
  };
  for (const StrictCase& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : std::string("\"") + c.value + "\"");
    Bbs bbs;
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
    bbs.Write("NODELIST.123", ";A only comments\r\n", kMonday);
    std::map<std::string, std::string> env;
    if (c.value != nullptr) env["KELPIE_STRICT"] = c.value;
    RunResult r = bbs.Run({"-F"}, env);
    EXPECT_EQ(r.out, Banner() + ReadingLine("NODELIST.123", {}) + "\r\nNo nodes found!\a\r\n");
    EXPECT_EQ(r.err, Warnings(bbs, c.warnings));
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

// The entries of a section of 12 bytes each, in byte order: equal keys may
// stand in either order, as the node sort leaves them.
std::vector<std::string> SortedEntries(const std::string& section) {
  std::vector<std::string> entries;
  for (size_t at = 0; at + 12 <= section.size(); at += 12)
    entries.push_back(section.substr(at, 12));
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A number field that is not a plain number up to 65535 is indexed as the
// package indexes it (not a number: 0; past 65535: its low 16 bits), and
// each such line is named on standard error with its nodelist, line number
// and text. The transcript and the exit code stay as they were, strict or not.
TEST(Warnings, ANumberThatIsNoNumberIsIndexedAsEverAndNamed) {
  struct NumberCase {
    const char* name;
    std::string keyword, number;
    uint16_t zone, net, node;  // what the line is indexed as
    std::string warning;       // "" for none
  };
  const std::vector<NumberCase> cases = {
      {"letters", "", "abc", 2, 5, 0, "node number \"abc\" is not a number (indexed as 0)"},
      {"a minus sign", "", "-1", 2, 5, 0, "node number \"-1\" is not a number (indexed as 0)"},
      {"a blank before the digits", "", " 7", 2, 5, 0,
       "node number \" 7\" is not a number (indexed as 0)"},
      {"control bytes, escaped", "", "\x1b[2J\x9b", 2, 5, 0,
       "node number \"\\x1B[2J\\x9B\" is not a number (indexed as 0)"},
      {"nothing", "Hub", "", 2, 5, 0, "node number is empty (indexed as 0)"},
      {"past 32 bits", "", "99999999999", 2, 5, 59391,
       "node number \"99999999999\" is past 65535 (indexed as 59391)"},
      {"just past 16 bits", "", "65536", 2, 5, 0,
       "node number \"65536\" is past 65535 (indexed as 0)"},
      // Indexed as the number modulo 65536.
      {"a field cut in the warning", "", "1234567890123456789012345678901234567890", 2, 5, 2770,
       "node number \"12345678901234567890123456789012...\" is past 65535 (indexed as 2770)"},
      {"the largest number", "", "65535", 2, 5, 65535, ""},
      {"leading zeros", "", "007", 2, 5, 7, ""},
      {"zero", "", "0", 2, 5, 0, ""},
      {"a net number", "Host", "abc", 2, 0, 0, "net number \"abc\" is not a number (indexed as 0)"},
      {"a region number past 65535", "Region", "70000", 2, 4464, 0,
       "net number \"70000\" is past 65535 (indexed as 4464)"},
      {"a zone number", "Zone", "x", 0, 0, 0, "zone number \"x\" is not a number (indexed as 0)"},
  };
  for (const NumberCase& c : cases) {
    for (bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (strict ? ", strict" : ""));
      // A comment, a zone and a net, the line of the case as line 4, and a
      // node after it.
      NodelistText text(1);
      text.Other(";A numbers").Node("Zone", "2", "Z,T,Zed,1,2,3", 2, 2, 0);
      text.Node("Host", "5", "N,T,Hal,1,2,3", 2, 5, 0);
      text.Node(c.keyword, c.number, "S,T,Odd,1,2,3", c.zone, c.net, c.node);
      const uint16_t net = c.keyword.empty() || c.keyword == "Hub" ? 5 : c.net;
      text.Node("", "9", "S,T,After,1,2,3", c.zone, net, 9);
      Bbs bbs;
      bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
      bbs.Write("NODELIST.123", text.text(), kMonday);
      std::map<std::string, std::string> env;
      if (strict) env["KELPIE_STRICT"] = "1";
      RunResult r = bbs.Run({"-F"}, env);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      // The zone shown is kelpieos2's own number, past 16 bits too.
      std::vector<int64_t> zones = {2};
      if (c.keyword == "Zone") zones.push_back(c.zone);
      const int nets = c.keyword == "Zone" || c.keyword == "Host" || c.keyword == "Region" ? 3 : 2;
      EXPECT_EQ(r.out, Banner() + ReadingLine("NODELIST.123", zones) + "\r\n" +
                           SortingAndTotals(text.nodes(), nets));
      EXPECT_EQ(r.err,
                c.warning.empty() ? "" : Warnings(bbs, {"NODELIST.123 line 4: " + c.warning}));
      const std::string index = bbs.Read("NLINDEX.SL2");
      const std::string expected =
          IndexBytes({{"NODELIST", "123", static_cast<uint16_t>(std::max<int>(2, c.zone))}}) +
          ExpectedSections(text.nodes());
      ASSERT_EQ(index.size(), expected.size());
      const size_t front = expected.size() - 12 * 2 * text.nodes().size();
      const size_t names = front + 12 * text.nodes().size();
      EXPECT_EQ(index.substr(0, front), expected.substr(0, front));
      EXPECT_EQ(SortedEntries(index.substr(front, names - front)),
                SortedEntries(expected.substr(front, names - front)));
      EXPECT_EQ(index.substr(names), expected.substr(names)) << "the name section";
    }
  }
}

// Lines that are no PVT, HOLD or DOWN line, or of a zone left out, are not
// indexed, and what their number holds is not told.
TEST(Warnings, ALineNotIndexedIsNotToldOfItsNumber) {
  Bbs bbs;
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
  bbs.Write("NODELIST.123",
            "Zone,2,Z,T,Zed,1,2,3\r\nPvt,abc,S,T,Pia,1,2,3\r\nDown,,S,T,Dan,1,2,3\r\n"
            "Zone,3,Z,T,Zoe,1,2,3\r\n,abc,S,T,Left,1,2,3\r\n",
            kMonday);
  RunResult r = bbs.Run({"-F", "3"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

// A list of many such lines names the first ten of each nodelist and
// counts the others in one line, after the nodelist's transcript line.
TEST(Warnings, TheNumberWarningsOfANodelistAreBounded) {
  auto list = [](int odd) {
    std::string text = ";A many\r\nZone,2,Z,T,Zed,1,2,3\r\n";
    for (int i = 0; i < odd; ++i)
      text += ",x" + std::to_string(i) + ",S,T," + FixtureName(i) + ",1\r\n";
    return text;
  };
  Bbs bbs;
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}, {"OTHER", "001"}}));
  bbs.Write("NODELIST.123", list(25), kMonday);
  bbs.Write("OTHER.001", list(11), kMonday);
  RunResult r = bbs.Run({"-F"});
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> lines;
  for (const char* file : {"NODELIST.123", "OTHER.001"}) {
    for (int i = 0; i < 10; ++i) {
      lines.push_back(std::string(file) + " line " + std::to_string(i + 3) + ": node number \"x" +
                      std::to_string(i) + "\" is not a number (indexed as 0)");
    }
    lines.push_back(std::string(file) + (std::string(file) == "OTHER.001"
                                             ? ": ... and 1 more such line"
                                             : ": ... and 15 more such lines"));
  }
  EXPECT_EQ(r.err, Warnings(bbs, lines));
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
      {"the index not found, its BEL dropped",
       [](Bbs&) {},
       {"3"},
       "Excluding zones: 3\n\nNLINDEX.SL2 not found; please set up nodelists in CONFIG.\n"},
      {"no nodes",
       [](Bbs& b) {
         b.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "123"}}));
         b.Write("NODELIST.123", ";A only comments\r\n", kMonday);
       },
       {"-F"},
       "Reading NODELIST.123... Zone      \nNo nodes found!\n"},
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
  RunResult r =
      bbs.RunInProcess({"-F"}, {Fault{FileOp::kRead, "NODELIST.123", 1, kErrGeneralFailure}}, -1,
                       {{"KELPIE_PLAIN", "1"}});
  std::string banner = Banner();
  for (size_t at; (at = banner.find("\r\n")) != std::string::npos;) banner.replace(at, 2, "\n");
  EXPECT_EQ(r.out, banner + "Reading NODELIST.123... Zone      \n");
  EXPECT_EQ(r.err, std::string(Build::kProgramName) +
                       ": error 31 reading NODELIST.123 (general failure)\n");
  EXPECT_EQ(r.exit_code, 31);
}

}  // namespace
}  // namespace kelpie::test
