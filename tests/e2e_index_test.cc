// The real program writing the new index: both sections byte for byte, the
// table carried over, the swap, and the failures while writing it.
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "builds/build.h"
#include "driver/command_line.h"
#include "gtest/gtest.h"
#include "index/writer.h"
#include "passes/node_pass.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

const int64_t kOlder = UtcSeconds(2026, 10, 1, 8, 0, 0);
const int64_t kNewer = UtcSeconds(2026, 11, 2, 12, 0, 0);

std::vector<ExpectedNode> Join(const std::vector<const NodelistText*>& texts) {
  std::vector<ExpectedNode> all;
  for (const NodelistText* t : texts) all.insert(all.end(), t->nodes().begin(), t->nodes().end());
  return all;
}

// A zone, then nets of net_size nodes each (the host line counts), names
// spread over the alphabet.
void AppendBigList(NodelistText& text, int nodes, int net_size, uint16_t zone = 1) {
  text.Other(";A generated list");
  text.Node("Zone", std::to_string(zone),
            "Zone_" + std::to_string(zone) + ",Here," + FixtureName(0) + ",1-1-1,9600,CM", zone,
            zone, 0);
  int made = 1;
  uint16_t net = 100;
  while (made < nodes) {
    text.Node("Host", std::to_string(net), "Net,Town," + FixtureName(made) + ",1-2-3,9600,CM", zone,
              net, 0);
    ++made;
    for (int node = 1; node < net_size && made < nodes; ++node, ++made) {
      text.Node("", std::to_string(node),
                "BBS_" + std::to_string(node) + ",Town," + FixtureName(made) + ",1-2-3,9600,CM,XA",
                zone, net, static_cast<uint16_t>(node));
    }
    ++net;
  }
}

NodelistText BigList(uint8_t number, int nodes, int net_size, uint16_t zone = 1) {
  NodelistText text(number);
  AppendBigList(text, nodes, net_size, zone);
  return text;
}

// Every net begins with its header line, the node 0 of the net.
int NetsOf(const std::vector<ExpectedNode>& nodes) {
  int nets = 0;
  for (const ExpectedNode& n : nodes) nets += n.node == 0 && n.in_net;
  return nets;
}

// Compiles one nodelist in a fresh BBS; returns the run and leaves the BBS.
struct Compiled {
  Bbs bbs;
  RunResult result;
};

void CompileOne(Compiled& c, const NodelistText& text,
                const std::map<std::string, std::string>& env = {}) {
  c.bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "001"}}));
  c.bbs.Write("NODELIST.123", text.text(), kNewer);
  c.result = c.bbs.Run({}, env);
}

// The index a compile of NODELIST.123 alone writes for these nodes.
std::string IndexFor(const std::vector<ExpectedNode>& nodes, uint16_t highest_zone = 1) {
  return IndexBytes({{"NODELIST", "123", highest_zone}}, "\x01") + ExpectedSections(nodes);
}

TEST(NewIndex, SizesAtTheOutputBufferEdges) {
  struct Case {
    const char* name;
    std::function<NodelistText()> make;
    std::vector<int64_t> zones;  // the zones the progress shows
  };
  const int half = kOutputCapacity / 2;
  const std::vector<Case> cases = {
      {"exactly one output buffer", [&] { return BigList(1, half, 700); }, {1}},
      {"one entry more: a node ahead of the first zone, in the name section only",
       [&] {
         NodelistText text(1);
         text.Node("", "9", "Early,Town,Early_Bird,1-1,300,", 0, 0, 9, false);
         AppendBigList(text, half, 700);
         return text;
       },
       {1}},
      {"two buffers and a bit", [&] { return BigList(1, kOutputCapacity + 17, 700); }, {1}},
      {"a single net of exactly the WorkBuffer's capacity",
       [&] {
         NodelistText text(1);
         text.Node("Host", "7", "Net,Town," + FixtureName(0) + ",1,2,3", 0, 7, 0);
         for (int i = 1; i < Build::kWorkCapacity; ++i) {
           text.Node("", std::to_string(i), "B,T," + FixtureName(i) + ",1,2,3", 0, 7,
                     static_cast<uint16_t>(i));
         }
         return text;
       },
       {}},
      {"six-digit totals", [&] { return BigList(1, 100001, 700); }, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NodelistText text = c.make();
    Bbs bbs;
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "001"}}));
    bbs.Write("NODELIST.123", text.text(), kNewer);
    RunResult r = bbs.Run({});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, Banner() + ReadingLine("NODELIST.123", c.zones) + "\r\n" +
                         SortingAndTotals(text.nodes(), NetsOf(text.nodes())));
    EXPECT_TRUE(bbs.Read("NLINDEX.SL2") == IndexFor(text.nodes(), c.zones.empty() ? 0 : 1));
    EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123"}));
  }
}

TEST(NewIndex, SeveralNodelistsWithClearedEmptyAndMissingEntries) {
  Bbs bbs;
  NodelistText first(2);
  first.Other(";A first list")
      .Node("Zone", "3", "Zone_Three,Here,Zed_Zero,1-1,9600,CM", 3, 3, 0)
      .Node("Host", "40000", "Net,Town,Mid_Net,1-2,9600,CM", 3, 40000, 0)
      .Node("", "40000", "Big,Town,Bea_Big,1-3,9600,CM", 3, 40000, 40000)
      .Node("", "3", "Small,Town,Sam_Small,1-4,9600,CM", 3, 40000, 3);
  NodelistText second(3);
  second.Node("Zone", "1", "Zone_One,There,Uno_Uno,1-1,9600,CM", 1, 1, 0)
      .Other("Down,4,Gone,Town,Dan_Down,1-9,300,")
      .Node("Hub", "8", "Hub,Town,Hub_Hubbard,1-8,9600,CM", 1, 1, 8);
  bbs.Write("NL/NODELIST.100", ";An older copy\r\n", kOlder);
  bbs.Write("NL/NODELIST.123", first.text(), kNewer);
  bbs.Write("NL/NODE123", second.text(), kNewer);
  const std::vector<TableSpec> table = {
      {"AB", "777", 5},            // too short: cleared
      {"NL\\NODELIST", "100", 0},  // a newer copy came
      {"NL\\NODE123", "", 0},      // no extension
      {"NL\\MISSING", "005", 9},   // no file: kept as it was
  };
  bbs.Write("NLINDEX.SL2", IndexBytes(table));
  RunResult r = bbs.Run({});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<ExpectedNode> nodes = Join({&first, &second});
  EXPECT_EQ(r.out, Banner() + ReadingLine("NL\\NODELIST.123", {3}) + "\r\n" +
                       ReadingLine("NL\\NODE123.", {1}) + "\r\n" +
                       "Nodelist NL\\MISSING not found\a\r\n" + SortingAndTotals(nodes, 3));
  const std::string new_table =
      std::string(47, '\0') + TableEntryBytes({"NL\\NODELIST", "123", 3}) +
      TableEntryBytes({"NL\\NODE123", "", 1}) + TableEntryBytes({"NL\\MISSING", "005", 9});
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"),
            IndexBytes(table).substr(0, 12) + new_table + "\x01" + ExpectedSections(nodes));
}

TEST(NewIndex, SameNetInTwoNodelistsIsNotMerged) {
  Bbs bbs;
  NodelistText first(1), second(2);
  first.Node("Zone", "1", "Z,T,Alf_A,1,2,3", 1, 1, 0)
      .Node("Host", "5", "N,T,Ben_B,1,2,3", 1, 5, 0)
      .Node("", "1", "B,T,Cy_C,1,2,3", 1, 5, 1)
      .Node("", "2", "B,T,Di_D,1,2,3", 1, 5, 2);
  second.Node("Host", "5", "N,T,Ed_E,1,2,3", 1, 5, 0).Node("", "3", "B,T,Flo_F,1,2,3", 1, 5, 3);
  bbs.Write("NLINDEX.SL2", IndexBytes({{"FIRST", "001"}, {"SECOND", "001"}}));
  bbs.Write("FIRST.002", first.text(), kNewer);
  bbs.Write("SECOND.002", second.text(), kNewer);
  RunResult r = bbs.Run({});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Sorting the three nets exchanges the two equal ones: the second
  // nodelist's net 5 comes first.
  const auto& a = first.nodes();
  const auto& b = second.nodes();
  std::string node_section;
  for (const ExpectedNode* n : {&a[0], &b[0], &b[1], &a[1], &a[2], &a[3]})
    node_section += EntryBytes(*n, false);
  const std::vector<ExpectedNode> all = Join({&first, &second});
  const std::string sections = ExpectedSections(all);
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"),
            IndexBytes({{"FIRST", "002", 1}, {"SECOND", "002", 0}}, "\x01") + node_section +
                sections.substr(node_section.size()));
}

TEST(NewIndex, NameOrderBytesZonesAndNetsUnsigned) {
  Bbs bbs;
  NodelistText text(1);
  text.Node("Zone", "2", "Z,T,Same_Sysop,1,2,3", 2, 2, 0)
      .Node("", "1", "B,T,Smith,1,2,3", 2, 2, 1)
      .Node("", "2", "B,T,Smith_John,1,2,3", 2, 2, 2)
      .Node("", "3", "B,T,Smithers,1,2,3", 2, 2, 3)
      .Node("", "4", "B,T,\x8ertl_\xe9mile,1,2,3", 2, 2, 4)
      .Node("", "5", "B,T,same_sysop,1,2,3", 2, 2, 5)
      .Node("Zone", "40000", "Z,T,Same_Sysop,1,2,3", 40000, 40000, 0)
      .Node("Host", "3", "N,T,Same_Sysop,1,2,3", 40000, 3, 0)
      .Node("", "65535", "B,T,zed,1,2,3", 40000, 3, 65535);
  Compiled c;
  CompileOne(c, text);
  ASSERT_EQ(c.result.exit_code, 0) << c.result.err;
  EXPECT_EQ(c.bbs.Read("NLINDEX.SL2"), IndexFor(text.nodes(), 40000));
  // The progress shows every first byte, 0x8E among them, in byte order.
  EXPECT_NE(c.result.out.find("Sorting by sysop name... S\bZ\b\x8e\b\r\n"), std::string::npos);
}

// The name pass's groups follow the memory left; the index does not.
TEST(NewIndex, SmallMemoryGivesTheSameIndex) {
  const NodelistText text = BigList(1, 9000, 600);
  Compiled roomy, tight;
  CompileOne(roomy, text);
  // Just the working memory and the table: the name pass then has only the
  // WorkBuffer's memory, a few letters' worth of records.
  const int64_t table = (47 + Build::kAllocationRounding - 1) / Build::kAllocationRounding *
                        Build::kAllocationRounding;
  CompileOne(tight, text, {{"KELPIE_MEMORY", std::to_string(Build::kWorkingMemory + table)}});
  ASSERT_EQ(roomy.result.exit_code, 0) << roomy.result.err;
  ASSERT_EQ(tight.result.exit_code, 0) << tight.result.err << tight.result.out;
  EXPECT_EQ(roomy.bbs.Read("NLINDEX.SL2"), IndexFor(text.nodes()));
  EXPECT_EQ(tight.bbs.Read("NLINDEX.SL2"), roomy.bbs.Read("NLINDEX.SL2"));
  EXPECT_EQ(tight.result.out, roomy.result.out);
}

// A list of `nodes` lines, its zone line among them, whose sysops' names all
// begin with M: nets of 500 lines, each a host and its nodes.
NodelistText OneLetterList(int nodes) {
  NodelistText text(1);
  text.Node("Zone", "1", "Z,T,Mo,1,2,3", 1, 1, 0);
  uint16_t net = 10;
  for (int i = 1; i < nodes; ++i) {
    if (i % 500 == 1) {
      text.Node("Host", std::to_string(net), "N,T,Mo_" + std::to_string(i) + ",1,2,3", 1, net, 0);
      ++net;
    } else {
      text.Node("", std::to_string(i), "B,T,Mo_" + std::to_string(i) + ",1,2,3", 1,
                static_cast<uint16_t>(net - 1), static_cast<uint16_t>(i));
    }
  }
  return text;
}

TEST(NewIndex, OneLetterBeyondTheBudgetFails) {
  // Every sysop's name begins with the same letter, more of them than the
  // name pass can hold beside the working memory.
  const int budget = Build::kWorkBufferBytes / Build::kNameRecordCost;
  const int nodes = budget + 100;
  const NodelistText text = OneLetterList(nodes);
  Compiled c;
  const int64_t table = (47 + Build::kAllocationRounding - 1) / Build::kAllocationRounding *
                        Build::kAllocationRounding;
  CompileOne(c, text, {{"KELPIE_MEMORY", std::to_string(Build::kWorkingMemory + table)}});
  EXPECT_EQ(c.result.exit_code, 1);
  const int k = (nodes - budget) * Build::kNameRecordCost / 1024 + 1;
  EXPECT_EQ(c.result.out.substr(c.result.out.find("Sorting by sysop name... ")),
            "Sorting by sysop name... M\r\nInsufficient memory - I need at least " +
                std::to_string(k) + "k more\a\r\n");
  EXPECT_EQ(c.bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123"}));
  EXPECT_EQ(c.bbs.Read("NLINDEX.SL2"), IndexBytes({{"NODELIST", "001"}}));
  // Below the sort's cap, more memory would help: no warning.
  if (nodes <= Build::kNameBudgetCap) {
    EXPECT_EQ(c.result.err, "");
  }
}

// More nodes under one first letter than the name sort takes at once, with
// memory to spare: the transcript's memory line, and a warning that says
// what the limit is and that more memory will not help.
TEST(NewIndex, OneLetterBeyondTheSortCapWarns) {
  const int nodes = Build::kNameBudgetCap + 10;
  const NodelistText text = OneLetterList(nodes);
  Compiled c;
  CompileOne(c, text, {{"KELPIE_MEMORY", "2000M"}});
  EXPECT_EQ(c.result.exit_code, 1);
  const int k = (nodes - Build::kNameBudgetCap) * Build::kNameRecordCost / 1024 + 1;
  EXPECT_EQ(c.result.out.substr(c.result.out.find("Sorting by sysop name... ")),
            "Sorting by sysop name... M\r\nInsufficient memory - I need at least " +
                std::to_string(k) + "k more\a\r\n");
  EXPECT_EQ(c.result.err,
            std::string(Build::kProgramName) +
                ": warning: more sysop names start with one letter than the name sort "
                "can take (" +
                std::to_string(Build::kNameBudgetCap) +
                " nodes per first letter); more memory will not help\n");
  EXPECT_EQ(c.bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123"}));
  EXPECT_EQ(c.bbs.Read("NLINDEX.SL2"), IndexBytes({{"NODELIST", "001"}}));
}

TEST(NewIndex, IndexInAnotherDirectory) {
  Bbs bbs;
  NodelistText text(1);
  text.Node("Zone", "1", "Z,T,Zed,1,2,3", 1, 1, 0).Node("", "1", "B,T,Ann,1,2,3", 1, 1, 1);
  bbs.Write("BBS/CONFIG.SL2", ConfigBytes("C:\\IDX\\"));
  bbs.Write("IDX/nlindex.sl2", IndexBytes({{"C:\\NL\\NODELIST", "001"}}));
  bbs.Write("NL/NODELIST.123", text.text(), kNewer);
  MakeDir(bbs.Path("WORK"));
  RunResult r = bbs.Run({}, {{"RIVUV", "C:\\BBS"}, {"KELPIE_DRIVE_C", bbs.dir()}}, "WORK");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The new index keeps the old file's name; the work file was in WORK.
  EXPECT_EQ(bbs.Files("IDX"), std::vector<std::string>{"nlindex.sl2"});
  EXPECT_TRUE(bbs.Files("WORK").empty());
  EXPECT_EQ(bbs.Read("IDX/nlindex.sl2"),
            IndexBytes({{"C:\\NL\\NODELIST", "123", 1}}, "\x01") + ExpectedSections(text.nodes()));
}

// A full disk while NLINDEX.BAR is written: exit 3 with 101, the old index
// untouched, neither temporary file left.
TEST(NewIndexWriteFails, FlushOfTheOutputBuffer) {
  struct Case {
    const char* name;
    int failing_write;  // header, table and flag are writes 1 to 3
  };
  const std::vector<Case> cases = {
      {"a full buffer in the node pass", 4},
      {"a full buffer in the name pass", 5},
      {"the last partial buffer", 6},
  };
  const NodelistText text = BigList(1, kOutputCapacity + 1000, 500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    const std::string index = IndexBytes({{"NODELIST", "001"}});
    bbs.Write("NLINDEX.SL2", index);
    bbs.Write("NODELIST.123", text.text(), kNewer);
    Fault fault;
    fault.op = FileOp::kWrite;
    fault.name = "NLINDEX.BAR";
    fault.nth = c.failing_write;
    fault.short_write = true;
    RunResult r = bbs.RunInProcess({}, {fault});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.out.find("\r\nError 101 writing file (not enough disk space?)\a\r\n"),
              std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 52),
              "\r\nError 101 writing file (not enough disk space?)\a\r\n");
    EXPECT_EQ(bbs.Read("NLINDEX.SL2"), index);
    EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123"}));
  }
}

TEST(NewIndexWriteFails, ForRealUnderAFileSizeLimit) {
  // 255 table entries make the index's front larger than the work file, so
  // the limit stops NLINDEX.BAR's last flush and nothing before it.
  std::vector<TableSpec> table(255, TableSpec{"X", ""});
  table[0] = {"NODELIST", "001"};
  NodelistText text(1);
  text.Node("Zone", "1", "Z,T,Zed,1,2,3", 1, 1, 0);
  for (int i = 1; i < 100; ++i)
    text.Node("", std::to_string(i), "B,T," + FixtureName(i) + ",1,2,3", 1, 1,
              static_cast<uint16_t>(i));
  Bbs bbs;
  const std::string index = IndexBytes(table);
  bbs.Write("NLINDEX.SL2", index);
  bbs.Write("NODELIST.123", text.text(), kNewer);
  const int64_t front = 13 + 47 * 255;
  ASSERT_LT(38 * 100, front);
  RunResult r = bbs.Run({}, {}, ".", front + 1000);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find("Sorting by sysop name... ")),
            "Sorting by sysop name... " + NameProgress(text.nodes()) +
                "\r\nError 101 writing file (not enough disk space?)\a\r\n");
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"), index);
  EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123"}));
}

TEST(NewIndexWriteFails, FailedRenameLeavesTheOldIndex) {
  const NodelistText text = BigList(1, 50, 20);
  Bbs bbs;
  const std::string index = IndexBytes({{"NODELIST", "001"}});
  bbs.Write("NLINDEX.SL2", index);
  bbs.Write("NODELIST.123", text.text(), kNewer);
  Fault fault;
  fault.op = FileOp::kRename;
  fault.name = "NLINDEX.BAR";
  fault.error = kErrAccessDenied;
  RunResult r = bbs.RunInProcess({}, {fault});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.err,
            std::string(Build::kProgramName) + ": error 5 renaming NLINDEX.BAR (access denied)\n");
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"), index);
  // The complete new index waits in NLINDEX.BAR; the work file stays too.
  EXPECT_EQ(bbs.Read("NLINDEX.BAR"),
            IndexBytes({{"NODELIST", "123", 1}}, "\x01") + ExpectedSections(text.nodes()));
  EXPECT_TRUE(bbs.Exists("NLINDEX.FOO"));
}

}  // namespace
}  // namespace kelpie::test

namespace kelpie::test {
namespace {

// Two nets that follow each other, together just filling the WorkBuffer or
// one node over it: one load or two, the same index either way.
TEST(NewIndex, TwoNetsAroundTheWorkBuffer) {
  for (int second : {Build::kWorkCapacity - 1000, Build::kWorkCapacity - 999}) {
    SCOPED_TRACE(second);
    NodelistText text(1);
    text.Node("Host", "10", "N,T," + FixtureName(0) + ",1,2,3", 0, 10, 0);
    for (int i = 1; i < 1000; ++i) {
      text.Node("", std::to_string(1000 - i), "B,T," + FixtureName(i) + ",1,2,3", 0, 10,
                static_cast<uint16_t>(1000 - i));
    }
    text.Node("Host", "20", "N,T," + FixtureName(1000) + ",1,2,3", 0, 20, 0);
    for (int i = 1; i < second; ++i) {
      text.Node("", std::to_string(i * 7), "B,T," + FixtureName(1000 + i) + ",1,2,3", 0, 20,
                static_cast<uint16_t>(i * 7));
    }
    Compiled c;
    CompileOne(c, text);
    ASSERT_EQ(c.result.exit_code, 0) << c.result.err;
    EXPECT_TRUE(c.bbs.Read("NLINDEX.SL2") == IndexFor(text.nodes(), 0));
  }
}

}  // namespace
}  // namespace kelpie::test
