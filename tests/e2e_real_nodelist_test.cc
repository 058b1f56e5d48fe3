// Real FidoNet world nodelists, compiled by the real program and the index
// read back as the BBS reads it: the nodes it holds are those this test
// reads from the lists itself. Skipped where the nodelists are absent
// (failed under CI=true).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "builds/build.h"
#include "gtest/gtest.h"
#include "tests/bbs_fixture.h"

namespace kelpie::test {
namespace {

struct Entry {
  int nodelist;  // signed byte 0: positive in the node section
  uint16_t zone, net, node;
  uint8_t rest_length;
  int32_t rest_offset;
};

Entry DecodeEntry(const std::string& bytes, size_t at) {
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(bytes[at + i]); };
  Entry e;
  e.nodelist = static_cast<int8_t>(u8(0));
  e.zone = static_cast<uint16_t>(u8(1) | u8(2) << 8);
  e.net = static_cast<uint16_t>(u8(3) | u8(4) << 8);
  e.node = static_cast<uint16_t>(u8(5) | u8(6) << 8);
  e.rest_length = u8(7);
  e.rest_offset =
      static_cast<int32_t>(u8(8) | u8(9) << 8 | u8(10) << 16 | static_cast<uint32_t>(u8(11)) << 24);
  return e;
}

// The line's number field, read back from the text just before the rest.
uint32_t NumberBefore(const std::string& text, int32_t rest_offset) {
  size_t comma = static_cast<size_t>(rest_offset) - 1;
  size_t start = text.rfind(',', comma - 1) + 1;
  return static_cast<uint32_t>(std::stoul(text.substr(start, comma - start)));
}

// A node as the index must hold it: where, and the rest of its line.
using Listed = std::tuple<uint16_t, uint16_t, uint16_t, int32_t, uint8_t>;

// The nodes of a list as a sysop reads the format: a line runs to its CR,
// and the list ends at a Ctrl-Z; comment lines (a semicolon first) and
// lines of two characters or fewer are none. The keyword counts in
// capitals: a Zone line starts its zone and the net of its number, a
// Region or Host line a net, each of them node 0 of it; any other line is
// the node of its number in the current net, and Pvt, Hold and Down lines
// are left out. From the Zone line of the excluded zone (0: none) up to the
// next Zone line, nothing is taken. Every node line of a real list is
// whole, so its rest is all of it after the number's comma.
void ReadListed(const std::string& text, uint16_t excluded_zone, std::vector<Listed>* nodes) {
  uint16_t zone = 0, net = 0;
  bool skipping = false;
  const size_t end_of_list = std::min(text.find('\x1a'), text.size());
  for (size_t at = 0; at < end_of_list;) {
    size_t end = std::min(text.find('\r', at), end_of_list);
    const std::string line = text.substr(at, end - at);
    const size_t line_at = at;
    at = end + 2;
    if (line.size() <= 2 || line[0] == ';') continue;
    ASSERT_LE(line.size(), 255u) << "at " << line_at;
    ASSERT_GE(std::count(line.begin(), line.end(), ','), 5) << "at " << line_at << ": " << line;
    const size_t first_comma = line.find(',');
    const size_t second_comma = line.find(',', first_comma + 1);
    std::string keyword = line.substr(0, first_comma);
    for (char& c : keyword) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const std::string digits = line.substr(first_comma + 1, second_comma - first_comma - 1);
    ASSERT_TRUE(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
        << "at " << line_at << ": " << line;
    const uint16_t number = static_cast<uint16_t>(std::stoul(digits));
    if (keyword == "ZONE") skipping = number == excluded_zone;
    if (skipping) continue;
    uint16_t node = number;
    if (keyword == "ZONE") {
      zone = net = number;
      node = 0;
    } else if (keyword == "REGION" || keyword == "HOST") {
      net = number;
      node = 0;
    } else if (keyword == "PVT" || keyword == "HOLD" || keyword == "DOWN") {
      continue;
    }
    ASSERT_NE(zone, 0) << "a world list has no node before its first zone";
    nodes->emplace_back(zone, net, node, static_cast<int32_t>(line_at + second_comma + 1),
                        static_cast<uint8_t>(line.size() - second_comma - 1));
  }
}

// The first place where two sorted sets of nodes part, for the message.
std::string FirstDifference(const std::vector<Listed>& indexed, const std::vector<Listed>& listed) {
  auto show = [](const Listed& n) {
    return std::to_string(std::get<0>(n)) + ":" + std::to_string(std::get<1>(n)) + "/" +
           std::to_string(std::get<2>(n)) + " rest at " + std::to_string(std::get<3>(n)) + ", " +
           std::to_string(std::get<4>(n)) + " bytes";
  };
  const auto part = std::mismatch(indexed.begin(), indexed.end(), listed.begin(), listed.end());
  return std::to_string(indexed.size()) + " indexed, " + std::to_string(listed.size()) +
         " in the list; first difference: indexed " +
         (part.first == indexed.end() ? std::string("nothing more") : show(*part.first)) +
         ", listed " +
         (part.second == listed.end() ? std::string("nothing more") : show(*part.second));
}

void CheckRealNodelist(const std::string& file_name, uint16_t excluded_zone) {
  SCOPED_TRACE(file_name + (excluded_zone != 0
                                ? ", zone " + std::to_string(excluded_zone) + " left out"
                                : std::string()));
  const std::string source = std::string(KELPIE_REAL_NODELISTS) + "/" + file_name;
  if (!FileExists(source)) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(KELPIE_REAL_NODELISTS);
  const std::string text = ReadFile(source);
  Bbs bbs;
  bbs.Write(file_name, text, UtcSeconds(1996, 12, 27));
  size_t dot = file_name.find('.');
  bbs.Write("NLINDEX.SL2", IndexBytes({{file_name.substr(0, dot), "000"}}));
  std::vector<std::string> args;
  if (excluded_zone != 0) args.push_back(std::to_string(excluded_zone));
  RunResult r = bbs.Run(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string index = bbs.Read("NLINDEX.SL2");
  const size_t first = 13 + 47;
  ASSERT_EQ((index.size() - first) % 12, 0u);
  const size_t entries = (index.size() - first) / 12;

  std::vector<Entry> by_number, by_name;
  for (size_t i = 0; i < entries; ++i) {
    Entry e = DecodeEntry(index, first + 12 * i);
    (e.nodelist > 0 ? by_number : by_name).push_back(e);
    if (e.nodelist > 0) {
      ASSERT_TRUE(by_name.empty()) << "the node section comes first";
    }
  }
  ASSERT_FALSE(by_number.empty());
  ASSERT_EQ(by_number.size(), by_name.size()) << "a world list has no node before its first zone";

  // Every entry locates the rest of its line after the number field, up to
  // the line's end, and the number there is the entry's.
  for (const std::vector<Entry>* section : {&by_number, &by_name}) {
    for (const Entry& e : *section) {
      ASSERT_EQ(std::abs(e.nodelist), 1);
      ASSERT_GT(e.rest_offset, 0);
      ASSERT_LE(static_cast<size_t>(e.rest_offset) + e.rest_length, text.size());
      ASSERT_EQ(text[e.rest_offset - 1], ',');
      const size_t end = static_cast<size_t>(e.rest_offset) + e.rest_length;
      ASSERT_TRUE(text[end] == '\r' || end == text.size()) << "at " << e.rest_offset;
      const uint32_t number = NumberBefore(text, e.rest_offset);
      ASSERT_TRUE(number == e.node || (e.node == 0 && (number == e.net || number == e.zone)))
          << "at " << e.rest_offset;
    }
  }

  // The node section in zone, net, node order.
  for (size_t i = 1; i < by_number.size(); ++i) {
    const Entry& a = by_number[i - 1];
    const Entry& b = by_number[i];
    ASSERT_LE(std::tie(a.zone, a.net, a.node), std::tie(b.zone, b.net, b.node)) << i;
  }
  // The name section in sysop-name order, the names read from the lines.
  auto name_of = [&](const Entry& e) {
    return SortName(text.substr(e.rest_offset, e.rest_length));
  };
  for (size_t i = 1; i < by_name.size(); ++i) {
    const Entry& a = by_name[i - 1];
    const Entry& b = by_name[i];
    ASSERT_LE(std::make_tuple(name_of(a), a.zone, a.net, a.node),
              std::make_tuple(name_of(b), b.zone, b.net, b.node))
        << i;
  }
  // Both sections hold the same nodes.
  auto key = [](const Entry& e) { return std::make_tuple(e.zone, e.net, e.node, e.rest_offset); };
  std::vector<std::tuple<uint16_t, uint16_t, uint16_t, int32_t>> a, b;
  for (const Entry& e : by_number) a.push_back(key(e));
  for (const Entry& e : by_name) b.push_back(key(e));
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);

  // And they are the nodes of the list, each once.
  std::vector<Listed> listed;
  ASSERT_NO_FATAL_FAILURE(ReadListed(text, excluded_zone, &listed));
  std::vector<Listed> indexed;
  for (const Entry& e : by_number) {
    indexed.emplace_back(e.zone, e.net, e.node, e.rest_offset, e.rest_length);
  }
  std::sort(listed.begin(), listed.end());
  std::sort(indexed.begin(), indexed.end());
  EXPECT_TRUE(indexed == listed) << FirstDifference(indexed, listed);
}

// Each list whole, and without its zone 2 (Europe in the 1996 list), whose
// lines up to the next zone are then passed over.
TEST(RealNodelist, World1996) {
  CheckRealNodelist("nodelist.362", 0);
  CheckRealNodelist("nodelist.362", 2);
}
TEST(RealNodelist, SecondList) {
  CheckRealNodelist("NODELIST.122", 0);
  CheckRealNodelist("NODELIST.122", 2);
}

// The 1996 world list edited in place, one sysop name in zone 1 two
// characters longer, under the same number and dated after the index:
// kelpieview will not read 2:2/0 through the old offsets, and the next run
// compiles the list as a changed one, after which 2:2/0 is right again.
TEST(RealNodelist, World1996EditedInPlace) {
  const std::string source = std::string(KELPIE_REAL_NODELISTS) + "/nodelist.362";
  if (!FileExists(source)) GTEST_SKIP() << NoRealNodelists(KELPIE_REAL_NODELISTS);
  std::string text = ReadFile(source);
  Bbs bbs;
  bbs.Write("nodelist.362", text, UtcSeconds(1996, 12, 27));
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
  const RunResult first = bbs.Run({});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string node_2_2_0 = "2:2/0\n  Nodelist  1 NODELIST.362, rest at byte ";
  const std::string fields =
      "  System    Europe & more\n  Location  Belgium\n  Sysop     Ward Dossche\n";
  RunResult view = RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:2/0"});
  ASSERT_EQ(view.exit_code, 0) << view.err;
  ASSERT_NE(view.out.find(fields), std::string::npos) << view.out;

  // Zone 1's coordinator's name, two characters longer.
  const size_t zone_1 = text.find("\r\nZone,1,");
  ASSERT_NE(zone_1, std::string::npos);
  size_t sysop = zone_1 + 2;
  for (int comma = 0; comma < 4; ++comma) sysop = text.find(',', sysop) + 1;
  text.insert(sysop, "J_");
  bbs.Write("nodelist.362", text);
  SetMtimeNs(bbs.Path("nodelist.362"), MtimeNs(bbs.Path("NLINDEX.SL2")) + 1);

  view = RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:2/0"});
  EXPECT_EQ(view.exit_code, 16);
  EXPECT_EQ(view.out, "");
  EXPECT_EQ(view.err,
            "kelpieview: nodelist NODELIST.362 changed after NLINDEX.SL2 was compiled: "
            "run kelpie to compile it again\n");

  const RunResult again = bbs.Run({});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, first.out) << "the transcript of a changed list";
  view = RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:2/0"});
  EXPECT_EQ(view.exit_code, 0) << view.err;
  EXPECT_EQ(view.out.rfind(node_2_2_0, 0), 0u) << view.out;
  EXPECT_NE(view.out.find(fields), std::string::npos) << view.out;
  EXPECT_EQ(bbs.Run({}).out, Banner() + UpToDateLine());
}

// kelpieview's answers on an index freshly compiled from these bytes, in a
// directory of their own: the reference every later answer must equal.
std::vector<ProgramResult> FreshAnswers(const std::string& file, const std::string& bytes,
                                        const std::vector<std::string>& addresses) {
  Bbs fresh;
  fresh.Write(file, bytes);
  fresh.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
  EXPECT_EQ(fresh.Run({"-F"}).exit_code, 0);
  std::vector<ProgramResult> answers;
  for (const std::string& address : addresses) {
    answers.push_back(RunProgramIn(fresh.dir(), KELPIEVIEW_PROGRAM, {address}));
  }
  return answers;
}

void ExpectAnswersAsFresh(Bbs& bbs, const std::string& file,
                          const std::vector<std::string>& addresses) {
  const std::vector<ProgramResult> fresh = FreshAnswers(file, ReadFile(bbs.Path(file)), addresses);
  for (size_t i = 0; i < addresses.size(); ++i) {
    const ProgramResult r = RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {addresses[i]});
    EXPECT_EQ(r.exit_code, fresh[i].exit_code) << addresses[i] << ": " << r.err;
    EXPECT_EQ(r.out, fresh[i].out) << addresses[i];
  }
}

// The sysop field of the first line that begins with line_start, longer by
// two characters.
std::string LongerSysop(std::string text, const std::string& line_start) {
  const size_t line = text.find("\r\n" + line_start);
  EXPECT_NE(line, std::string::npos);
  size_t sysop = line + 2;
  for (int comma = 0; comma < 4; ++comma) sysop = text.find(',', sysop) + 1;
  text.insert(sysop, "J_");
  return text;
}

void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The 1996 world list where its dates lie: an older copy put back with its
// own date (cp -p), a list dated a day ahead and then touched and rewritten
// in place, one dated inside the minute's tolerance and edited just after,
// and an old copy dated ahead beside a rightly dated new one. Every run's
// decision is checked, and every answer against a fresh compile.
TEST(RealNodelist, World1996WhereItsDatesLie) {
  const std::string source = std::string(KELPIE_REAL_NODELISTS) + "/nodelist.362";
  if (!FileExists(source)) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(KELPIE_REAL_NODELISTS);
  const std::string text = ReadFile(source);
  const std::string edited = LongerSysop(text, "Zone,1,");
  const std::vector<std::string> addresses = {"2:2/0", "2:24/1", "3:3/0", "6:6/0"};
  const int64_t now = static_cast<int64_t>(time(nullptr));
  {
    SCOPED_TRACE("an older copy restored with its own date");
    Bbs bbs;
    bbs.Write("OLDER.TXT", edited, UtcSeconds(1996, 12, 20));
    bbs.Write("nodelist.362", text, UtcSeconds(1996, 12, 27));
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
    const RunResult first = bbs.Run({});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    Shell("cp -p '" + bbs.Path("OLDER.TXT") + "' '" + bbs.Path("nodelist.362") + "'");
    EXPECT_EQ(RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:24/1"}).exit_code, 16);
    EXPECT_EQ(bbs.Run({}).out, first.out) << "the transcript of a changed list";
    ExpectAnswersAsFresh(bbs, "nodelist.362", addresses);
    EXPECT_EQ(bbs.Run({}).out, Banner() + UpToDateLine());
  }
  {
    SCOPED_TRACE("dated a day ahead, then touched, then rewritten in place");
    Bbs bbs;
    bbs.Write("nodelist.362", text, now + 86400);
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
    const RunResult first = bbs.Run({});
    ASSERT_EQ(first.exit_code, 0);
    EXPECT_NE(first.err.find("NODELIST.362 is dated"), std::string::npos) << first.err;
    RunResult r = bbs.Run({});
    EXPECT_EQ(r.out, Banner() + UpToDateLine());
    EXPECT_NE(r.err.find("NODELIST.362 is dated"), std::string::npos) << "warned on every run";
    ExpectAnswersAsFresh(bbs, "nodelist.362", addresses);
    Shell("touch '" + bbs.Path("nodelist.362") + "'");
    EXPECT_EQ(bbs.Run({}).out, first.out);
    const int64_t kept = MtimeNs(bbs.Path("nodelist.362"));
    bbs.Write("nodelist.362", edited);
    SetMtimeNs(bbs.Path("nodelist.362"), kept);
    EXPECT_EQ(RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:2/0"}).exit_code, 16);
    r = bbs.Run({});
    EXPECT_EQ(r.out, first.out);
    EXPECT_EQ(r.err, "");
    ExpectAnswersAsFresh(bbs, "nodelist.362", addresses);
  }
  {
    SCOPED_TRACE("dated 50 s ahead, edited a moment later");
    Bbs bbs;
    bbs.Write("nodelist.362", text, now + 50);
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
    const RunResult first = bbs.Run({});
    ASSERT_EQ(first.exit_code, 0);
    EXPECT_EQ(first.err, "");
    // Edited a moment later: dated by the clock, before the list's own date.
    bbs.Write("nodelist.362", edited);
    const RunResult r = bbs.Run({});
    EXPECT_EQ(r.out, first.out) << "the edit is seen";
    ExpectAnswersAsFresh(bbs, "nodelist.362", addresses);
  }
  {
    SCOPED_TRACE("an old copy dated ahead beside a rightly dated new one");
    Bbs bbs;
    bbs.Write("nodelist.001", text, now + 86400);
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
    ASSERT_EQ(bbs.Run({}).exit_code, 0);
    bbs.Write("nodelist.008", edited, now - 60);
    RunResult r = bbs.Run({});
    EXPECT_EQ(r.out, Banner() + UpToDateLine());
    // kelpieos2 names the copies as the directory holds them.
    std::string told = r.err;
    std::transform(told.begin(), told.end(), told.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_NE(told.find("IT IS TAKEN AS THE NEWEST COPY, SINCE COPIES ARE CHOSEN BY THEIR "
                        "DATES, OVER NODELIST.008"),
              std::string::npos)
        << r.err;
    EXPECT_NE(told.find("DELETE NODELIST.001"), std::string::npos) << r.err;
    ASSERT_EQ(unlink(bbs.Path("nodelist.001").c_str()), 0);
    r = bbs.Run({});
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Reading NODELIST.008"), std::string::npos) << r.out;
    ExpectAnswersAsFresh(bbs, "nodelist.008", addresses);
  }
}

// The 2014 list re-issued under its own name with one more comment line,
// unpacked with its own date: a day later than the original, earlier than
// the index. The run compiles it, and 2:5020/0 is read right again.
TEST(RealNodelist, World2014ReissuedWithAnOlderDate) {
  const std::string source = std::string(KELPIE_REAL_NODELISTS) + "/NODELIST.122";
  if (!FileExists(source)) KELPIE_SKIP_WITHOUT_REAL_NODELISTS(KELPIE_REAL_NODELISTS);
  const std::string text = ReadFile(source);
  const size_t second_line = text.find("\r\n") + 2;
  std::string reissue = text;
  reissue.insert(second_line, ";S Re-issued with a correction\r\n");
  Bbs bbs;
  bbs.Write("NODELIST.122", text, UtcSeconds(2014, 5, 2));
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}}));
  const RunResult first = bbs.Run({});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  bbs.Write("NODELIST.122", reissue, UtcSeconds(2014, 5, 3));
  ASSERT_LT(MtimeNs(bbs.Path("NODELIST.122")), MtimeNs(bbs.Path("NLINDEX.SL2")));
  EXPECT_EQ(RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"2:5020/0"}).exit_code, 16);
  const RunResult r = bbs.Run({});
  EXPECT_EQ(r.out, first.out) << "the transcript of a changed list";
  ExpectAnswersAsFresh(bbs, "NODELIST.122", {"2:5020/0", "2:2/0", "1:1/0"});
  EXPECT_EQ(bbs.Run({}).out, Banner() + UpToDateLine());
}

}  // namespace
}  // namespace kelpie::test
