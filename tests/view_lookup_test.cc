// kelpieview's lookups and summary on indexes compiled by the real kelpie
// and kelpieos2, run as the real program.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/view_fixture.h"

namespace kelpie::test {
namespace {

// Checks what kelpieview prints, and its exit code, for lookups by address and by sysop name, the
// index summary, the search for the index and the command line. SetUp gives each parameterised
// test a fresh directory, writes nodelists and an index there and compiles them, so the lookups
// read what one of the two compilers really wrote. Expected output is built from the fixture's own
// node list, which makes that list the reference for counts, offsets and order. The later tests
// build their own directory, one to move a compiled index about, the other with no index at all.
class ViewLookup : public ::testing::TestWithParam<Compiler> {
 protected:
  // The index must be written before Compile, which runs in the same directory and fills it in. A
  // failed ASSERT here keeps the test body from running, so no test reads an index that was not
  // compiled.
  void SetUp() override {
    fixture_.WriteTo(bbs_);
    ProgramResult compiled = bbs_.Compile(GetParam().program);
    ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  }
  Fixture fixture_;
  // A new object per test means a new directory, so the summary test can delete OTHER.045 without
  // touching the others.
  ViewBbs bbs_;
};

TEST_P(ViewLookup, EveryNodeIsFoundByItsAddress) {
  for (const FixtureNode& node : fixture_.nodes) {
    ProgramResult r = bbs_.View({"--json", node.Address()});
    if (!node.in_net) {
      // A node compiled before the first net stands in the name section only.
      EXPECT_EQ(r.exit_code, 1) << node.Address();
      EXPECT_EQ(r.out, "{\"query\":\"" + node.Address() + "\",\"nodes\":[]}\n");
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << node.Address() << r.err;
    // NodeJson stops at the role key, so this is a search for the front of the object and not a
    // comparison of the whole output. It also has to be a search because an address can give
    // several objects: 2:2/0 stands in both nodelists.
    EXPECT_NE(r.out.find(NodeJson(node, Fixture::FileOf(node.nodelist))), std::string::npos)
        << node.Address() << "\n"
        << r.out;
    // All nodes of that address, and no other.
    size_t same = 0;
    for (const FixtureNode& other : fixture_.nodes) {
      same += other.in_net && other.Address() == node.Address() ? 1 : 0;
    }
    // One "address" key stands for one node object. For 2:240/0 the count is 2, the Host line and
    // the line that ends after its keyword's comma.
    EXPECT_EQ(CountOf(r.out, "\"address\":"), same) << node.Address();
  }
}

TEST_P(ViewLookup, EveryNodeIsFoundByItsSysopName) {
  for (const FixtureNode& node : fixture_.nodes) {
    // The name as the sysop reads it (blanks for underscores, any case).
    const std::string typed = ShownNodeOf(node.rest).sysop;
    // Nodes outside any net are not skipped here, unlike in the address test: the name section
    // holds them too, so Eve Early must give both 0:0/5 and 0:0/6.
    ProgramResult r = bbs_.View({"--json", "--sysop", typed});
    EXPECT_EQ(r.exit_code, 0) << typed << r.err;
    EXPECT_NE(r.out.find(NodeJson(node, Fixture::FileOf(node.nodelist))), std::string::npos)
        << typed << "\n"
        << r.out;
    // Every node whose name begins with it, and no other.
    const std::string wanted = SortNameOf(typed);
    size_t matching = 0;
    for (const FixtureNode& other : fixture_.nodes) {
      // rfind with position 0 can match only at the front, which makes it a prefix test. Typing
      // Smith counts 4: two SMITH, SMITH JOHN and SMITHERS. A node without a sysop name types the
      // empty text, which matches all 24 nodes.
      matching += SortNameOf(SysopField(other.rest)).rfind(wanted, 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(CountOf(r.out, "\"address\":"), matching) << typed;
  }
}

TEST_P(ViewLookup, ShowsANodeAsTheSysopReadsIt) {
  ProgramResult r = bbs_.View({"2:240/11"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Index 14 is the 2:240/11 line in compile order, so a node added before it in the fixture
  // shifts this number and the ones in the name order test. The 40 bytes count the rest with its
  // commas: 10 + 8 + 10 + 7 + 5. Text output passes the bytes above 127 through unchanged, where
  // JSON escapes them.
  EXPECT_EQ(r.out,
            "2:240/11\n"
            "  Nodelist  1 NODELIST.123, rest at byte " +
                std::to_string(fixture_.nodes[14].rest_offset) +
                ", 40 bytes\n"
                "  System    High Byte\n"
                "  Location  M\x81nchen\n"
                "  Sysop     \x8eRNE \x99LAF\n"
                "  Phone     1-2-14\n"
                "  Speed     9600\n"
                "  Flags     \n"
                // The record the line gives in its net's listing.
                "  Role      node\n"
                "  Region    24\n"
                "  Hub       2:240/0\n");
  EXPECT_EQ(r.err, "");

  // ZONE:NET is the whole net: its header first, then by node number, the
  // lines the index leaves out marked as the list marks them.
  r = bbs_.View({"2:240"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The 15 are the 12 nodes compiled into 2:240 plus the pvt, Down and HOLD lines. The second
  // 2:240/0 is the line without a number, and its fields are all empty.
  EXPECT_EQ(
      r.out.substr(0, r.out.find("2:240/5 ")),
      "Net 2:240: 15 nodes listed\n"
      "2:240/0         host   Some Net, Town, John Doe\n"
      "2:240/0         hub    , , \n"
      "2:240/1         node   Some BBS, Town, Ann Lee\n"
      "2:240/2         node   Private, Town, Bob Ray  [pvt: listed, not in the BBS index]\n"
      "2:240/3         node   Down BBS, Town, Dan Down  [Down: listed, not in the BBS index]\n"
      "2:240/4         node   Held BBS, Town, Hal Hold  [HOLD: listed, not in the BBS index]\n");
  // The hub is an early line of the net in the nodelist but sorts after the lower numbers, beyond
  // the part cut out above. The leading line break ties the match to the start of a line.
  EXPECT_NE(r.out.find("\n2:240/100       hub    Hub Site, Town, Hank Hub\n"), std::string::npos)
      << r.out;
}

TEST_P(ViewLookup, FindsEveryNameThatBeginsWithAPrefixInNameOrder) {
  ProgramResult r = bbs_.View({"--sysop", "smith"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // SMITH sorts before SMITH JOHN, which sorts before SMITHERS; equal
  // names by zone, net and node.
  const std::vector<FixtureNode>& n = fixture_.nodes;
  // A blank sorts before a letter, so SMITH JOHN comes before SMITHERS. The two SMITH entries are
  // 2:240/5 and 2:241/1, so the net decides between them although they come from different
  // nodelists.
  EXPECT_EQ(r.out, NodeBlock(n[7], "NODELIST.123") + "\n" + NodeBlock(n[22], "OTHER.045") + "\n" +
                       NodeBlock(n[8], "NODELIST.123") + "\n" + NodeBlock(n[9], "NODELIST.123"));

  // The name section compares the first 25 characters only.
  r = bbs_.View({"--sysop", "Bartholomew Maximilian Fitzgerald the Third"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The 25 characters end at BARTHOLOMEW MAXIMILIAN FI, so the typed words after that, which the
  // nodelist lacks, do not prevent the match.
  EXPECT_EQ(r.out, NodeBlock(n[13], "NODELIST.123"));

  // An empty name is a prefix of every name: all nodes, the nameless first.
  r = bbs_.View({"--sysop", ""});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(CountOf(r.out, "  Nodelist  "), n.size());
  // Blocks are parted by an empty line, so cutting at the first one leaves the first block with
  // its last line break. Its Sysop line must end right after the label.
  EXPECT_EQ(r.out.substr(0, r.out.find("\n\n") + 1).find("  Sysop     \n") != std::string::npos,
            true)
      << r.out.substr(0, 300);
}

TEST_P(ViewLookup, SaysWhenNothingIsFound) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // 0:0/5 is in the name section but has no net, so an address lookup must miss it. 2:240/13
  // misses inside an existing net, Smithy sorts after SMITHERS, and ZZZ lies past the last name,
  // ZED ZULU.
  const Case cases[] = {
      {{"9:9/9"}, "kelpieview: no node 9:9/9 in NLINDEX.SL2\n"},
      {{"2:240/13"}, "kelpieview: no node 2:240/13 in NLINDEX.SL2\n"},
      {{"0:0/5"}, "kelpieview: no node 0:0/5 in NLINDEX.SL2\n"},
      {{"--sysop", "Smithy"}, "kelpieview: no sysop Smithy in NLINDEX.SL2\n"},
      {{"--sysop", "ZZZ"}, "kelpieview: no sysop ZZZ in NLINDEX.SL2\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = bbs_.View(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // With --json a miss keeps exit code 1, but the answer goes to standard output as an empty list.
  ProgramResult r = bbs_.View({"--sysop", "Smithy", "--json"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "{\"query\":\"Smithy\",\"nodes\":[]}\n");
}

TEST_P(ViewLookup, SummaryShowsTheTableAndTheSections) {
  const int a = fixture_.InNet();
  const int b = static_cast<int>(fixture_.nodes.size());
  // Each table entry takes 47 bytes, the cleared one included, after 13 that do not depend on
  // their number: 13 + 141 = 154. With 22 node entries and 24 name entries of 12 bytes, the length
  // is 154 + 552 = 706 and the name section starts at 154 + 264 = 418.
  const int first = 13 + 47 * 3;
  const int length = first + 12 * (a + b);
  ProgramResult r = bbs_.View({});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The cleared entry keeps its number, so OTHER stays nodelist 3. Its HighestZone is 2 although
  // its first line is filed under 3:30, the net carried over from the first nodelist.
  EXPECT_EQ(r.out, "Index NLINDEX.SL2, " + std::to_string(length) +
                       " bytes\n"
                       "FirstEntryOffset 154: 3 nodelists, IndexFlag 1\n"
                       "Nodelist 1: NODELIST.123, HighestZone 3, present\n"
                       "Nodelist 2: (cleared)\n"
                       "Nodelist 3: OTHER.045, HighestZone 2, present\n"
                       "Node section: " +
                       std::to_string(a) + " entries from byte 154\n" + "Name section: " +
                       std::to_string(b) + " entries from byte " + std::to_string(first + 12 * a) +
                       "\n"
                       "Sections told apart by the sign of byte 0\n"
                       "Length: 154 + 12 x " +
                       std::to_string(a + b) + " = " + std::to_string(length) + ", ok\n");

  r = bbs_.View({"--json"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "{\"index\":\"NLINDEX.SL2\",\"length\":" + std::to_string(length) +
                ",\"first_entry_offset\":154,\"nodelists\":["
                "{\"number\":1,\"path\":\"NODELIST\",\"extension\":\"123\",\"file\":"
                "\"NODELIST.123\",\"highest_zone\":3,\"present\":true},"
                "{\"number\":2,\"cleared\":true},"
                "{\"number\":3,\"path\":\"OTHER\",\"extension\":\"045\",\"file\":\"OTHER.045\","
                "\"highest_zone\":2,\"present\":true}],\"flag\":1,"
                "\"node_section\":{\"offset\":154,\"entries\":" +
                std::to_string(a) + "},\"name_section\":{\"offset\":" +
                std::to_string(first + 12 * a) + ",\"entries\":" + std::to_string(b) +
                "},\"split\":\"sign\",\"stray_bytes\":0,\"length_ok\":true}\n");

  // A nodelist gone since the compile shows as missing, as text and JSON
  // alike, and the others as they were.
  ASSERT_EQ(std::remove(bbs_.Path("OTHER.045").c_str()), 0);
  r = bbs_.View({});
  // HighestZone must still read 2 with the file gone, so it has to come from the index and not
  // from the nodelist.
  EXPECT_NE(r.out.find("Nodelist 1: NODELIST.123, HighestZone 3, present\n"
                       "Nodelist 2: (cleared)\n"
                       "Nodelist 3: OTHER.045, HighestZone 2, missing\n"),
            std::string::npos);
  r = bbs_.View({"--json"});
  EXPECT_NE(
      r.out.find("{\"number\":3,\"path\":\"OTHER\",\"extension\":\"045\",\"file\":\"OTHER.045\","
                 "\"highest_zone\":2,\"present\":false}]"),
      std::string::npos);
}

// The compiler's name becomes the end of the test's name. GoogleTest needs these to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothCompilers, ViewLookup, ::testing::ValuesIn(kCompilers),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the index is looked for, and what the command line accepts.
TEST(ViewLocation, FindsTheIndexAsKelpieDoesOrWhereItIsTold) {
  Fixture fixture;
  ViewBbs bbs;
  MakeDir(bbs.Path("nl"));
  bbs.Write("nl/NODELIST.123", fixture.first.text());
  bbs.Write("nl/OTHER.045", fixture.third.text());
  // The nodelist paths are relative to the working directory, so they still hold after the index
  // alone is moved to data.
  bbs.Write("NLINDEX.SL2", IndexBytes({{"nl/NODELIST", "000"}, {"", ""}, {"nl/OTHER", "000"}}));
  ASSERT_EQ(bbs.Compile(KELPIE_OS2_PROGRAM).exit_code, 0);
  // This answer is the yardstick for the later runs: wherever the index is found, the output must
  // be the same.
  const std::string by_cwd = bbs.View({"2:241/2"}).out;
  ASSERT_NE(by_cwd.find("Zed Zulu"), std::string::npos) << by_cwd;

  // Moved to a directory of its own: found through RIVUV and CONFIG.SL2,
  // also when CONFIG.SL2 is read-only (it is only read).
  MakeDir(bbs.Path("home"));
  MakeDir(bbs.Path("data"));
  ASSERT_EQ(std::rename(bbs.Path("NLINDEX.SL2").c_str(), bbs.Path("data/NLINDEX.SL2").c_str()), 0);
  std::string config(300, '\x55');
  const std::string dir = bbs.dir() + "/data/";
  ASSERT_LE(dir.size(), 45u);
  // Byte 155 holds the length and the path follows from byte 156; a path of 20 characters fills
  // bytes 156 to 175. The filler is not zero, so a reader that ignored the length would run on
  // into it.
  config[155] = static_cast<char>(dir.size());
  config.replace(156, dir.size(), dir);
  config.resize(300);
  bbs.Write("home/CONFIG.SL2", config);
  ASSERT_EQ(chmod(bbs.Path("home/CONFIG.SL2").c_str(), 0444), 0);
  // RIVUV leads to home/CONFIG.SL2, whose path leads to data/NLINDEX.SL2. No index is left in the
  // working directory, so only this way can give the answer.
  ProgramResult r = bbs.View({"2:241/2"}, {{"RIVUV", bbs.dir() + "/home"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, by_cwd);
  r = bbs.View({"--check"}, {{"RIVUV", bbs.dir() + "/home"}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // A note does not change exit code 0. It comes first, and the line after it begins with the
  // index's path as CONFIG.SL2 gave it.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), Fixture::CheckNotes("nl/NODELIST.123"));
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, dir.size()), dir);

  r = bbs.View({"--index", "data/NLINDEX.SL2", "2:241/2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, by_cwd);

  // RunIn passes no RIVUV unless told to, so the index in data is out of reach here. A missing
  // index gives 2, where a missing node gives 1.
  r = bbs.View({"2:241/2"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "kelpieview: NLINDEX.SL2 not found, neither here nor through RIVUV and CONFIG.SL2\n");
  r = bbs.View({"--index", "data/NONE.SL2"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "kelpieview: error 2 opening data/NONE.SL2 (file not found)\n");
}

TEST(ViewCommandLine, RefusesWhatItCannotRead) {
  // The directory stays empty on purpose: a command line that parses goes on to look for the index
  // and ends with 2, while a refused one ends with 87. The exit code alone tells the two apart.
  ViewBbs bbs;
  const std::string kForms = " (ZONE:NET/NODE[.POINT][@DOMAIN], NET/NODE, ZONE:NET or ZONE)";
  const std::string kDomainForm = " ([LIST=]DOMAIN, 1 to 8 letters, digits or -)";
  const std::string kOneOf =
      "give one of an address, --sysop, --find, --region, --export, --check and --userlist";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An empty message marks a line that must parse. Several cases sit on a limit: 65536 is one
  // above what 16 bits hold, fidonet_ has 8 characters and fails on the underscore, ninechars
  // fails on its length of 9, and fsx-Net8 passes with exactly 8.
  const Case cases[] = {
      // Parsed (the index is simply missing): every way a sysop writes an address.
      {{"2:24"}, ""},
      {{"2"}, ""},
      {{"2/24"}, ""},
      {{"5020/0"}, ""},
      {{"2:24/1.5"}, ""},
      {{"2:5020/1042@fidonet"}, ""},
      {{"2:5020/1042.1@fidonet"}, ""},
      {{"2:24/"}, "not an address: 2:24/" + kForms},
      {{"2:65536/1"}, "not an address: 2:65536/1" + kForms},
      {{"2:24/1.65536"}, "not an address: 2:24/1.65536" + kForms},
      {{"2:24.1"}, "not an address: 2:24.1" + kForms},
      {{"2.5"}, "not an address: 2.5" + kForms},  // a point needs its node
      {{"2:24/1@"}, "not an address: 2:24/1@" + kForms},
      {{"2:24/1@a,b"}, "not an address: 2:24/1@a,b" + kForms},
      {{"--find"}, "--find needs a value"},
      {{"--find", ""}, "--find needs a text of 1 to 100 characters"},
      {{"--export", "uucp"}, "unknown export uucp (binkd, csv or json)"},
      {{"--zone", "x", "24/1"}, "not a zone number: x"},
      {{"--region", "2"}, "not a region: 2 (ZONE:REGION)"},
      {{"--domain", "a b", "--export", "binkd"}, "not a domain name: a b" + kDomainForm},
      // A domain is an FTN one: at most 8 letters, digits or '-'; a list
      // named before the '='.
      {{"--domain", "fidonet_", "2:24/1"}, "not a domain name: fidonet_" + kDomainForm},
      {{"--domain", "ninechars", "2:24/1"}, "not a domain name: ninechars" + kDomainForm},
      {{"--domain", "FSXNET=", "2:24/1"}, "not a domain name: FSXNET=" + kDomainForm},
      {{"--domain", "=fsxnet", "2:24/1"}, "not a domain name: =fsxnet" + kDomainForm},
      {{"--domain", "FSXNET=<b>", "2:24/1"}, "not a domain name: FSXNET=<b>" + kDomainForm},
      {{"--domain", "FSXNET=fsx-Net8", "2:24/1"}, ""},
      {{"--find", "x", "2:24/1"}, kOneOf},
      {{"--export", "csv", "2:24", "2:24/1"}, kOneOf},
      {{"-x"}, "unknown option -x"},
      {{"--sysop"}, "--sysop needs a value"},
      {{"--sysop", "Doe, John"}, "a sysop name holds no comma: Doe, John"},
      {{"--index"}, "--index needs a value"},
      {{"--check", "2:24/1"}, kOneOf},
  };
  for (const Case& c : cases) {
    ProgramResult r = bbs.View(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(r.exit_code, 2) << c.args[0];
      continue;
    }
    EXPECT_EQ(r.exit_code, 87) << c.args[0];
    EXPECT_EQ(r.out, "");
    // Only the first line of the error text is compared, so more text may follow it.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "kelpieview: " + c.message);
  }
  ProgramResult r = bbs.View({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("usage: kelpieview", 0), 0u);
}

}  // namespace
}  // namespace kelpie::test
