// The real program compiling nodelists: transcripts, exit codes, the index
// it writes and the files it leaves.
#include <algorithm>
#include <string>
#include <vector>

#include "builds/build.h"
#include "gtest/gtest.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

// Runs the nodelist compiler in a scratch BBS directory and compares its console text, exit code,
// index bytes and remaining files with expected values. The compile tests first write NLINDEX.SL2,
// whose table names the nodelists to look for, then the nodelist files, and then start the
// program. NodelistText records where each node's data lies in the text, and SortingAndTotals and
// ExpectedSections work from those records, so the expected output does not come from the program
// under test. Runs that find nothing or fail must leave the old index byte for byte as it was. One
// fixed file time keeps the inputs independent of the clock.
const int64_t kMonday = UtcSeconds(2026, 11, 2, 12, 0, 0);

// The example nodelist of five lines: a comment, a zone, a host, a node and
// a private node.
NodelistText FiveLineExample(uint8_t number = 1) {
  NodelistText text(number);
  // The three numbers after each node's text are zone, net and node, so these lines give 2:2/0,
  // 2:24/0 and 2:24/1. The comment and the private node go in through Other, which keeps them out
  // of nodes() while their bytes still count towards later offsets.
  text.Other(";A Example nodelist")
      .Node("Zone", "2", "Europe_Zone,Somewhere,Jane_Roe,1-2-3,9600,CM", 2, 2, 0)
      .Node("Host", "24", "Some_Net,Town,John_Doe,1-2-4,9600,CM", 2, 24, 0)
      .Node("", "1", "Some_BBS,Town,Ann_Lee,1-2-5,9600,CM", 2, 24, 1)
      .Other("Pvt,2,Private,Town,Bob_Ray,-Unpublished-,300,");
  return text;
}

TEST(FiveLineExample, FixedFiguresByConstruction) {
  // The fixture's own bookkeeping against the figures worked out by hand.
  const NodelistText text = FiveLineExample();
  ASSERT_EQ(text.nodes().size(), 3u);
  // The comment line is 19 characters plus CR LF, 21 bytes, and "Zone,2," adds 7, so the rest
  // starts at 28. Its 44 bytes and CR LF end at 74, and "Host,24," brings the next rest to 82.
  // That one ends at 120 with its CR LF, and ",1," gives 123.
  EXPECT_EQ(text.nodes()[0].rest_offset, 28);
  EXPECT_EQ(text.nodes()[0].rest_length, 44);
  EXPECT_EQ(text.nodes()[1].rest_offset, 82);
  EXPECT_EQ(text.nodes()[1].rest_length, 36);
  EXPECT_EQ(text.nodes()[2].rest_offset, 123);
  EXPECT_EQ(text.nodes()[2].rest_length, 35);
  // The expected name is in capitals, with the underscore of Ann_Lee turned into a space.
  EXPECT_EQ(text.nodes()[2].name, "ANN LEE");
}

TEST(FiveLineExample, CompilesToTheExactIndex) {
  Bbs bbs;
  const NodelistText text = FiveLineExample();
  // The table still says 100 while the file on disk is NODELIST.123, so the program compiles
  // without -F. The stale 7 and the old section bytes must both be gone afterwards.
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\NODELIST", "100", 7}}, "\x01stale sections"));
  bbs.Write("NL/NODELIST.123", text.text(), kMonday);
  RunResult r = bbs.Run({});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Banner() + ReadingLine("NL\\NODELIST.123", {2}) + "\r\n" +
                       SortingAndTotals(text.nodes(), 2));
  const std::string expected =
      IndexBytes({{"NL\\NODELIST", "123", 2}}, "\x01") + ExpectedSections(text.nodes());
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"), expected);
  // A guard on the helpers themselves: 13 bytes, one table entry of 47 and 72 bytes of sections
  // for three nodes make 132.
  EXPECT_EQ(expected.size(), 13u + 47 + 6 * 12);
  EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NL", "NLINDEX.SL2"}));
  // The index is now up to date.
  EXPECT_EQ(bbs.Run({}).out, Banner() + UpToDateLine());
}

TEST(FiveLineExample, ExcludedZoneGivesNoNode) {
  Bbs bbs;
  // The table already names extension 123, so the runs below need -F to compile at all.
  const std::string index = IndexBytes({{"NODELIST", "123", 0}});
  bbs.Write("NLINDEX.SL2", index);
  bbs.Write("NODELIST.123", FiveLineExample().text(), kMonday);
  // The three spellings must all mean zone 2. They can share one directory because each run leaves
  // the index as it found it.
  for (const char* zone : {"2", "-2", "/2"}) {
    SCOPED_TRACE(zone);
    RunResult r = bbs.Run({"-F", zone});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, Banner() + "Excluding zones: 2\r\n\r\n" + ReadingLine("NODELIST.123", {2}) +
                         "\r\nNo nodes found!\a\r\n");
    EXPECT_EQ(bbs.Read("NLINDEX.SL2"), index);
    EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123"}));
  }
}

TEST(CompileEnds, NodelistsThatCannotBeOpened) {
  Bbs bbs;
  // The nodelist is built with number 2, its place in the table. The missing NL\GONE keeps entry
  // 1, so the nodes behind it are not renumbered.
  const NodelistText text = FiveLineExample(2);
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NL\\GONE", "001"}, {"NL\\NODELIST", "123"}}));
  bbs.Write("NL/NODELIST.123", text.text(), kMonday);
  RunResult r = bbs.Run({"-F"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, Banner() + "Nodelist NL\\GONE not found\a\r\n" +
                       ReadingLine("NL\\NODELIST.123", {2}) + "\r\n" +
                       SortingAndTotals(text.nodes(), 2));
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"),
            IndexBytes({{"NL\\GONE", "001"}, {"NL\\NODELIST", "123", 2}}, "\x01") +
                ExpectedSections(text.nodes()));
}

// Finding nothing is not a failure: the exit code is 0, but the index is not replaced. Pvt and
// Down lines do not count as nodes, whereas a plain node ahead of any header does, so that case
// gets past the node check and stops for want of a net.
TEST(CompileEnds, NoNodesAndNoNets) {
  struct Case {
    const char* name;
    std::string nodelist;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"comments only", ";A list\r\n;S nothing here\r\n", "No nodes found!\a\r\n"},
      {"empty file", "", "No nodes found!\a\r\n"},
      {"only private nodes", "Pvt,1,A,B,C,D,E,F\r\nDown,2,A,B,C,D,E,F\r\n",
       "No nodes found!\a\r\n"},
      {"nodes before any header", ",1,Sys,Town,Ann_Lee,1-2-3,9600,CM\r\n", "No nets found!\a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    const std::string index = IndexBytes({{"NODELIST", "123"}});
    bbs.Write("NLINDEX.SL2", index);
    bbs.Write("NODELIST.123", c.nodelist, kMonday);
    RunResult r = bbs.Run({"-F"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, Banner() + ReadingLine("NODELIST.123", {}) + "\r\n" + c.message);
    EXPECT_EQ(bbs.Read("NLINDEX.SL2"), index);
    EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123"}));
  }
}

// Net numbers run from first_net to first_net + count - 1, so every line opens a net of its own:
// HostLines(3, 100) gives 100, 101 and 102.
std::string HostLines(int count, int first_net) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "Host," + std::to_string(first_net + i) + ",Net,Town," + FixtureName(i) +
            ",1-2-3,9600,CM\r\n";
  }
  return text;
}

// There is no host line here, so the nodes join whatever net is open, even one begun in an earlier
// nodelist. A count of 0 gives an empty string.
std::string NodeLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "," + std::to_string(i) + ",Sys,Town," + FixtureName(i) + ",1-2-3,9600,CM\r\n";
  }
  return text;
}

// The limits of the tables, at their exact edges, in the last nodelist and
// before it.
TEST(CompileEnds, TooManyNetsAndTooManyNodes) {
  struct Case {
    const char* name;
    std::string first;   // NODELIST.123
    std::string second;  // SECOND.001
    int exit_code;
    // Compared only when exit_code is not 0, so the cases that fit leave it empty.
    std::string after_banner;
  };
  // The zone line takes a net too, so nets - 1 hosts fill the table exactly and one more host
  // overflows it.
  const int nets = Build::kNetRoom;
  // A net's host line counts as one of its nodes: a host with capacity - 1 nodes fills the net,
  // and a host with capacity nodes is one over.
  const int capacity = Build::kWorkCapacity;
  const std::string read_first = ReadingLine("NODELIST.123", {1});
  const std::string read_second = ReadingLine("SECOND.001", {});
  const std::string zone = "Zone,1,Z,Town,Zed_Zone,1-2-3,9600,CM\r\n";
  const std::vector<Case> cases = {
      {"the last net that fits", zone + HostLines(nets - 1, 100), "", 0, ""},
      {"one net too many", zone + HostLines(nets, 100), "", 4,
       read_first + "\r\nToo many nets\a\r\n"},
      {"one net too many, in the second nodelist", zone + HostLines(nets - 1, 100),
       HostLines(1, 50000), 4, read_first + "\r\n" + read_second + "\r\nToo many nets\a\r\n"},
      {"a full net", zone + "Host,5,N,T,Hal,1,2,3\r\n" + NodeLines(capacity - 1), "", 0, ""},
      {"a net one node too big, the last one",
       zone + "Host,5,N,T,Hal,1,2,3\r\n" + NodeLines(capacity), "", 5,
       read_first + "\r\nToo many nodes in net\a\r\n"},
      {"a net one node too big, found at the next host",
       zone + "Host,5,N,T,Hal,1,2,3\r\n" + NodeLines(capacity) + "Host,6,N,T,Hal,1,2,3\r\n", "", 5,
       read_first + "\r\nToo many nodes in net\a\r\n"},
      {"a net carried into the next nodelist and too big there",
       zone + "Host,5,N,T,Hal,1,2,3\r\n" + NodeLines(capacity - 1),
       NodeLines(1) + "Host,6,N,T,Hal,1,2,3\r\n", 5,
       read_first + "\r\n" + read_second + "\r\nToo many nodes in net\a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    std::vector<TableSpec> table = {{"NODELIST", "123"}};
    bbs.Write("NODELIST.123", c.first, kMonday);
    if (!c.second.empty()) {
      table.push_back({"SECOND", "001"});
      bbs.Write("SECOND.001", c.second, kMonday);
    }
    const std::string index = IndexBytes(table);
    bbs.Write("NLINDEX.SL2", index);
    RunResult r = bbs.Run({"-F"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code != 0) {
      EXPECT_EQ(r.out, Banner() + c.after_banner);
      EXPECT_EQ(bbs.Read("NLINDEX.SL2"), index);
    } else {
      // For the cases that fit, it is enough that a new index was written; its contents are not
      // checked here.
      EXPECT_NE(bbs.Read("NLINDEX.SL2"), index);
    }
    EXPECT_FALSE(bbs.Exists("NLINDEX.FOO"));
    EXPECT_FALSE(bbs.Exists("NLINDEX.BAR"));
  }
}

// A full disk under the work file: the message with 101, exit code 3, and
// nothing left but the old index.
TEST(WorkFileWriteFails, InTheMiddleAndAtTheEndOfANodelist) {
  struct Case {
    const char* name;
    int nodes;  // nodes in all, in nets that fit
    // Counts writes to NLINDEX.FOO from 1. With capacity + 10 nodes, write 1 comes when the buffer
    // fills and write 2 at the end of the nodelist; 10 nodes never fill it, so write 1 is the
    // final flush.
    int failing_write;
  };
  const int capacity = Build::kWorkCapacity;
  const std::vector<Case> cases = {
      {"a full buffer in the middle", capacity + 10, 1},
      {"the rest at the end of the nodelist", capacity + 10, 2},
      {"the only flush, at the end", 10, 1},
  };
  // A zone line, then nets of half the capacity.
  auto nodelist = [capacity](int nodes) {
    std::string text = "Zone,1,Z,T,Zed,1,2,3\r\n";
    int left = nodes - 1;
    // Splitting into half-size nets keeps the net limit from ending the run before the write can
    // fail. The host counts towards here, hence here - 1 nodes. For an even capacity, capacity +
    // 10 nodes give the zone, two nets of capacity / 2 and one of 9.
    for (int net = 1; left > 0; ++net) {
      int here = std::min(left, capacity / 2);
      text += "Host," + std::to_string(net) + ",N,T,Hal,1,2,3\r\n" + NodeLines(here - 1);
      left -= here;
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bbs bbs;
    const std::string index = IndexBytes({{"NODELIST", "123"}});
    bbs.Write("NLINDEX.SL2", index);
    bbs.Write("NODELIST.123", nodelist(c.nodes), kMonday);
    Fault fault;
    fault.op = FileOp::kWrite;
    fault.name = "NLINDEX.FOO";
    fault.nth = c.failing_write;
    // The write takes fewer bytes than asked, as on a full disk, and the program must turn that
    // into its own error 101.
    fault.short_write = true;
    RunResult r = bbs.RunInProcess({"-F"}, {fault});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, Banner() + ReadingLine("NODELIST.123", {1}) +
                         "\r\nError 101 writing file (not enough disk space?)\a\r\n");
    EXPECT_EQ(bbs.Read("NLINDEX.SL2"), index);
    // The exact list also proves that neither NLINDEX.FOO nor NLINDEX.BAR is left behind.
    EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123"}));
  }
}

TEST(WorkFileWriteFails, ForRealUnderAFileSizeLimit) {
  Bbs bbs;
  const std::string index = IndexBytes({{"NODELIST", "123"}});
  bbs.Write("NLINDEX.SL2", index);
  // Enough nodes for two full buffers; the limit lets only the first in.
  bbs.Write("NODELIST.123",
            "Zone,1,Z,T,Zed,1,2,3\r\n" + std::string("Host,1,N,T,Hal,1,2,3\r\n") +
                NodeLines(Build::kWorkCapacity - 2) + "Host,2,N,T,Hal,1,2,3\r\n" +
                NodeLines(Build::kWorkCapacity - 1),
            kMonday);
  // The zone, the first host and its capacity - 2 nodes make one full buffer, and the second host
  // with capacity - 1 nodes makes another. The extra 1000 bytes let the first flush through whole,
  // so it is the second that hits the limit.
  RunResult r = bbs.Run({"-F"}, {}, ".", Build::kWorkBufferBytes + 1000);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out, Banner() + ReadingLine("NODELIST.123", {1}) +
                       "\r\nError 101 writing file (not enough disk space?)\a\r\n");
  EXPECT_EQ(bbs.Read("NLINDEX.SL2"), index);
  EXPECT_EQ(bbs.Files(), (std::vector<std::string>{"NLINDEX.SL2", "NODELIST.123"}));
}

}  // namespace
}  // namespace kelpie::test
