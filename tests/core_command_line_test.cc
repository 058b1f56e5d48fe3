// The command line: how it is split into words, how a word is read as a
// zone number, and what the words make of ForceRebuild and the zone list.
#include <cstdint>
#include <string>
#include <vector>

#include "builds/build.h"
#include "driver/command_line.h"
#include "gtest/gtest.h"

namespace kelpie::test {
namespace {

using Words = std::vector<std::string>;

// ---- Words of the command line

std::vector<std::string> Split(const std::vector<std::string>& args) {
  // The first entry takes the program name's place, and no expected word list holds "kelpie", so
  // the splitter has to leave it out.
  std::vector<const char*> argv = {"kelpie"};
  // argv borrows the characters of the caller's strings. Looping by value would store pointers
  // into copies that die with each turn.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  // The count includes the program name. No null pointer closes argv, so the splitter has only
  // this count to tell it where to stop.
  return SplitCommandLine(static_cast<int>(argv.size()), argv.data());
}

struct SplitCase {
  const char* what;
  std::vector<std::string> args;
  Words words;
};

TEST(CommandWords, SplitAgainAtEveryCharacterUpToTheBlank) {
  // The control character row is written as three joined literals because a hex escape takes in
  // every hex digit after it: in one literal, the d after \x01 and the e after \x1f would become
  // part of the character.
  const std::vector<SplitCase> cases = {
      {"no arguments", {}, {}},
      {"one argument holding two words", {"-F 5"}, {"-F", "5"}},
      {"tab", {"a\tb"}, {"a", "b"}},
      {"control characters",
       {"c\x01"
        "d\x1f"
        "e"},
       {"c", "d", "e"}},
      {"runs of blanks and empty arguments", {"", "  5  ", "", "\t"}, {"5"}},
      {"quotation marks are plain characters",
       {"\"-F", "5\"", "\"a b\""},
       {"\"-F", "5\"", "\"a", "b\""}},
      {"bytes above the blank stay in the word", {"!\x7f\x80\xff~"}, {"!\x7f\x80\xff~"}},
      {"order kept", {"3", "-F", "1"}, {"3", "-F", "1"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Split(c.args), c.words);
  }
}

TEST(CommandWords, EachWordKeepsAtMost255Characters) {
  // The word is 258 characters long. The three past the limit must vanish rather than start a word
  // of their own, which the count of 3 words below checks.
  const std::string long_word = std::string(255, 'a') + "bcd";
  const Words words = Split({long_word, std::string(255, '7'), "5"});
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], std::string(255, 'a'));
  EXPECT_EQ(words[1], std::string(255, '7'));
  EXPECT_EQ(words[2], "5");
}

// ---- Zone numbers

struct NumberCase {
  std::string text;
  bool ok;
  // Compared only when ok is true; the zeros in the failing rows are fillers.
  int32_t value;
};

// Decimal text must fit the signed range, while hex is read as a 32-bit pattern: $FFFFFFFF gives
// -1, but the equal decimal 4294967295 is refused. Blanks may lead but not trail, and a sign
// stands before the $.
TEST(ZoneNumberTable, DecimalAndHexWithinThirtyTwoBits) {
  const std::vector<NumberCase> cases = {
      {"0", true, 0},
      {"5", true, 5},
      {"+5", true, 5},
      {"-5", true, -5},
      {"007", true, 7},
      {"   7", true, 7},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"$aBcD", true, 0xABCD},
      {"+$10", true, 16},
      {"-$10", true, -16},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"00000000000000002147483647", true, INT32_MAX},
      {"$7FFFFFFF", true, INT32_MAX},
      {"$80000000", true, INT32_MIN},
      {"$FFFFFFFF", true, -1},
      {"$ffffffff", true, -1},
      {"$0000000000FFFFFFFF", true, -1},  // leading zeros are not significant bits
      // Not numbers.
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"-$", false, 0},
      {"7 ", false, 0},
      {"5a", false, 0},
      {"5.0", false, 0},
      {"1e3", false, 0},
      {"0x10", false, 0},
      {"$G", false, 0},
      {"$1G", false, 0},
      {"$-1", false, 0},
      {"$ 1", false, 0},
      {"- 5", false, 0},
      {"++5", false, 0},
      {"+-5", false, 0},
      {"5-", false, 0},
      {"F", false, 0},
      {"$$1", false, 0},
      // Out of range.
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"4294967295", false, 0},
      {"4294967296", false, 0},
      {"99999999999999999999999", false, 0},
      {"$100000000", false, 0},
      {"$FFFFFFFFFFFFFFFFFFFF", false, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    // No row expects 12345, so a parser that reports success without storing a value fails the
    // comparison below.
    int32_t value = 12345;
    EXPECT_EQ(ParseZoneNumber(c.text, &value), c.ok);
    // What a refused text leaves in value is not checked, so callers should not read a promise
    // into this table.
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// ---- ForceRebuild and the excluded zones

// A zone as the list holds it: 16-bit numbers keep the value modulo 65536,
// 32-bit ones the signed value.
int64_t Stored(int64_t value) {
  // In the 32-bit build 65537 stays 65537 and -1 stays -1.
  if (sizeof(Build::ExcludedZone) == 4) return static_cast<int32_t>(value);
  // Masking keeps the low 16 bits, read as unsigned: 65537 becomes 1 and -1 becomes 65535.
  return static_cast<uint16_t>(static_cast<uint32_t>(value & 0xFFFF));
}

struct ArgsCase {
  const char* what;
  Words words;
  bool force;
  std::vector<int64_t> zones;  // values before the build's storing
};

std::vector<int64_t> ZonesOf(const CommandLine& command) {
  std::vector<int64_t> zones;
  // Only the first ExcludedCount entries are read. Widening them to 64 bits lets one expected list
  // serve both builds, whatever the width and sign of the stored type.
  for (int i = 0; i < command.ExcludedCount; ++i) zones.push_back(command.ExcludedZones[i]);
  return zones;
}

TEST(CommandArguments, ForceAndZones) {
  // The rows show one leading minus or slash going first, and only one: "-5" is zone 5, "--5" is
  // zone -5, and "-/F" leaves "/F", which is neither force nor a number. In what remains, a first
  // letter f of either case means force whatever follows, so "/F5" adds no zone.
  const std::vector<ArgsCase> cases = {
      {"no arguments", {}, false, {}},
      {"-F", {"-F"}, true, {}},
      {"/F", {"/F"}, true, {}},
      {"f", {"f"}, true, {}},
      {"F", {"F"}, true, {}},
      {"/f", {"/f"}, true, {}},
      {"fido", {"fido"}, true, {}},
      {"-force", {"-force"}, true, {}},
      {"/F5 is force, not a zone", {"/F5"}, true, {}},
      {"--F keeps its second minus", {"--F"}, false, {}},
      {"-/F", {"-/F"}, false, {}},
      {"5", {"5"}, false, {5}},
      {"-5", {"-5"}, false, {5}},
      {"/5", {"/5"}, false, {5}},
      {"+5", {"+5"}, false, {5}},
      {"-+5", {"-+5"}, false, {5}},
      {"$1F", {"$1F"}, false, {31}},
      {"/$1f", {"/$1f"}, false, {31}},
      {"0", {"0"}, false, {0}},
      {"passed over", {"5a", "5.0", "-", "/", "--", "//5", "-/5", "x", "$"}, false, {}},
      {"quotation marks", {"\"5\"", "\"-F\"", "'7'"}, false, {}},
      {"twice stands twice", {"7", "7"}, false, {7, 7}},
      {"force anywhere", {"1", "-F", "2", "junk", "3"}, true, {1, 2, 3}},
      {"65536", {"65536"}, false, {65536}},
      {"65537", {"65537"}, false, {65537}},
      {"--1", {"--1"}, false, {-1}},
      {"--5", {"--5"}, false, {-5}},
      {"/-1", {"/-1"}, false, {-1}},
      {"$FFFFFFFF", {"$FFFFFFFF"}, false, {-1}},
      {"$10000", {"$10000"}, false, {65536}},
      {"2147483647", {"2147483647"}, false, {INT32_MAX}},
      {"--2147483648", {"--2147483648"}, false, {INT32_MIN}},
      {"out of range", {"2147483648", "--2147483649", "$100000000"}, false, {}},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs its own CommandLine, since a ForceRebuild that is already true stays true
    // through a parse.
    CommandLine command;
    ParseCommandLine(command, c.words);
    EXPECT_EQ(command.ForceRebuild, c.force);
    std::vector<int64_t> want;
    for (int64_t zone : c.zones) want.push_back(Stored(zone));
    EXPECT_EQ(ZonesOf(command), want);
  }
}

TEST(CommandArguments, BuildsStoreZonesAtTheirWidth) {
  CommandLine command;
  // The five words cover a wrap past 16 bits, negative numbers, an exact 65536 and a second way to
  // write -1. Equal values are kept twice, not merged.
  ParseCommandLine(command, {"65537", "--1", "--5", "65536", "$FFFFFFFF"});
  if (sizeof(Build::ExcludedZone) == 4) {
    EXPECT_EQ(ZonesOf(command), (std::vector<int64_t>{65537, -1, -5, 65536, -1}));
  } else {
    // Worked out by hand rather than through Stored, so this also checks that helper's arithmetic:
    // 65537 - 65536 = 1, 65536 - 5 = 65531, and 65536 leaves 0.
    EXPECT_EQ(ZonesOf(command), (std::vector<int64_t>{1, 65535, 65531, 0, 65535}));
  }
}

TEST(CommandArguments, TenZonesAtMostForceStillSeenAfterThem) {
  Words words;
  // Eleven zones for ten places: the 11 is dropped, but the walk must go on to reach the -F behind
  // it.
  for (int zone = 1; zone <= 11; ++zone) words.push_back(std::to_string(zone));
  words.push_back("-F");
  CommandLine command;
  ParseCommandLine(command, words);
  EXPECT_TRUE(command.ForceRebuild);
  EXPECT_EQ(ZonesOf(command), (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(CommandArguments, ForceDoesNotClearAndNothingElseSetsIt) {
  CommandLine command;
  // Set before the parse, so this fails if ParseCommandLine starts by resetting the flag.
  command.ForceRebuild = true;
  ParseCommandLine(command, {"5"});
  EXPECT_TRUE(command.ForceRebuild);
  EXPECT_EQ(ZonesOf(command), (std::vector<int64_t>{5}));
}

TEST(CommandArguments, EveryOneOfMoreThan255ArgumentsIsTaken) {
  // An 8-bit counter would wrap after the 255th and start again at the first.
  Words words(255, "junk");
  // This is the 256th word and -F the 257th. With the 40 fillers after them, the "4" below is the
  // 298th.
  words.push_back("3");
  words.push_back("-F");
  for (int i = 0; i < 40; ++i) words.push_back("x");
  words.push_back("4");
  CommandLine command;
  ParseCommandLine(command, words);
  EXPECT_TRUE(command.ForceRebuild);
  EXPECT_EQ(ZonesOf(command), (std::vector<int64_t>{3, 4}));

  // Zones before the 256th argument fill the list once only.
  Words many;
  // The words run 0 to 4 over and over, so the first ten fill the list with each value twice and
  // the other 290 change nothing.
  for (int i = 0; i < 300; ++i) many.push_back(std::to_string(i % 5));
  CommandLine full;
  ParseCommandLine(full, many);
  EXPECT_FALSE(full.ForceRebuild);
  EXPECT_EQ(ZonesOf(full), (std::vector<int64_t>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
}

TEST(CommandArguments, AnArgumentIsCutTo255CharactersBeforeItIsRead) {
  struct LongCase {
    const char* what;
    std::string word;
    std::vector<int64_t> zones;
  };
  // In the third row the word has 256 characters. Cutting first drops the 5 and leaves zeros;
  // taking the minus off first would leave 255 characters ending in 5 and give zone 5.
  const std::vector<LongCase> cases = {
      // 254 zeros, 5, x: the x is cut off.
      {"a cut that removes the junk", std::string(254, '0') + "5x", {5}},
      // The 5 is the 256th character and goes with the cut.
      {"a cut that removes the digit", std::string(255, '0') + "5", {0}},
      // The cut comes first, then the leading minus goes.
      {"a leading minus counts in the 255", "-" + std::string(254, '0') + "5", {0}},
      {"255 characters read whole", std::string(254, '0') + "9", {9}},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.what);
    CommandLine command;
    ParseCommandLine(command, {c.word});
    // The zones here are 0, 5 and 9, which both widths hold unchanged, so Stored is not needed.
    EXPECT_EQ(ZonesOf(command), c.zones);
  }
  CommandLine force;
  // The word is 402 characters long; the cut leaves its -F in front, and the ones behind it are
  // not taken for a zone.
  ParseCommandLine(force, {"-F" + std::string(400, '1')});
  EXPECT_TRUE(force.ForceRebuild);
  EXPECT_EQ(force.ExcludedCount, 0);
}

TEST(CommandArguments, FromTheProcessArgumentsToTheList) {
  CommandLine command;
  // The first argument splits into 2, -F and 65537. The quotation marks stay on the 3, so it is no
  // number and is passed over.
  ParseCommandLine(command, Split({"2 -F\t65537", "\"3\"", "--1"}));
  EXPECT_TRUE(command.ForceRebuild);
  EXPECT_EQ(ZonesOf(command), (std::vector<int64_t>{Stored(2), Stored(65537), Stored(-1)}));
}

}  // namespace
}  // namespace kelpie::test
