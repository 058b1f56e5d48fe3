// kelpiediff's pure pieces on strings: the CRC, first lines, lines in and
// out, the diff commands, names and days, and the command line.
#include <string>
#include <vector>

#include "files/crc.h"
#include "files/lines.h"
#include "gtest/gtest.h"
#include "lists/names.h"
#include "nodediff/apply.h"
#include "nodediff/command_line.h"
#include "nodediff/exit_codes.h"
#include "platform/dos_time.h"
#include "tests/nodediff_test_lists.h"

namespace kelpie::nodediff {
namespace {

using test::CrLfLines;
using test::ReferenceCrc;

// ---- CRC

TEST(Crc16, KnownValues) {
  // Each row pairs input bytes with its CRC as a literal. This test therefore checks Crc16 without
  // ReferenceCrc, so a mistake shared by the two would still show.
  struct Case {
    std::string bytes;
    uint16_t crc;
  };
  const Case cases[] = {
      {"", 0x0000},          {"A", 0x58e5},
      {"123456789", 0x31c3},  // the catalogue check value of this CRC
      {"\r\n", 0xd716},      {"\x1a", 0xb37b},
  };
  for (const Case& c : cases) {
    // The first argument is the CRC so far. Starting from 0 with no bytes before it gives the CRC
    // of the bytes alone, as ReferenceCrc computes it.
    EXPECT_EQ(Crc16(0, c.bytes.data(), c.bytes.size()), c.crc) << c.bytes;
  }
}

// Compares Crc16 with the bitwise reference on generated text, then cuts the same bytes in two and
// feeds the first part's result into the second call. Both ways have to give the same value, since
// ListCrc is later fed its file in pieces.
TEST(Crc16, MatchesBitwiseReferenceAndContinuesAcrossPieces) {
  test::ListGenerator generator(7);
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += generator.Line() + "\r\n";
  // The length 4 is needed: the literal starts with a NUL, and without a count the string would
  // end there and add nothing. The bytes from 0x80 up would show a char that is sign-extended
  // before use.
  bytes += std::string("\x00\xff\x80\x7f", 4);
  const uint16_t whole = ReferenceCrc(bytes);
  EXPECT_EQ(Crc16(0, bytes.data(), bytes.size()), whole);
  // A split must not be larger than the text, because bytes.size() - split is unsigned and would
  // wrap to a huge length. Keep the 1000 in mind when lowering the number of generated lines.
  for (size_t split : {size_t{1}, size_t{2}, size_t{1000}, bytes.size() - 1}) {
    uint16_t crc = Crc16(0, bytes.data(), split);
    crc = Crc16(crc, bytes.data() + split, bytes.size() - split);
    EXPECT_EQ(crc, whole) << split;
  }
}

// Which bytes count: from the second line's start up to the first Ctrl-Z,
// whatever the pieces the file comes in.
TEST(ListCrc, CountsTheBodyUpToCtrlZ) {
  // first_line is expected without its line end. counted holds the bytes that belong in the CRC,
  // line ends included, and is run through ReferenceCrc for the expected value. ended tells
  // whether a Ctrl-Z was met.
  struct Case {
    const char* name;
    std::string file;
    std::string first_line;
    std::string counted;
    bool ended;
  };
  // LF line ends are counted as they stand, not turned into CR LF: "H\nab\ncd\n" counts
  // "ab\ncd\n". A Ctrl-Z inside the first line ends the list there, so the "ab" line after it adds
  // nothing.
  const Case cases[] = {
      {"crlf and ctrl-z", "H : 1\r\nab\r\ncd\r\n\x1a", "H : 1", "ab\r\ncd\r\n", true},
      {"no ctrl-z", "H\r\nab\r\n", "H", "ab\r\n", false},
      {"bytes after ctrl-z", "H\r\nab\r\n\x1axyz\r\n", "H", "ab\r\n", true},
      {"lf only", "H\nab\ncd\n", "H", "ab\ncd\n", false},
      {"first line only", "H : 00000\r\n", "H : 00000", "", false},
      {"no line end at all", "H : 00000", "H : 00000", "", false},
      {"ctrl-z in the first line", "H\x1a\r\nab\r\n", "H", "", true},
      {"empty", "", "", "", false},
  };
  for (const Case& c : cases) {
    // Small pieces part a CR from its LF: in twos, "H\r\nab\r\n" arrives as "H\r", "\na", "b\r",
    // "\n". ListCrc has to remember where it is between calls. 1000 is longer than any file in the
    // table and feeds it in one go.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
      ListCrc crc;
      for (size_t at = 0; at < c.file.size(); at += piece) {
        // The last piece is cut to what remains, so 8 bytes in threes go in as 3, 3 and 2. A file
        // of no bytes leads to no Feed call, and the getters must answer all the same.
        crc.Feed(c.file.data() + at, std::min(piece, c.file.size() - at));
      }
      EXPECT_EQ(crc.first_line(), c.first_line) << c.name << " in pieces of " << piece;
      EXPECT_EQ(crc.crc(), ReferenceCrc(c.counted)) << c.name << " in pieces of " << piece;
      EXPECT_EQ(crc.ended(), c.ended) << c.name << " in pieces of " << piece;
    }
  }
}

// ---- First lines

TEST(FirstLine, StatedCrc) {
  // found is the expected return value of ParseStatedCrc. crc matters only in rows where found is
  // true.
  struct Case {
    std::string line;
    bool found;
    uint16_t crc;
  };
  // The number must fit 16 bits: 65535 is taken, 65536 is refused and not wrapped to 0. Blanks may
  // surround the digits, but nothing else may follow them, so "12 34" and "1234x" state no CRC.
  const Case cases[] = {
      {";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 21696", true, 21696},
      {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616", true, 2616},
      {";A list at 10:30 : 00000", true, 0},  // the last colon counts
      {";A list : 65535", true, 65535},
      {";A list :12345  ", true, 12345},
      {";A list : 65536", false, 0},
      {";A list : 123456", false, 0},
      {";A list : 1234x", false, 0},
      {";A list : ", false, 0},
      {";A list 12345", false, 0},
      {";A list : 12 34", false, 0},
  };
  for (const Case& c : cases) {
    uint16_t crc = 0;
    EXPECT_EQ(ParseStatedCrc(c.line, &crc), c.found) << c.line;
    // When no CRC is found, the value left in crc is not checked, so callers have only the return
    // value to go by.
    if (c.found) {
      EXPECT_EQ(crc, c.crc) << c.line;
    }
  }
}

// ParseDayNumber answers 0 when a line names no usable day, which works because days run from 1 to
// 366.
TEST(FirstLine, DayNumber) {
  struct Case {
    std::string line;
    int day;
  };
  // The words match in any case and may be followed by several blanks. A number out of range is
  // refused whole: 12345 gives 0 and not 123. The last row shows that the CRC after the colon is
  // not mistaken for a day.
  const Case cases[] = {
      {";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 21696", 362},
      {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616", 3},
      {";A list -- DAY NUMBER 366 : 1", 366},
      {";A list -- Day number  7", 7},
      {";A list -- Day number 367 : 1", 0},
      {";A list -- Day number 000 : 1", 0},
      {";A list -- Day number 12345 : 1", 0},
      {";A list -- Day 12 : 1", 0},
      {";A list : 12345", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDayNumber(c.line), c.day) << c.line;
  // Padding to five digits makes the text match what HeaderLine writes, so 2616 becomes "02616".
  EXPECT_EQ(FormatCrc(2616), "02616");
  EXPECT_EQ(FormatCrc(65535), "65535");
}

// ---- Lines in and out

std::vector<std::string> ReadAll(const std::string& bytes, size_t buffer_size) {
  // Reads the whole input through a LineReader with the given buffer size and returns the lines
  // without their ends. The reader draws from source, so source is declared first and outlives it.
  StringSource source(bytes);
  LineReader reader(source, buffer_size);
  std::vector<std::string> lines;
  std::string line;
  bool got = true;
  while (true) {
    // The end of the input is not an error: Next still returns kOk and sets got to false. Only got
    // ends this loop, and line is not used after that last call.
    EXPECT_EQ(reader.Next(&line, &got), kOk);
    if (!got) break;
    lines.push_back(line);
  }
  // The call that finds the end must not be counted as a line.
  EXPECT_EQ(reader.lines_read(), lines.size());
  return lines;
}

TEST(LineReader, SplitsLinesWhateverTheBuffer) {
  // At 100 characters this line cannot fit in the buffers of 16 and 17 bytes used below, so the
  // reader has to put it together from several fills.
  const std::string long_line(100, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A CR is dropped only at the end of a line, be it before LF or at the end of the file; one in
  // the middle is kept. A Ctrl-Z hides what follows it, but a partial line before it still counts
  // as a line.
  const Case cases[] = {
      {"crlf", "a\r\nbc\r\n", {"a", "bc"}},
      {"lf", "a\nbc\n", {"a", "bc"}},
      {"empty lines kept", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"last line without end", "a\r\nb", {"a", "b"}},
      {"last line ending in cr", "a\r\nb\r", {"a", "b"}},
      {"ctrl-z ends the file",
       "a\r\nb\r\n\x1a"
       "c\r\n",
       {"a", "b"}},
      {"ctrl-z after a partial line", "a\r\nb\x1a", {"a", "b"}},
      {"cr inside a line stays", "a\rb\r\n", {"a\rb"}},
      {"nothing", "", {}},
      {"only ctrl-z", "\x1a", {}},
      {"longer than the buffer",
       long_line + "\r\n" + long_line + "y",
       {long_line, long_line + "y"}},
  };
  for (const Case& c : cases) {
    // Two small sizes one apart make the buffer's end fall at different places in the same text.
    // The 64 KB buffer holds each case whole.
    for (size_t buffer : {size_t{16}, size_t{17}, size_t{64 * 1024}}) {
      EXPECT_EQ(ReadAll(c.bytes, buffer), c.lines) << c.name << " with a buffer of " << buffer;
    }
  }
}

// Writes a header and 50 generated lines, then checks the bytes, the line count and the CRC that
// the writer keeps along the way. Among the generated lines can be empty ones and ones that look
// like diff commands; they must come out unchanged.
TEST(ListWriter, WritesCrLfLinesAndOneCtrlZ) {
  test::ListGenerator generator(11);
  std::vector<std::string> lines = {";A header : 00000"};
  for (int i = 0; i < 50; ++i) lines.push_back(generator.Line());
  StringSink sink;
  ListWriter writer(sink, 16);
  for (const std::string& line : lines) ASSERT_EQ(writer.WriteLine(line), kOk);
  // The sink is compared only after Finish, when the list must be complete with its single closing
  // Ctrl-Z.
  ASSERT_EQ(writer.Finish(), kOk);
  EXPECT_EQ(sink.bytes(), CrLfLines(lines) + "\x1a");
  // The count includes the first line but not the Ctrl-Z, so it is 51 here.
  EXPECT_EQ(writer.lines_written(), lines.size());
  EXPECT_EQ(writer.crc().first_line(), lines[0]);
  // The expected CRC starts at the second line. The first line states the CRC and so cannot be
  // part of it, and the Ctrl-Z is left out too.
  EXPECT_EQ(writer.crc().crc(),
            ReferenceCrc(CrLfLines(std::vector<std::string>(lines.begin() + 1, lines.end()))));
}

// ---- Commands

TEST(Command, Parse) {
  // op and count are the expected fields of the parsed command; rows that are refused hold zeros
  // there, which are not compared.
  struct Case {
    std::string line;
    bool ok;
    char op;
    uint32_t count;
  };
  // 4294967295 is the largest count a uint32_t holds; one more must be refused, as it would wrap
  // to 0. A count of zero is refused too. Leading zeros and a trailing blank are accepted, a
  // leading blank or a lower case letter is not.
  const Case cases[] = {
      {"A1", true, 'A', 1},
      {"C34904", true, 'C', 34904},
      {"D12", true, 'D', 12},
      {"C3 ", true, 'C', 3},
      {"C007", true, 'C', 7},
      {"C4294967295", true, 'C', 4294967295u},
      {"C4294967296", false, 0, 0},
      {"C0", false, 0, 0},
      {"C", false, 0, 0},
      {"c3", false, 0, 0},
      {"X3", false, 0, 0},
      {" C3", false, 0, 0},
      {"C3x", false, 0, 0},
      {"C-3", false, 0, 0},
      {"", false, 0, 0},
      {";A FidoNet", false, 0, 0},
  };
  for (const Case& c : cases) {
    Command command;
    EXPECT_EQ(ParseCommand(c.line, &command), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(command.op, c.op) << c.line;
      EXPECT_EQ(command.count, c.count) << c.line;
    }
  }
}

// A small old list of three lines after its first, and diffs against it:
// each diff replaces the first line by a header stating the CRC of the body
// the case expects, then runs the case's commands.
class ApplyDiffTest : public ::testing::Test {
 protected:
  // Must stay declared before old_first_, whose initializer reads it: members are initialized in
  // the order of their declaration.
  const std::vector<std::string> old_body_ = {"L1", "L2", "L3"};
  const std::string old_first_ =
      ";A old list -- Day number 362 : " + FormatCrc(ReferenceCrc(CrLfLines(old_body_)));

  // The old list as a file: four lines, counting the first, and a Ctrl-Z. The tests of running
  // past the end rely on that length.
  std::string OldList() const {
    std::vector<std::string> lines = {old_first_};
    lines.insert(lines.end(), old_body_.begin(), old_body_.end());
    return CrLfLines(lines) + "\x1a";
  }

  // States the CRC of the body with CR LF ends, the form in which ApplyDiff writes it, whatever
  // line ends the inputs had.
  static std::string NewFirst(const std::vector<std::string>& body) {
    return ";A new list -- Day number 003 : " + FormatCrc(ReferenceCrc(CrLfLines(body)));
  }

  // Diff: the old first line, D1, A1 and the new header, then commands.
  std::string Diff(const std::vector<std::string>& new_body, const std::string& commands) const {
    return CrLfLines({old_first_, "D1", "A1", NewFirst(new_body)}) + commands;
  }

  // Runs one diff in memory with new readers and a new writer, so nothing carries over between
  // cases. out receives whatever reached the sink, also when the diff fails.
  ApplyResult Apply(const std::string& old_list, const std::string& diff, std::string* out) {
    StringSource old_source(old_list);
    StringSource diff_source(diff);
    LineReader old_lines(old_source, 16);
    LineReader diff_lines(diff_source, 16);
    StringSink sink;
    ListWriter writer(sink, 16);
    // No Finish is called here, yet the tests expect the closing Ctrl-Z: ApplyDiff finishes the
    // writer itself when it succeeds.
    ApplyResult result = ApplyDiff(old_lines, diff_lines, writer);
    *out = sink.bytes();
    return result;
  }
};

TEST_F(ApplyDiffTest, CommandsThatFit) {
  struct Case {
    const char* name;
    std::string commands;
    std::vector<std::string> new_body;
  };
  // In "replace the middle", C1 takes L1, D1 skips L2, A2 puts in X and Y, and C1 takes L3. In
  // "added lines that read like commands", A3 takes the next three lines as text, so C9, D1 and
  // the empty line are never parsed. Leaving L3 unreached is fine as long as the header states the
  // CRC of the shorter body.
  const Case cases[] = {
      {"copy all", "C3\r\n", {"L1", "L2", "L3"}},
      {"delete the middle", "C1\r\nD1\r\nC1\r\n", {"L1", "L3"}},
      {"replace the middle", "C1\r\nD1\r\nA2\r\nX\r\nY\r\nC1\r\n", {"L1", "X", "Y", "L3"}},
      {"add at the end", "C3\r\nA1\r\nZ\r\n", {"L1", "L2", "L3", "Z"}},
      {"added lines that read like commands",
       "A3\r\nC9\r\nD1\r\n\r\nC3\r\n",
       {"C9", "D1", "", "L1", "L2", "L3"}},
      {"delete all", "D3\r\nA1\r\nonly\r\n", {"only"}},
      {"lines no command reaches are left out", "C2\r\n", {"L1", "L2"}},
      {"blank lines after the last command", "C3\r\n\r\n  \r\n", {"L1", "L2", "L3"}},
      {"lf line ends", "C1\nD1\nA1\nX\nC1\n", {"L1", "X", "L3"}},
      {"no line end after the last command", "C3", {"L1", "L2", "L3"}},
      {"ctrl-z ends the diff",
       "C3\r\n\x1a"
       "A1\r\nQ\r\n",
       {"L1", "L2", "L3"}},
  };
  for (const Case& c : cases) {
    std::string out;
    ApplyResult result = Apply(OldList(), Diff(c.new_body, c.commands), &out);
    EXPECT_EQ(result.status, kExitOk) << c.name << ": " << result.detail;
    std::vector<std::string> lines = {NewFirst(c.new_body)};
    lines.insert(lines.end(), c.new_body.begin(), c.new_body.end());
    EXPECT_EQ(out, CrLfLines(lines) + "\x1a") << c.name;
    EXPECT_EQ(result.first_line, NewFirst(c.new_body)) << c.name;
    // new_lines counts the header too: "delete the middle" keeps L1 and L3 and gives 3.
    EXPECT_EQ(result.new_lines, lines.size()) << c.name;
    EXPECT_EQ(result.computed_crc, ReferenceCrc(CrLfLines(c.new_body))) << c.name;
  }
}

TEST_F(ApplyDiffTest, CommandsThatFail) {
  struct Case {
    const char* name;
    std::string commands;  // diff lines 1-4 are the first line, D1, A1 and a header
    int status;
    // The line of the diff that the failure is reported on, counted from 1.
    uint32_t diff_line;
  };
  const Case cases[] = {
      {"copy past the end", "C4\r\n", kExitPastEnd, 5},
      {"copy past the end later", "C2\r\nA1\r\nX\r\nC2\r\n", kExitPastEnd, 8},
      {"delete past the end", "C1\r\nD3\r\n", kExitPastEnd, 6},
      {"truncated add", "C3\r\nA3\r\nX\r\n", kExitBadDiff, 6},
      {"truncated add, nothing after it", "C3\r\nA1\r\n", kExitBadDiff, 6},
      {"not a command", "C1\r\nX2\r\nC2\r\n", kExitBadDiff, 6},
      {"lower case", "c3\r\n", kExitBadDiff, 5},
      {"zero count", "C0\r\nC3\r\n", kExitBadDiff, 5},
      {"command after a blank line", "C1\r\n\r\nC2\r\n", kExitBadDiff, 7},
      {"leftover lines change the crc", "C2\r\n", kExitCrcMismatch, 5},
  };
  for (const Case& c : cases) {
    std::string out;
    // The header states the CRC of the untouched body: what a copy of all
    // three lines would give.
    ApplyResult result = Apply(OldList(), Diff(old_body_, c.commands), &out);
    // Only the result is checked; out is not compared, since commands before the failing one have
    // already been carried out.
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.detail;
    EXPECT_EQ(result.diff_line, c.diff_line) << c.name;
    EXPECT_FALSE(result.detail.empty()) << c.name;
  }
}

TEST_F(ApplyDiffTest, PastTheEndTellsTheListsLength) {
  std::string out;
  // C1 takes L1, which leaves two lines for a D5. The message gives the length of the whole list,
  // first line included, hence 4 and not 3.
  ApplyResult result = Apply(OldList(), Diff(old_body_, "C1\r\nD5\r\n"), &out);
  EXPECT_EQ(result.status, kExitPastEnd);
  EXPECT_EQ(result.detail, "D5 runs past the end of the list (4 lines)");
}

TEST_F(ApplyDiffTest, TruncatedAddSaysHowManyLinesCame) {
  std::string out;
  // A4 is followed by X and Y only, so the diff ends after 2 of the 4 lines it announced.
  ApplyResult result = Apply(OldList(), Diff(old_body_, "C3\r\nA4\r\nX\r\nY\r\n"), &out);
  EXPECT_EQ(result.status, kExitBadDiff);
  EXPECT_EQ(result.detail, "A4 adds 4 lines, the diff ends after 2");
}

TEST_F(ApplyDiffTest, DiffForAnotherList) {
  struct Case {
    const char* name;
    std::string old_list;
    std::string diff;
    int status;
  };
  // The first lines must be equal to the last character: even a trailing blank, which a command
  // may have, makes the diff one for another list. A diff with no lines at all is a bad diff
  // rather than a mismatch.
  const Case cases[] = {
      {"first lines differ", OldList(), CrLfLines({";A old list -- Day number 355 : 00000", "C4"}),
       kExitDiffMismatch},
      {"first line differs in a trailing blank", OldList(), CrLfLines({old_first_ + " ", "C4"}),
       kExitDiffMismatch},
      {"empty old list", "", Diff(old_body_, "C3\r\n"), kExitDiffMismatch},
      {"empty diff", OldList(), "", kExitBadDiff},
  };
  for (const Case& c : cases) {
    std::string out;
    ApplyResult result = Apply(c.old_list, c.diff, &out);
    EXPECT_EQ(result.status, c.status) << c.name;
    // Not even a Ctrl-Z may be written, so the first lines have to be compared before the writer
    // is used.
    EXPECT_EQ(out, "") << c.name << ": nothing is written for a diff that does not fit";
  }
}

TEST_F(ApplyDiffTest, NewListThatDoesNotVerify) {
  struct Case {
    const char* name;
    std::string header;
    std::string detail;
  };
  const uint16_t right = ReferenceCrc(CrLfLines(old_body_));
  // Flipping the lowest bit gives a value that is sure to differ and still fits 16 bits. The cast
  // is there because ^ yields an int.
  const uint16_t wrong = static_cast<uint16_t>(right ^ 1);
  // A header without a CRC fails with the same status as one with a wrong CRC; only the detail
  // tells them apart.
  const Case cases[] = {
      {"wrong crc", ";A new list : " + FormatCrc(wrong),
       "CRC " + FormatCrc(wrong) + " in its first line, " + FormatCrc(right) + " computed"},
      {"no crc", ";A new list without one", "its first line states no CRC"},
  };
  for (const Case& c : cases) {
    std::string out;
    ApplyResult result =
        Apply(OldList(), CrLfLines({old_first_, "D1", "A1", c.header, "C3"}), &out);
    EXPECT_EQ(result.status, kExitCrcMismatch) << c.name;
    EXPECT_EQ(result.detail, c.detail) << c.name;
    // The computed CRC is filled in on failure as well, including when the header stated none to
    // compare it with.
    EXPECT_EQ(result.computed_crc, right) << c.name;
  }
}

// Lists and diffs whose lines end in LF alone still make a list whose lines
// end in CR LF, as its CRC is stated for.
TEST_F(ApplyDiffTest, LfOnlyInputsGiveCrLfList) {
  // This list has no Ctrl-Z either, so the reader ends it at the last LF. The CRC in old_first_
  // was still worked out over CR LF lines.
  std::string old_list = old_first_ + "\nL1\nL2\nL3\n";
  const std::vector<std::string> new_body = {"L1", "L3"};
  std::string diff = old_first_ + "\nD1\nA1\n" + NewFirst(new_body) + "\nC1\nD1\nC1\n";
  std::string out;
  ApplyResult result = Apply(old_list, diff, &out);
  EXPECT_EQ(result.status, kExitOk) << result.detail;
  EXPECT_EQ(out, CrLfLines({NewFirst(new_body), "L1", "L3"}) + "\x1a");
}

// The generator's diffs, applied here in memory: a larger table of cases,
// each expected list made by construction.
TEST(ApplyGeneratedDiff, YieldsTheConstructedList) {
  // Each seed gets a generator of its own, so a failing seed, named in the message, can be run
  // alone.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    test::ListGenerator generator(seed);
    // Below(300) gives 0 to 299 body lines, so a list of nothing but its first line is possible.
    test::ListText old_list =
        test::MakeList("Friday, December 27, 1996", 362, generator.Body(generator.Below(300)));
    test::ListText new_list;
    std::string diff;
    // Draws from the same generator as the old body, so an added or removed draw before this call
    // changes the diff that each seed stands for.
    generator.MakeDiff(old_list, "Friday, January 3, 1997", 3, &new_list, &diff);
    // Even seeds end the old list with a Ctrl-Z, odd ones do not. The new list is expected to have
    // one either way.
    StringSource old_source(old_list.Bytes(seed % 2 == 0));
    StringSource diff_source(diff);
    // Sizes that grow with the seed, 65 to 104 here, move the places where lines are cut by the
    // buffer from case to case.
    LineReader old_lines(old_source, 64 + seed);
    LineReader diff_lines(diff_source, 64 + seed);
    StringSink sink;
    ListWriter writer(sink, 100 + seed);
    ApplyResult result = ApplyDiff(old_lines, diff_lines, writer);
    EXPECT_EQ(result.status, kExitOk) << "seed " << seed << ": " << result.detail;
    EXPECT_EQ(sink.bytes(), new_list.Bytes()) << "seed " << seed;
  }
}

// ---- Names and days

TEST(Names, DayOfName) {
  // A day of 0 means that the name does not belong to the base or carries no valid day.
  struct Case {
    std::string name;
    std::string base;
    int day;
  };
  // Case is ignored on both sides. The base must match whole, be followed by a dot and then by
  // exactly three digits from 001 to 366; so "NODELIST.36" and "NODELIST.3620" are not lists.
  const Case cases[] = {
      {"NODELIST.362", "NODELIST", 362}, {"nodelist.003", "NODELIST", 3},
      {"NodeDiff.366", "NODEDIFF", 366}, {"NODELIST.001", "nodelist", 1},
      {"NODELIST.367", "NODELIST", 0},   {"NODELIST.000", "NODELIST", 0},
      {"NODELIST.36", "NODELIST", 0},    {"NODELIST.3620", "NODELIST", 0},
      {"NODELIST.$$1", "NODELIST", 0},   {"NODELIST.ZIP", "NODELIST", 0},
      {"NODELIST", "NODELIST", 0},       {"NODELISTX362", "NODELIST", 0},
      {"NODEDIFF.003", "NODELIST", 0},   {"XNODELIST.003", "NODELIST", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DayOfName(c.name, c.base), c.day) << c.name;
  // Always three digits, the only form DayOfName accepts: 3 becomes "003".
  EXPECT_EQ(DayExtension(3), "003");
  EXPECT_EQ(DayExtension(45), "045");
  EXPECT_EQ(DayExtension(366), "366");
}

TEST(Names, DaysForwardWrapsAtTheYearsEnd) {
  struct Case {
    int from;
    int to;
    int days;
  };
  // Past the year's end a year of 366 days is counted: from 362 to 3 is 366 - 362 + 3 = 7. The
  // same day gives 0, not a full year.
  const Case cases[] = {
      {355, 362, 7}, {362, 3, 7},   {366, 7, 7}, {362, 362, 0},
      {3, 362, 359}, {1, 366, 365}, {366, 1, 1}, {100, 283, 183},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaysForward(c.from, c.to), c.days) << c.from << " to " << c.to;
  }
}

// The date of a first line, a week on: the weekday worked out, the month's
// and the year's ends, leap years by the century rule. A line without a
// whole date gives none, and a month's name must start a word.
TEST(Names, AListsDateAWeekOn) {
  struct Case {
    std::string line;
    std::string week_later;  // "" when the line gives no date
  };
  // From December 27 four days reach the 31st and three more January 3. February 23, 2024 is six
  // days before the 29th, so a week leads to March 1. Days that the month does not have are
  // refused, not carried into the next month, and years need four digits.
  const Case cases[] = {
      {";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 21696",
       "Friday, January 3, 1997"},
      {";A Nodelist for FRIDAY, FEBRUARY 23, 2024 -- Day number 054 : 00000",
       "Friday, March 1, 2024"},
      {"february 22, 2100", "Monday, March 1, 2100"},  // 2100 has no February 29
      {"February 22, 2000", "Tuesday, February 29, 2000"},
      {"for  June 30,   2023 --", "Friday, July 7, 2023"},
      {";A Nodelist for Friday, day 362", ""},
      {"February 30, 2024", ""},
      {"June 31, 2023", ""},
      {"Decembers 27, 1996", ""},
      {"XDecember 27, 1996", ""},
      {"December 27 1996", ""},
      {"December 27, 96", ""},
      {"December 127, 1996", ""},
      {"December 27, 1979", ""},
      {"December 27, 19960", ""},
  };
  for (const Case& c : cases) {
    CalendarDate date;
    const bool found = ParseListDate(c.line, &date);
    EXPECT_EQ(found, !c.week_later.empty()) << c.line;
    if (found) {
      // AddDays gets a date only when the line gave one; for the others the content of date is not
      // looked at.
      EXPECT_EQ(FormatDate(AddDays(date, 7)), c.week_later) << c.line;
    }
  }
}

TEST(Names, DayAWeekLaterWrapsByTheYearsLength) {
  struct Case {
    int day;
    int year;
    int later;
  };
  // Day 362 plus 7 is 369: less 366 that is 3 in 2024, less 365 it is 4 in 2025. In 2025 day 358
  // still fits, ending on 365, while 359 wraps to 1. Year 0 is counted with 366 days.
  const Case cases[] = {
      {355, 2024, 362}, {362, 2024, 3}, {362, 2025, 4}, {359, 2025, 1}, {358, 2025, 365},
      {366, 2024, 7},   {362, 2100, 4}, {362, 2000, 3}, {362, 0, 3},    {1, 0, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayAWeekLater(c.day, c.year), c.later) << c.day << " of " << c.year;
  }
}

TEST(Names, SplitListPath) {
  struct Case {
    std::string path;
    std::string directory;
    std::string base;
  };
  // The directory keeps its separator, so putting a base or a name straight behind it gives a path
  // again. The last separator decides: in "a:b/NODELIST" the colon is part of the directory. A day
  // extension such as ".362" is dropped from the base.
  const Case cases[] = {
      {"NODELIST", "", "NODELIST"},
      {"NL/NODELIST", "NL/", "NODELIST"},
      {"C:\\FIDO\\NL\\NODELIST", "C:\\FIDO\\NL\\", "NODELIST"},
      {"C:NODELIST", "C:", "NODELIST"},
      {"/srv/bbs/nl/nodelist", "/srv/bbs/nl/", "nodelist"},
      {"NL\\NODELIST.362", "NL\\", "NODELIST"},
      {"NL/", "NL/", ""},
      {"a:b/NODELIST", "a:b/", "NODELIST"},
  };
  for (const Case& c : cases) {
    std::string directory;
    std::string base;
    SplitListPath(c.path, &directory, &base);
    EXPECT_EQ(directory, c.directory) << c.path;
    EXPECT_EQ(base, c.base) << c.path;
  }
  // A missing separator is added in the style the path already uses. An empty path stays empty, as
  // a slash would turn it into the root, and "C:" stays too, since "C:\" is the drive's root and
  // not its current directory.
  EXPECT_EQ(DirectoryPrefix(""), "");
  EXPECT_EQ(DirectoryPrefix("IN"), "IN/");
  EXPECT_EQ(DirectoryPrefix("IN/"), "IN/");
  EXPECT_EQ(DirectoryPrefix("C:\\IN"), "C:\\IN\\");
  EXPECT_EQ(DirectoryPrefix("C:"), "C:");
}

// DOS times store seconds in steps of two, so only even ones can come back unchanged from the
// packed form.
TEST(Names, UnpackDosTimeUndoesPack) {
  for (int64_t seconds : {int64_t{852249600}, int64_t{1399000000}, int64_t{1700000000}}) {
    // Even seconds survive the round trip, away from a clock change.
    int64_t even = seconds - seconds % 2;
    EXPECT_EQ(UnpackDosTime(PackDosTime(even)), even) << seconds;
  }
}

// ---- Command line

TEST(CommandLineParse, Accepted) {
  using Mode = CommandLine::Mode;
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    std::string list;
    std::vector<std::string> diffs;
    bool remove_old;
    std::vector<std::string> files;
  };
  // --diffs may be repeated, and its directories are kept in order with duplicates. After "--" a
  // name may start with a dash. Options may follow the names: "a" before --verify still lands in
  // files and leaves list empty, and -h drops the "x" before it.
  const Case cases[] = {
      {{"NL/NODELIST"}, Mode::kUpdate, "NL/NODELIST", {}, false, {}},
      {{"--remove-old", "NL/NODELIST"}, Mode::kUpdate, "NL/NODELIST", {}, true, {}},
      {{"NL/NODELIST", "--diffs", "IN"}, Mode::kUpdate, "NL/NODELIST", {"IN"}, false, {}},
      {{"--diffs=C:\\IN", "C:NODELIST"}, Mode::kUpdate, "C:NODELIST", {"C:\\IN"}, false, {}},
      {{"--diffs", "IN", "NL/NODELIST", "--diffs=FILES", "--diffs", "IN"},
       Mode::kUpdate,
       "NL/NODELIST",
       {"IN", "FILES", "IN"},
       false,
       {}},
      {{"--", "-odd"}, Mode::kUpdate, "-odd", {}, false, {}},
      {{"--verify", "a", "b"}, Mode::kVerify, "", {}, false, {"a", "b"}},
      {{"a", "--verify"}, Mode::kVerify, "", {}, false, {"a"}},
      {{"--help"}, Mode::kHelp, "", {}, false, {}},
      {{"x", "-h"}, Mode::kHelp, "", {}, false, {}},
  };
  for (const Case& c : cases) {
    CommandLine command;
    std::string message;
    // ASSERT and not EXPECT, because the fields checked below mean nothing once the arguments were
    // refused.
    ASSERT_TRUE(ParseCommandLine(c.args, &command, &message)) << message;
    EXPECT_EQ(command.mode, c.mode) << c.args[0];
    EXPECT_EQ(command.list, c.list) << c.args[0];
    EXPECT_EQ(command.diffs, c.diffs) << c.args[0];
    EXPECT_EQ(command.remove_old, c.remove_old) << c.args[0];
    EXPECT_EQ(command.files, c.files) << c.args[0];
  }
}

// --diff-name's two forms, and --force.
TEST(CommandLineParse, DiffNameAndForce) {
  struct Case {
    std::vector<std::string> args;
    std::string base;
    char letter;
    bool force;
  };
  // A letter of 0 means that the name has no letter part. The letter is stored in upper case,
  // while the base stays as typed: "tqwnet.d" gives "tqwnet" and 'D'.
  const Case cases[] = {
      {{"NL/NODELIST"}, "NODEDIFF", 0, false},
      {{"--diff-name", "FSXDIFF", "NL/FSXNET"}, "FSXDIFF", 0, false},
      {{"--diff-name=tqwnet.d", "--force", "NL/tqwnet"}, "tqwnet", 'D', true},
      {{"--force", "--diff-name", "TQWNET.D", "NL/tqwnet"}, "TQWNET", 'D', true},
  };
  for (const Case& c : cases) {
    CommandLine command;
    std::string message;
    ASSERT_TRUE(ParseCommandLine(c.args, &command, &message)) << message;
    EXPECT_EQ(command.diff_name.base, c.base);
    EXPECT_EQ(command.diff_name.letter, c.letter);
    EXPECT_EQ(command.force, c.force);
  }
}

// The day a diff named with two digits stands for, after the day of the
// list its first line names; the year's end wraps (366 days counted).
TEST(Names, DayEndingIn) {
  // The nearest later day with these last two digits: after 226 the next one ending in 33 is 233.
  EXPECT_EQ(DayEndingIn(226, 33), 233);
  EXPECT_EQ(DayEndingIn(233, 33), 333);  // the same day is not "after"
  EXPECT_EQ(DayEndingIn(299, 6), 306);
  // 303 has already gone by and 403 is no day, so the search starts over and finds 3.
  EXPECT_EQ(DayEndingIn(362, 3), 3);
  EXPECT_EQ(DayEndingIn(360, 65), 365);
  EXPECT_EQ(DayEndingIn(366, 66), 66);
}

TEST(CommandLineParse, Refused) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Messages are compared in full, so new wording in ParseCommandLine has to be repeated here. An
  // empty value, as in "--diffs=", counts as a missing one. The name for --diff-name may hold no
  // directory, and after its dot exactly one letter.
  const Case cases[] = {
      {{}, "no nodelist given (DIR/NODELIST)"},
      {{"a", "b"}, "one nodelist at a time (DIR/NODELIST)"},
      {{"--bogus", "a"}, "unknown option --bogus"},
      {{"a", "--diffs"}, "--diffs wants a directory"},
      {{"--diffs=", "a"}, "--diffs wants a directory"},
      {{"--verify"}, "--verify wants at least one nodelist"},
      {{"--verify", "--remove-old", "a"}, "--verify takes no --diffs or --remove-old"},
      {{"--verify", "--diffs", "IN", "a"}, "--verify takes no --diffs or --remove-old"},
      {{"--verify", "--force", "a"}, "--verify takes no --diff-name or --force"},
      {{"--verify", "--diff-name", "FSXDIFF", "a"}, "--verify takes no --diff-name or --force"},
      {{"a", "--diff-name"}, "--diff-name wants a name (NODEDIFF, FSXDIFF, tqwnet.d)"},
      {{"--diff-name=tqwnet.dd", "a"},
       "--diff-name wants a base name or a base, a dot and a letter, not tqwnet.dd"},
      {{"--diff-name=tqwnet.3", "a"},
       "--diff-name wants a base name or a base, a dot and a letter, not tqwnet.3"},
      {{"--diff-name=IN/NODEDIFF", "a"},
       "--diff-name wants a base name or a base, a dot and a letter, not IN/NODEDIFF"},
      {{"--diff-name=", "a"}, "--diff-name wants a name (NODEDIFF, FSXDIFF, tqwnet.d)"},
  };
  for (const Case& c : cases) {
    CommandLine command;
    std::string message;
    // Failures are labelled with the message and not with args[0] as above, because the first row
    // has no arguments to index.
    EXPECT_FALSE(ParseCommandLine(c.args, &command, &message)) << c.message;
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
}  // namespace kelpie::nodediff
