// The nodelist compiler driven on its own: the NetTable, the records of the
// work file, the letters, and the offsets counted in the bytes really read.
#include <string>
#include <vector>

#include "builds/build.h"
#include "driver/command_line.h"
#include "gtest/gtest.h"
#include "index/writer.h"
#include "nodelist/line_reader.h"
#include "passes/node_pass.h"
#include "tests/bbs_fixture.h"
#include "tests/reference_line_reader.h"
#include "tests/reference_split_line.h"

namespace kelpie::test {
namespace {

// The length comes from name_length, so the name needs no closing zero and an empty one gives an
// empty string.
std::string NameOf(const NodeFields& f) {
  return std::string(reinterpret_cast<const char*>(f.name), f.name_length);
}

// Compiles each text as one nodelist of the table, in order.
void CompileTexts(RunHarness& h, const std::vector<std::string>& texts) {
  // The table row and the file name must agree: the first text is written as LIST1.001 and listed
  // as LIST1 with 001. Its place in the table, counted from 1, is the nodelist number the tests
  // look for in the records.
  std::vector<TableSpec> table;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string name = "LIST" + std::to_string(i + 1);
    h.WriteNodelist(name + ".001", texts[i]);
    table.push_back({name, "001"});
  }
  h.PrepareCompile(table);
  CompileAll(h.run());
}

// The offsets in the five-line test are counted from this text, so a change of even one character
// moves them. The comment line and the Pvt line leave no record.
const std::string kFiveLines =
    ";A Example nodelist\r\n"
    "Zone,2,Europe_Zone,Somewhere,Jane_Roe,1-2-3,9600,CM\r\n"
    "Host,24,Some_Net,Town,John_Doe,1-2-4,9600,CM\r\n"
    ",1,Some_BBS,Town,Ann_Lee,1-2-5,9600,CM\r\n"
    "Pvt,2,Private,Town,Bob_Ray,-Unpublished-,300,\r\n";

// The compile's reader, which leaves a line that ends inside the buffer
// where it lies, against ReadLine on the same file: the same bytes
// consumed, the same characters, the same end of text, on random texts
// whose lines cross the buffer, end in CR, LF, CR LF or LF CR (a CR LF split
// between two reads), run past 255 characters or hold a Ctrl-Z.
TEST(NextLine, SameLinesAsReadLineOnRandomTexts) {
  RunHarness h;
  kelpie::Run& run = h.run();
  // Each reader gets its own buffer, as well as its own file handle below, so neither can disturb
  // the other's place in the text.
  std::vector<uint8_t> buffer_a(kTextBufferBytes), buffer_b(kTextBufferBytes);
  // A fixed seed gives the same texts in every run, so a failing trial can be repeated.
  uint32_t seed = 99;
  // The low bits of such a generator repeat after very few steps; the shift drops them before the
  // remainders are taken.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  // The last entry, Ctrl-Z, is reached only by the explicit index 5 below; the ordinary draw stops
  // at index 4. CR LF stands twice, so it comes up twice as often as the others.
  static const char* const kEnds[] = {"\r\n", "\r", "\n", "\n\r", "\r\n", "\x1a"};
  int copied_lines = 0;
  for (int trial = 0; trial < 24; ++trial) {
    std::string text;
    // At least three full buffers of text, so that lines cross a buffer's end more than once,
    // unless a Ctrl-Z ends the text early.
    const size_t size = 3 * kTextBufferBytes + next() % kTextBufferBytes;
    while (text.size() < size) {
      size_t length = next() % 90;
      // About one line in twenty has 200 to 599 characters, which takes many of them past the 255
      // limit.
      if (next() % 20 == 0) length = 200 + next() % 400;
      // Now and then a line ending exactly at a read's last bytes.
      const size_t in_buffer = text.size() % kTextBufferBytes;
      // The first test picks lines near the buffer's end. The second keeps at least three bytes
      // free, so the unsigned subtraction below cannot wrap and the length is at least 1.
      if (next() % 2 == 0 && in_buffer + 600 > kTextBufferBytes &&
          in_buffer + 2 < kTextBufferBytes) {
        // With 10 bytes left the length is 9 or 8. After 9 characters a CR is the buffer's last
        // byte and its LF falls into the next read; after 8 a CR LF fills the buffer exactly.
        length = kTextBufferBytes - in_buffer - 1 - next() % 2;
      }
      // The characters run from the blank to 'y', so none is a CR, LF or Ctrl-Z and lines end only
      // where kEnds puts an end.
      for (size_t i = 0; i < length; ++i) text += static_cast<char>(' ' + next() % 90);
      // A Ctrl-Z, in every third text, ends it after about 400 lines.
      const int end = trial % 3 == 0 && next() % 400 == 0 ? 5 : static_cast<int>(next() % 5);
      text += kEnds[end];
    }
    const std::string name = "R" + std::to_string(trial) + ".001";
    h.WriteNodelist(name, text);
    const std::string path = h.Path(name);
    FileHandle file_a = kNoFile, file_b = kNoFile;
    ASSERT_EQ(run.os.OpenReadOnly(path, &file_a), 0);
    ASSERT_EQ(run.os.OpenReadOnly(path, &file_b), 0);
    TextReader a, b;
    a.buffer = buffer_a.data();
    b.buffer = buffer_b.data();
    uint8_t spare[kLineMax + 1];
    // ReadLine stores the length in line[0] and the characters from line[1] on, hence the extra
    // byte.
    uint8_t line[kLineMax + 1];
    uint64_t consumed = 0;
    int lines = 0;
    do {
      const uint8_t* bytes = nullptr;
      uint32_t length = 0;
      const uint32_t got_a = NextLine(run, a, file_a, path, spare, &bytes, &length);
      const uint32_t got_b = ReadLine(run, b, file_b, path, line);
      // The returned counts include the bytes beyond the characters handed out, and the node
      // offsets rest on them; equal characters alone would not be enough.
      ASSERT_EQ(got_a, got_b) << "trial " << trial << ", line " << lines << " at " << consumed;
      ASSERT_EQ(length, line[0]) << "trial " << trial << ", line " << lines;
      ASSERT_EQ(std::string(bytes, bytes + length), std::string(line + 1, line + 1 + line[0]));
      // A pointer to spare + 1 means that the line was copied together there; otherwise NextLine
      // pointed at the characters elsewhere, without using spare.
      if (bytes == spare + 1) ++copied_lines;
      consumed += got_a;
      ++lines;
      const bool end_a = AtEndOfText(run, a, file_a, path);
      ASSERT_EQ(end_a, AtEndOfText(run, b, file_b, path));
      // Testing one reader is enough, as the assertion above has just shown that both agree.
      if (end_a) break;
    } while (true);
    EXPECT_EQ(a.position, b.position);
    // Guards against a trial that ends so early that it compares next to nothing.
    EXPECT_GT(lines, 100);
    run.os.Close(file_a);
    run.os.Close(file_b);
  }
  EXPECT_GT(copied_lines, 24) << "lines crossing the buffer take the copying way";
}

TEST(CompileNodelist, FiveLineExample) {
  RunHarness h;
  CompileTexts(h, {kFiveLines});
  kelpie::Run& run = h.run();
  ASSERT_EQ(run.compile.NetCount, 2);
  // The tuple is zone, net, number of nodes and the count of records before the net's first. The
  // Zone line opens a net with the zone's own number, here 2 in zone 2.
  EXPECT_EQ(h.Net(1), std::make_tuple(2, 2, 1, 0));
  EXPECT_EQ(h.Net(2), std::make_tuple(2, 24, 2, 1));
  EXPECT_EQ(run.compile.NodeTotal, 3);
  std::vector<NodeFields> records = h.WorkRecords();
  ASSERT_EQ(records.size(), 3u);
  struct Want {
    uint16_t zone, net, node;
    int32_t offset;
    uint8_t length;
    const char* name;
  };
  // The comment line takes 21 bytes and "Zone,2," 7, so the first rest starts at 28. It is 44 long
  // without its CR LF; 28 + 44 + 2 and the 8 of "Host,24," give 82. Names come out in capitals
  // with blanks for underscores.
  const Want want[] = {{2, 2, 0, 28, 44, "JANE ROE"},
                       {2, 24, 0, 82, 36, "JOHN DOE"},
                       {2, 24, 1, 123, 35, "ANN LEE"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].nodelist, 1);
    EXPECT_EQ(records[i].zone, want[i].zone);
    EXPECT_EQ(records[i].net, want[i].net);
    EXPECT_EQ(records[i].node, want[i].node);
    EXPECT_EQ(records[i].rest_offset, want[i].offset);
    EXPECT_EQ(records[i].rest_length, want[i].length);
    EXPECT_EQ(NameOf(records[i]), want[i].name);
  }
  EXPECT_EQ(run.chain.LetterCounts['J'], 2u);
  EXPECT_EQ(run.chain.LetterCounts['A'], 1u);
  // The letters lie in record order: JANE and JOHN take places 0 and 1, ANN place 2.
  EXPECT_EQ(run.chain.blocks[0][0], 'J');
  EXPECT_EQ(run.chain.blocks[0][2], 'A');
  const uint8_t* entry = TableEntry(run.index, 1);
  EXPECT_EQ(GetU16(entry + 45), 2) << "HighestZone";
  // Five blanks hold the number's place. Before each zone five backspaces go back over them, and
  // the number is written right-aligned in five columns.
  EXPECT_EQ(h.platform().console(), "Reading LIST1.001... Zone      \b\b\b\b\b    2\r\n");
  EXPECT_EQ(run.work.WorkCount, 0) << "every record is in the file";
}

TEST(CompileNodelist, ExcludedZoneStillShownAndRaisesHighestZone) {
  RunHarness h;
  // The exclusion has to be in place before CompileTexts runs, and the entry counts only together
  // with ExcludedCount.
  h.run().command.ExcludedZones[0] = 2;
  h.run().command.ExcludedCount = 1;
  CompileTexts(h, {kFiveLines});
  // Leaving out the zone takes its Host and node lines with it: no net is opened, although the
  // zone number is still shown and recorded.
  EXPECT_EQ(h.run().compile.NetCount, 0);
  EXPECT_EQ(h.run().compile.NodeTotal, 0);
  EXPECT_EQ(GetU16(TableEntry(h.run().index, 1) + 45), 2);
  EXPECT_EQ(h.platform().console(), "Reading LIST1.001... Zone      \b\b\b\b\b    2\r\n");
  EXPECT_TRUE(h.WorkRecords().empty());
}

TEST(CompileNodelist, ExclusionEndsAtTheNextZoneAndTheNextNodelist) {
  RunHarness h;
  h.run().command.ExcludedZones[0] = 1;
  h.run().command.ExcludedCount = 1;
  CompileTexts(h,
               {"Zone,1,Z,T,A,1,2,3\r\n,5,S,T,B,1,2,3\r\nZone,3,Z,T,C,1,2,3\r\n,6,S,T,D,1,2,3\r\n",
                ",7,S,T,E,1,2,3\r\n"});
  std::vector<NodeFields> records = h.WorkRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(NameOf(records[0]), "C");
  EXPECT_EQ(NameOf(records[1]), "D");
  // The second nodelist starts unexcluded, in the net the first left open.
  EXPECT_EQ(NameOf(records[2]), "E");
  EXPECT_EQ(records[2].zone, 3);
  EXPECT_EQ(records[2].net, 3);
  // C, D and E make three nodes: the node of the second nodelist is added to the net that the
  // first one opened.
  EXPECT_EQ(h.Net(1), std::make_tuple(3, 3, 3, 0));
}

// The header lines of a zone left out move nothing: the next nodelist's
// first lines go on in the net its ZONE line named, not in a net of its
// HOST lines.
TEST(CompileNodelist, TheHostLinesOfAZoneLeftOutMoveNoNet) {
  RunHarness h;
  h.run().command.ExcludedZones[0] = 3;
  h.run().command.ExcludedCount = 1;
  CompileTexts(
      h, {"Zone,1,Z,T,A,1,2,3\r\nZone,3,Z,T,C,1,2,3\r\nHost,300,H,T,D,1,2,3\r\n,6,S,T,E,1,2,3\r\n",
          ",7,S,T,F,1,2,3\r\n"});
  std::vector<NodeFields> records = h.WorkRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(NameOf(records[1]), "F");
  // Had the left-out Host line moved the net, F would stand in net 300; had the left-out Zone line
  // been ignored altogether, it would stand in zone 1.
  EXPECT_EQ(std::make_tuple(records[1].zone, records[1].net, records[1].node),
            std::make_tuple(3, 3, 7));
}

TEST(CompileNodelist, KeywordsAndTheNetsTheyMake) {
  RunHarness h;
  // Ten lines give eight records: hold and DOWN are left out in whatever case they are written.
  // Zone, Region and Host each open a net and stand in it as node 0. Hub, Point and even the
  // unknown HUBS are plain nodes of the open net.
  CompileTexts(h, {",1,S,T,Before_Any,1,2,3\r\n"  // zone 0, net 0, in no net
                   "Zone,1,Z,T,Zed,1,2,3\r\n"
                   "Region,10,R,T,Reg,1,2,3\r\n"
                   "Hub,100,H,T,Hubert,1,2,3\r\n"
                   "hold,101,H,T,Held,1,2,3\r\n"
                   "DOWN,102,H,T,Down,1,2,3\r\n"
                   "Point,103,P,T,Pointer,1,2,3\r\n"
                   "HUBS,104,P,T,Other_Word,1,2,3\r\n"
                   "Host,200,N,T,Hoster,1,2,3\r\n"
                   ",3,S,T,Node,1,2,3\r\n"});
  std::vector<NodeFields> r = h.WorkRecords();
  ASSERT_EQ(r.size(), 8u);
  const std::vector<std::tuple<uint16_t, uint16_t, uint16_t, std::string>> want = {
      {0, 0, 1, "BEFORE ANY"}, {1, 1, 0, "ZED"},        {1, 10, 0, "REG"},
      {1, 10, 100, "HUBERT"},  {1, 10, 103, "POINTER"}, {1, 10, 104, "OTHER WORD"},
      {1, 200, 0, "HOSTER"},   {1, 200, 3, "NODE"}};
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::make_tuple(r[i].zone, r[i].net, r[i].node, NameOf(r[i])), want[i]);
  }
  ASSERT_EQ(h.run().compile.NetCount, 3);
  // The last number is 1, not 0, because the node before any header is record 0 but belongs to no
  // net.
  EXPECT_EQ(h.Net(1), std::make_tuple(1, 1, 1, 1));
  EXPECT_EQ(h.Net(2), std::make_tuple(1, 10, 4, 2));
  EXPECT_EQ(h.Net(3), std::make_tuple(1, 200, 2, 6));
}

TEST(CompileNodelist, NodesCarriedIntoTheNextNodelistCountInTheOpenNet) {
  RunHarness h;
  CompileTexts(h, {"Zone,1,Z,T,A,1,2,3\r\nHost,5,N,T,B,1,2,3\r\n,1,S,T,C,1,2,3\r\n",
                   ",2,S,T,D,1,2,3\r\n,3,S,T,E,1,2,3\r\nHost,6,N,T,F,1,2,3\r\n"});
  // Net 5 holds B and C from the first nodelist and D and E from the second. With A in front its
  // first record is 1, and net 6 starts at 1 + 4 = 5.
  EXPECT_EQ(h.Net(2), std::make_tuple(1, 5, 4, 1));
  EXPECT_EQ(h.Net(3), std::make_tuple(1, 6, 1, 5));
  std::vector<NodeFields> r = h.WorkRecords();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[3].nodelist, 2);
  EXPECT_EQ(r[3].net, 5);
}

// Where a node's rest lies must be right however the lines before it end.
TEST(CompileNodelist, OffsetsCountTheBytesReallyRead) {
  struct Case {
    const char* name;
    std::string before;  // what stands in front of the node line
  };
  // With its comma this line has 301 characters. The 46 past the limit must be counted in the
  // offset but not read as another line, and the line must leave no record though it begins like a
  // node.
  const std::string long_line = "," + std::string(300, 'x') + "\r\n";
  const std::vector<Case> cases = {
      {"CR LF lines", "Zone,1,Z,T,A,1,2,3\r\n;comment\r\n"},
      {"a line ended by CR alone", "Zone,1,Z,T,A,1,2,3\r;comment\r\n"},
      {"lines ended by LF alone", "Zone,1,Z,T,A,1,2,3\n;comment\n"},
      {"LF then CR: two line ends", "Zone,1,Z,T,A,1,2,3\n\r;comment\r\n"},
      {"a line of more than 255 characters", "Zone,1,Z,T,A,1,2,3\r\n" + long_line},
      {"a line of exactly 255 characters",
       "Zone,1,Z,T,A,1,2,3\r\n;" + std::string(254, 'y') + "\r\n"},
      {"an empty line", "Zone,1,Z,T,A,1,2,3\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    const std::string rest = "The_BBS,Town,Ann_Lee,1-2-5,9600,CM";
    const std::string text = c.before + ",7," + rest + "\r\n";
    CompileTexts(h, {text});
    std::vector<NodeFields> r = h.WorkRecords();
    ASSERT_EQ(r.size(), 2u);
    // Cutting the text at the recorded offset shows a miscount at once. With CR LF ends the rest
    // starts at 20 + 10 + 3 = 33, with LF alone at 19 + 9 + 3 = 31; assuming two bytes per line
    // end would miss the second.
    EXPECT_EQ(text.substr(r[1].rest_offset, r[1].rest_length), rest);
    EXPECT_EQ(r[1].node, 7);
    EXPECT_EQ(text.substr(r[0].rest_offset, r[0].rest_length), "Z,T,A,1,2,3");
  }
}

// Wherever the text ends or breaks, the second node's rest is counted from
// the bytes really read.
TEST(CompileNodelist, TheLineAfterABreakIsReadWhole) {
  const std::string zone = "Zone,1,Z,T,A,1,2,3\r\n";
  // The CR is the buffer's last byte and its LF the next buffer's first.
  std::string split_cr_lf = zone;
  // The size on the right is taken before anything is appended. With the zone line's 20 bytes, the
  // semicolon and the filler, the text reaches one byte short of the buffer's size, which puts the
  // CR at its last index.
  split_cr_lf += ";" + std::string(kTextBufferBytes - split_cr_lf.size() - 2, 'c') + "\r\n";
  // Checks the set-up itself, so that a change to the zone line cannot quietly turn this into an
  // ordinary case.
  ASSERT_EQ(split_cr_lf[kTextBufferBytes - 1], '\r');
  split_cr_lf += ",2,S,T,B,1,2,3\r\n";
  struct Case {
    const char* what;
    std::string text;
    std::string rest;  // of the second node
  };
  const Case cases[] = {
      {"the line ends at the Ctrl-Z", zone + ",2,S,T,B,1,2\x1a,3,S,T,C,1,2,3\r\n", "S,T,B,1,2"},
      {"the last line needs no line end", zone + ",2,S,T,B,1,2,3", "S,T,B,1,2,3"},
      {"a line longer than the read buffer before it",
       zone + ";" + std::string(kTextBufferBytes + 99, 'q') + "\r\n,2,S,T,B,1,2,3\r\n",
       "S,T,B,1,2,3"},
      {"a CR LF split by the read buffer before it", split_cr_lf, "S,T,B,1,2,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunHarness h;
    CompileTexts(h, {c.text});
    std::vector<NodeFields> r = h.WorkRecords();
    // Two records in every case: the node written behind the Ctrl-Z is no longer part of the text,
    // and the overlong comment must not yield a record from its tail.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].rest_length, c.rest.size());
    EXPECT_EQ(c.text.substr(r[1].rest_offset, r[1].rest_length), c.rest);
  }
}

TEST(CompileNodelist, EmptySysopNameHasLetterZero) {
  RunHarness h;
  // The node line stops before the sysop's field. It still makes a record.
  CompileTexts(h, {"Zone,1,Z,T,Zed,1,2,3\r\n,2,S,T\r\n"});
  kelpie::Run& run = h.run();
  ASSERT_EQ(run.compile.NodeTotal, 2);
  EXPECT_EQ(run.chain.LetterCounts[0], 1u);
  // The zero takes the record's place among the letters, so that place n goes on meaning record n.
  EXPECT_EQ(run.chain.blocks[0][1], 0);
  EXPECT_EQ(h.WorkRecords()[1].name_length, 0);
}

TEST(CompileNodelist, LineEndingAfterItsKeywordHasNoRest) {
  RunHarness h;
  const std::string text = "Zone,1,Zone_Name,Somewhere,Zed,1-2-3,9600,CM\r\nPoint,\r\n";
  CompileTexts(h, {text});
  std::vector<NodeFields> r = h.WorkRecords();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].rest_length, 0);
  // The offset points at the CR that follows "Point,", the place where a rest would have begun.
  // The missing number is read as node 0.
  EXPECT_EQ(r[1].rest_offset, static_cast<int32_t>(text.size() - 2));
  EXPECT_EQ(r[1].node, 0);
}

TEST(CompileNodelist, LongFieldsStayInTheirRoom) {
  RunHarness h;
  const std::string sysop = std::string(200, 'm');
  CompileTexts(h, {"Zone,1,Z,T,Zed,1,2,3\r\n,5,S,T," + sysop + ",1,2\r\n"});
  std::vector<NodeFields> r = h.WorkRecords();
  ASSERT_EQ(r.size(), 2u);
  // 200 characters are cut to the 25 that the record keeps. The node number is checked as well, in
  // case a long name spills into other fields.
  EXPECT_EQ(NameOf(r[1]), std::string(25, 'M'));
  EXPECT_EQ(r[1].node, 5);
}

// Numbers past 16 bits: kelpie wraps them while compiling, kelpieos2 keeps
// them and stores their low 16 bits.
TEST(CompileNodelist, ZoneBeyondSixteenBits) {
  RunHarness h;
  CompileTexts(h, {"Zone,70000,Z,T,Zed,1,2,3\r\n,1,S,T,Ann,1,2,3\r\n"});
  std::vector<NodeFields> r = h.WorkRecords();
  ASSERT_EQ(r.size(), 2u);
  // 70000 - 65536 = 4464. The Zone line also names the net, so the node after it carries 4464
  // there too.
  EXPECT_EQ(r[0].zone, 4464);
  EXPECT_EQ(r[1].net, 4464);
  EXPECT_EQ(GetU16(TableEntry(h.run().index, 1) + 45), 4464);
  // The console shows the number as the build holds it while compiling, before the record cuts it
  // to 16 bits, so only here do the two builds differ.
  EXPECT_EQ(h.platform().console(), std::string("Reading LIST1.001... Zone      \b\b\b\b\b") +
                                        (sizeof(Build::Number) == 4 ? "70000" : " 4464") + "\r\n");
}

TEST(CompileNodelist, ExcludingAZoneBeyondSixteenBits) {
  for (int64_t excluded : {70000, 4464}) {
    SCOPED_TRACE(excluded);
    RunHarness h;
    // Going through the parser stores the zone at the build's own width: with 16 bits 70000 is
    // held as 4464, the same value to which the Zone line wraps.
    ParseCommandLine(h.run().command, {std::to_string(excluded)});
    CompileTexts(h, {"Zone,70000,Z,T,Zed,1,2,3\r\n,1,S,T,Ann,1,2,3\r\n"});
    // kelpie compares 16-bit values, so both exclude; kelpieos2 only 70000.
    const bool excluded_here = sizeof(Build::Number) == 2 || excluded == 70000;
    EXPECT_EQ(h.run().compile.NodeTotal, excluded_here ? 0 : 2);
  }
}

TEST(CompileNodelist, HighestZoneOnlyRises) {
  RunHarness h;
  // The highest zone comes first, so a compile that stored the latest zone would leave 2 in the
  // entry instead of 3.
  CompileTexts(h, {"Zone,3,Z,T,A,1,2,3\r\nZone,1,Z,T,B,1,2,3\r\nZone,2,Z,T,C,1,2,3\r\n"});
  EXPECT_EQ(GetU16(TableEntry(h.run().index, 1) + 45), 3);
  EXPECT_EQ(h.platform().console(),
            "Reading LIST1.001... Zone      \b\b\b\b\b    3\b\b\b\b\b    1\b\b\b\b\b    2\r\n");
}

TEST(CompileNodelist, NodelistThatCannotBeOpened) {
  RunHarness h;
  // No file of this name is written. The third value is the HighestZone that the table entry
  // starts with, and it must come through unchanged.
  h.PrepareCompile({{"NL\\ABSENT", "001", 9}});
  CompileAll(h.run());
  EXPECT_EQ(h.platform().console(), "Nodelist NL\\ABSENT not found\a\r\n");
  EXPECT_EQ(GetU16(TableEntry(h.run().index, 1) + 45), 9) << "HighestZone untouched";
}

TEST(CompileNodelist, NoAllocationPerLine) {
  RunHarness h;
  std::string text = "Zone,1,Z,T,Zed,1,2,3\r\nHost,1,N,T,H,1,2,3\r\n";
  // The loop adds 999 nodes; with the Zone and Host lines that makes the 1001 expected below.
  for (int i = 1; i < 1000; ++i)
    text += "," + std::to_string(i) + ",S,T," + FixtureName(i) + ",1,2,3\r\n";
  h.WriteNodelist("LIST1.001", text);
  h.PrepareCompile({{"LIST1", "001"}});
  // Taken after PrepareCompile, so memory set up for the run is not counted and only allocations
  // during the compile itself can raise the number.
  const int before = h.platform().CountOps(FileOp::kAllocate);
  CompileAll(h.run());
  // Unlike the allocations, this is the total since the harness was made, so a read added to the
  // set-up would count against the limit too.
  const int reads = h.platform().CountOps(FileOp::kRead);
  EXPECT_EQ(h.platform().CountOps(FileOp::kAllocate), before);
  EXPECT_EQ(h.run().compile.NodeTotal, 1001);
  // The whole text in one buffer: one read that delivers it, one that finds the end.
  EXPECT_LE(reads, 2);
}

}  // namespace
}  // namespace kelpie::test
