// Splitting nodelist lines into keyword, number and sysop name, and reading
// the number field, line after line in the same fields as the compiler does.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "builds/build.h"
#include "gtest/gtest.h"
#include "nodelist/compiler.h"
#include "nodelist/discovery.h"
#include "tests/reference_split_line.h"

namespace kelpie::test {
namespace {

std::string FieldText(const uint8_t* field) {
  return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

void SetLine(LineFields& fields, const std::string& line) {
  ASSERT_LE(line.size(), static_cast<size_t>(kLineMax));
  fields.CurrentLine[0] = static_cast<uint8_t>(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    fields.CurrentLine[1 + i] = static_cast<uint8_t>(line[i]);
  }
}

// The line before every case: it fills all three fields and RestLength, so
// each case shows what a line leaves of the previous one.
const std::string kPreviousLine = "Hub,100,Prev_BBS,Prevtown,Prev_Sysop,1-1-1,9600,CM";
constexpr int kPreviousRest = 42;  // "Prev_BBS" to the end

constexpr int kAnyRest = -1;  // a rejected line's RestLength is not used

struct SplitCase {
  const char* what;
  std::string line;
  bool rejected;
  std::string keyword, number, sysop;
  int rest_length;
};

class SplitLineFixture : public ::testing::Test {
 protected:
  // Splits the previous line, then this one, in the same fields.
  void SplitAfterPrevious(const std::string& line) {
    SetLine(fields_, kPreviousLine);
    SplitLine(fields_);
    ASSERT_EQ(fields_.line_rejected, 0);
    ASSERT_EQ(fields_.rest_length, kPreviousRest);
    ASSERT_EQ(FieldText(fields_.sysop_name), "PREV SYSOP");
    SetLine(fields_, line);
    SplitLine(fields_);
  }
  void Check(const SplitCase& c) {
    SplitAfterPrevious(c.line);
    EXPECT_EQ(fields_.line_rejected, c.rejected ? 1 : 0);
    EXPECT_EQ(FieldText(fields_.keyword), c.keyword);
    EXPECT_EQ(FieldText(fields_.number_text), c.number);
    EXPECT_EQ(FieldText(fields_.sysop_name), c.sysop);
    if (c.rest_length != kAnyRest) {
      EXPECT_EQ(fields_.rest_length, c.rest_length);
    }
  }
  LineFields fields_;
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

const std::vector<SplitCase>& SplitCases() {
  static const std::vector<SplitCase> cases = {
      // Node lines.
      {"plain node line", ",1,Some_BBS,Town,John_Doe,1-555-12-34,9600,CM", false, "", "1",
       "JOHN DOE", 42},
      {"keyword upper-cased", "Hub,200,Hub_BBS,Town,Sys_Op,1-2-3,9600,CM", false, "HUB", "200",
       "SYS OP", 33},
      {"keyword alone with its comma", "zone,", false, "ZONE", "", "", 0},
      {"three characters, keyword and two commas", "a,,", false, "A", "", "", 0},
      // Too short and comments.
      {"empty line", "", true, "", "", "", kAnyRest},
      {"one character", "A", true, "", "", "", kAnyRest},
      {"two characters, even two commas", ",,", true, "", "", "", kAnyRest},
      {"comment", ";A comment,1,S,L,Sysop,1,2,3", true, "", "", "", kAnyRest},
      {"semicolon after a blank is no comment", " ;x,1,a,b,c,d", false, " ;X", "1", "C", 7},
      {"semicolon later in the keyword", "a;,1,a,b,c,d", false, "A;", "1", "C", 7},
      // Where the line may end.
      {"no comma after the keyword", "HUB100", true, "", "", "", kAnyRest},
      {"no comma after the number", "HUB,100", true, "HUB", "", "", kAnyRest},
      {"ends right after the number's comma", "HUB,100,", false, "HUB", "100", "", 0},
      {"ends inside the system name", ",5,Na", false, "", "5", "", 2},
      {"ends after the system name's comma", ",5,Name,", false, "", "5", "", 5},
      {"ends inside the location", ",5,Name,Loc", false, "", "5", "", 8},
      {"ends after the location's comma", ",5,Name,Loc,", false, "", "5", "", 9},
      {"sysop name without its comma", ",5,Name,Loc,Sysop", true, "", "5", "", kAnyRest},
      {"empty sysop name with its comma", ",5,Name,Loc,,", false, "", "5", "", 10},
      {"empty system name and location", ",5,,,Sys_op,", false, "", "5", "SYS OP", 9},
      {"nothing but commas", ",,,,,,,", false, "", "", "", 5},
      // Upper-casing: the small letters only; underscores only in the sysop name.
      {"underscore kept in keyword and number", "a_b,1_2,sys_nm,loc,x_y_z,p", false, "A_B", "1_2",
       "X Y Z", 18},
      {"bytes around the small letters unchanged", ",7,S,L,`az{@AZ[~ 09,p", false, "", "7",
       "`AZ{@AZ[~ 09", 18},
      {"bytes from 0x80 up unchanged", "\xe1z,\xfa,S,L,\xe9mile_\x81\xff\xe0,p", false, "\xe1Z",
       "\xfa", "\xe9MILE \x81\xff\xe0", 15},
      {"tab and control bytes copied", "\tk,\x01,S,L,\x1f_\x7f,p", false, "\tK", "\x01",
       "\x1f \x7f", 9},
      // The longest line.
      {"255 characters", ",1,S,L,Sysop," + Repeat('x', 242), false, "", "1", "SYSOP", 252},
      {"255 characters, rest of 253", ",," + Repeat('x', 253), false, "", "", "", 253},
  };
  return cases;
}

TEST_F(SplitLineFixture, AcceptanceFieldsAndRestLength) {
  for (const SplitCase& c : SplitCases()) {
    SCOPED_TRACE(c.what);
    Check(c);
  }
}

TEST_F(SplitLineFixture, RejectedShortAndCommentLinesClearAllThreeFields) {
  for (const std::string& line : {std::string(), std::string("AB"), std::string(";Zone,1,")}) {
    SCOPED_TRACE(line);
    SplitAfterPrevious(line);
    EXPECT_EQ(fields_.line_rejected, 1);
    EXPECT_EQ(fields_.keyword[0], 0);
    EXPECT_EQ(fields_.number_text[0], 0);
    EXPECT_EQ(fields_.sysop_name[0], 0);
    // The next good line is usable again.
    SetLine(fields_, ",3,S,L,Sy,p");
    SplitLine(fields_);
    EXPECT_EQ(fields_.line_rejected, 0);
    EXPECT_EQ(FieldText(fields_.sysop_name), "SY");
  }
}

TEST_F(SplitLineFixture, AcceptedAfterTheKeywordHasNoRestFromTheLineBefore) {
  SplitAfterPrevious("Host,");
  EXPECT_EQ(fields_.line_rejected, 0);
  EXPECT_EQ(fields_.rest_length, 0);
  EXPECT_EQ(fields_.number_text[0], 0);
  EXPECT_EQ(fields_.sysop_name[0], 0);
}

// A field longer than its 127-character room keeps its first 127 characters,
// leaves its neighbours alone, and still ends at its own comma.
TEST_F(SplitLineFixture, LongFieldsAreCutAndNeverOverrun) {
  const std::vector<SplitCase> cases = {
      {"128-character keyword", Repeat('k', 128) + ",7,S,L,Sy,p", false, Repeat('K', 127), "7",
       "SY", 8},
      {"200-character keyword", Repeat('k', 200) + ",7,S,L,Sy,p", false, Repeat('K', 127), "7",
       "SY", 8},
      {"130-character keyword, no number comma", Repeat('k', 130) + ",12", true, Repeat('K', 127),
       "", "", kAnyRest},
      {"130-character number", "Hub," + Repeat('9', 130) + ",S,L,Sy,p", false, "HUB",
       Repeat('9', 127), "SY", 8},
      {"130-character number, no sysop comma", "," + Repeat('1', 130) + ",S,L,Sy", true, "",
       Repeat('1', 127), "", kAnyRest},
      {"exactly 127 characters of sysop name", ",1,S,L," + Repeat('n', 127) + ",p", false, "", "1",
       Repeat('N', 127), 133},
      {"128 characters of sysop name", ",1,S,L," + Repeat('n', 128) + ",p", false, "", "1",
       Repeat('N', 127), 134},
      {"140 characters of sysop name", ",1,S,L," + Repeat('_', 140) + ",p", false, "", "1",
       Repeat(' ', 127), 146},
      {"long system name is only passed over", ",1," + Repeat('s', 200) + ",L,Sy,p", false, "", "1",
       "SY", 207},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    Check(c);
  }
}

// ---- ParseNumber

struct NumberCase {
  std::string text;
  int64_t dos;        // kelpie: 16-bit wrap
  int64_t os2;        // kelpieos2: 32-bit wrap, signed
  NumberFault fault;  // what the compile's split tells of the field
};

TEST(ParseNumberTable, DigitsOnlyWrappingAtTheBuildsWidth) {
  const std::vector<NumberCase> cases = {
      {"", 0, 0, NumberFault::kEmpty},
      {"0", 0, 0, NumberFault::kNone},
      {"123", 123, 123, NumberFault::kNone},
      {"0123", 123, 123, NumberFault::kNone},
      {"0000000000000000000000000007", 7, 7, NumberFault::kNone},
      {"12A", 0, 0, NumberFault::kNotANumber},
      {"A12", 0, 0, NumberFault::kNotANumber},
      {" 5", 0, 0, NumberFault::kNotANumber},
      {"5 ", 0, 0, NumberFault::kNotANumber},
      {"-5", 0, 0, NumberFault::kNotANumber},
      {"+5", 0, 0, NumberFault::kNotANumber},
      {"1/", 0, 0, NumberFault::kNotANumber},  // the byte below "0"
      {"1:", 0, 0, NumberFault::kNotANumber},  // the byte above "9"
      {"1\xb1", 0, 0, NumberFault::kNotANumber},
      {"65535", 65535, 65535, NumberFault::kNone},
      {"65536", 0, 65536, NumberFault::kPastLimit},
      {"65541", 5, 65541, NumberFault::kPastLimit},
      {"70000", 4464, 70000, NumberFault::kPastLimit},
      {"2147483647", 65535, 2147483647, NumberFault::kPastLimit},
      {"2147483648", 0, INT32_MIN, NumberFault::kPastLimit},
      {"4294967295", 65535, -1, NumberFault::kPastLimit},
      {"4294967296", 0, 0, NumberFault::kPastLimit},
      {"4294967301", 5, 5, NumberFault::kPastLimit},
      {"99999999999999999999", 65535, 1661992959, NumberFault::kPastLimit},  // 10^20 - 1 mod 2^32
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    LineFields fields;
    fields.number_text[0] = static_cast<uint8_t>(c.text.size());
    for (size_t i = 0; i < c.text.size(); ++i) {
      fields.number_text[1 + i] = static_cast<uint8_t>(c.text[i]);
    }
    // Characters beyond the length are not part of the number.
    fields.number_text[1 + c.text.size()] = 'X';
    EXPECT_EQ(static_cast<int64_t>(ParseNumber(fields)),
              sizeof(Build::Number) == 4 ? c.os2 : c.dos);
    // The compile's split: the same number, and the field's fault told
    // even where the number wraps to a small one (4294967296 is 0).
    const std::string line = "," + c.text + ",S,T,N,1";
    LineKeys keys;
    SplitLineKeys(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()),
                  keys);
    ASSERT_EQ(keys.rejected, 0);
    EXPECT_EQ(static_cast<int64_t>(keys.number), sizeof(Build::Number) == 4 ? c.os2 : c.dos);
    EXPECT_EQ(keys.number_fault, c.fault);
    EXPECT_EQ(std::string(line, keys.number_start, keys.number_length), c.text);
  }
}

TEST(ParseNumberTable, ReadsTheNumberFieldOfASplitLine) {
  LineFields fields;
  SetLine(fields, "Zone,70000,Z,T,S,1,2,3");
  SplitLine(fields);
  ASSERT_EQ(fields.line_rejected, 0);
  EXPECT_EQ(static_cast<int64_t>(ParseNumber(fields)), sizeof(Build::Number) == 4 ? 70000 : 4464);
  // Upper-casing does not make a number of "12a".
  SetLine(fields, "Host,12a,N,T,S,1,2,3");
  SplitLine(fields);
  ASSERT_EQ(fields.line_rejected, 0);
  EXPECT_EQ(ParseNumber(fields), 0);
}

// ---- SplitLineKeys against SplitLine, Classify and ParseNumber

// A random line of the shapes that matter: fields cut at 127 characters
// (commas at 126..129), lines up to 255, control bytes, bytes of 0x80 and
// above, underscores, small letters, keywords, empty fields.
std::string RandomLine(uint32_t& seed) {
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  static const char* const kWords[] = {"Zone",  "zone", "Host", "hOST",   "Region", "Hub",
                                       "hub",   "Pvt",  "Hold", "Down",   "down",   "Point",
                                       "ZONEX", "",     "ZON",  "REGIONS"};
  static const char kBytes[] = {'a', 'z', 'A', 'Z', '_', ' ', '0', '9',
                                '1', ',', ',', '-', ';', '`', '{', '@'};
  std::string line;
  if (next() % 4 != 0) line = kWords[next() % 16];
  const int fields = static_cast<int>(next() % 9);
  for (int f = 0; f < fields && line.size() < 300; ++f) {
    line += ',';
    int length = static_cast<int>(next() % 12);
    switch (next() % 6) {
      case 0:
        length = 125 + static_cast<int>(next() % 6);
        break;  // around the 127 cut
      case 1:
        length = static_cast<int>(next() % 200);
        break;
      default:
        break;
    }
    for (int i = 0; i < length; ++i) {
      switch (next() % 5) {
        case 0:
          line += static_cast<char>(next() % 256);
          break;
        case 1:
          line += static_cast<char>('0' + next() % 10);
          break;
        default:
          line += kBytes[next() % sizeof kBytes];
          break;
      }
    }
  }
  if (next() % 8 == 0) line = line.substr(0, next() % (line.size() + 1));
  if (line.size() > static_cast<size_t>(kLineMax)) line.resize(kLineMax);
  return line;
}

TEST(SplitLineKeys, SameAsTheReferenceSplitOnRandomLines) {
  uint32_t seed = 7;
  LineFields fields;
  LineKeys keys;
  int accepted = 0, long_names = 0, hosts = 0;
  for (int trial = 0; trial < 200000; ++trial) {
    const std::string line = RandomLine(seed);
    SetLine(fields, line);
    SplitLine(fields);
    SplitLineKeys(fields.CurrentLine + 1, fields.CurrentLine[0], keys);
    ASSERT_EQ(keys.rejected, fields.line_rejected) << trial << ": " << line;
    if (fields.line_rejected) continue;
    ++accepted;
    ASSERT_EQ(keys.keyword, Classify(fields.keyword)) << line;
    ASSERT_EQ(keys.number, ParseNumber(fields)) << line;
    ASSERT_EQ(keys.rest_length, fields.rest_length) << line;
    uint8_t want[1 + kKeptNameMax] = {};
    want[0] = std::min<uint8_t>(fields.sysop_name[0], kKeptNameMax);
    for (int i = 0; i < want[0]; ++i) want[1 + i] = fields.sysop_name[1 + i];
    ASSERT_EQ(std::vector<uint8_t>(keys.name, keys.name + sizeof keys.name),
              std::vector<uint8_t>(want, want + sizeof want))
        << line;
    if (fields.sysop_name[0] > kKeptNameMax) ++long_names;
    if (keys.keyword == Keyword::kHost) ++hosts;
  }
  // The lines reach every way through the split.
  EXPECT_GT(accepted, 50000);
  EXPECT_GT(long_names, 1000);
  EXPECT_GT(hosts, 1000);
}

// Every byte value at every place of sysop names of every kept length (and
// one longer), among small letters, capitals and underscores: each byte
// comes out as the reference maps it, wherever it falls in the name, and
// the room after the name stays zeros, whether the line ends soon after the
// name or goes on for more than a name room's length.
TEST(SplitLineKeys, EveryByteAtEveryPlaceOfTheNameAsTheReference) {
  LineFields fields;
  LineKeys keys;
  const std::string fill = "a_Zz`{@^~";
  int compared = 0;
  for (const std::string tail : {",1-2-3,9600", ",1-2-3,9600,CM,XA,V32B,V42B,MNP,ZYX"})
    for (int length = 1; length <= kKeptNameMax + 1; ++length) {
      for (int place = 0; place < length; ++place) {
        for (int c = 0; c < 256; ++c) {
          std::string name;
          for (int i = 0; i < length; ++i) name += fill[static_cast<size_t>(i + c) % fill.size()];
          name[static_cast<size_t>(place)] = static_cast<char>(c);
          const std::string line = ",1,System,Place," + name + tail;
          SetLine(fields, line);
          SplitLine(fields);
          SplitLineKeys(fields.CurrentLine + 1, fields.CurrentLine[0], keys);
          ASSERT_EQ(keys.rejected, fields.line_rejected) << line;
          if (fields.line_rejected) continue;
          const int kept = std::min<int>(fields.sysop_name[0], kKeptNameMax);
          ASSERT_EQ(keys.name[0], kept) << line;
          ASSERT_EQ(std::string(keys.name + 1, keys.name + 1 + kept),
                    std::string(fields.sysop_name + 1, fields.sysop_name + 1 + kept))
              << "byte " << c << " at " << place << " of " << length;
          ASSERT_EQ(std::string(keys.name + 1 + kept, keys.name + sizeof keys.name),
                    std::string(static_cast<size_t>(kKeptNameMax - kept), '\0'))
              << "after a name of " << length << " with " << tail;
          ++compared;
        }
      }
    }
  EXPECT_GT(compared, 160000);
}

}  // namespace
}  // namespace kelpie::test
