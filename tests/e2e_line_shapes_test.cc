// Every shape a nodelist line can take, in one list read by every program
// that reads lists: this build's compiler (the index's node section),
// kelpieview --check and --export json, kelpiediff's report and
// kelpiehistory. Each must find the same nodes at the same addresses, as
// the index gives them: a line whose number is not a number is node 0 of
// its net, a number past 65535 keeps its low 16 bits, any keyword but the
// header's and Pvt, Hold and Down is a node, a CR alone ends a line. Pvt,
// Hold and Down lines are nodes of the list that the index leaves out: they
// are in every reader's set but the index's.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "format/address.h"
#include "format/bytes.h"
#include "format/index_layout.h"
#include "format/work_record.h"
#include "gtest/gtest.h"
#include "tests/bbs_fixture.h"
#include "tests/index_bytes.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

struct Shape {
  const char* what;
  std::string line;  // as the list holds it, without its CR LF
  // The address of each line it makes (a CR inside it ends a line), in
  // order; none for a line that is no node.
  std::vector<std::string> addresses;
  bool indexed;       // whether the index holds its nodes
  bool number_fault;  // whether its number field is no plain number up to 65535
};

std::vector<Shape> Shapes() {
  return {
      {"a zone", "Zone,2,Europe,Somewhere,Zed_Zone,1-1,9600,CM", {"2:2/0"}, true, false},
      {"a host", "Host,24,Net_24,Town,Hal_Host,1-2,9600,CM", {"2:24/0"}, true, false},
      {"a plain node", ",1,Plain,Town,Ann_Plain,1-3,9600,CM", {"2:24/1"}, true, false},
      {"an empty line", "", {}, true, false},
      {"a comment", ";S a comment, with commas,,,", {}, true, false},
      {"a number that is not a number",
       ",abc,Odd_BBS,Town,Odd_Number,1-4,9600,",
       {"2:24/0"},
       true,
       true},
      {"an empty number", ",,No_Number,Town,Nell_Empty,1-5,9600,", {"2:24/0"}, true, true},
      {"a number past 65535", ",65538,Big,Town,Bo_Big,1-6,9600,", {"2:24/2"}, true, true},
      {"an unknown keyword", "Foo,8,Unknown,Town,Fay_Foo,1-8,9600,", {"2:24/8"}, true, false},
      {"a Point line", "Point,9,Point_Sys,Town,Pat_Point,1-9,9600,", {"2:24/9"}, true, false},
      {"a Hub line", "Hub,100,Hub_Site,Town,Hank_Hub,1-10,9600,CM", {"2:24/100"}, true, false},
      {"a Pvt line", "Pvt,10,Private,Town,Pam_Pvt,-Unpublished-,300,", {"2:24/10"}, false, false},
      {"a Hold line in small letters",
       "hold,11,Held,Town,Hy_Hold,1-11,300,",
       {"2:24/11"},
       false,
       false},
      {"a Down line", "Down,12,Down_Sys,Town,Dee_Down,1-12,300,", {"2:24/12"}, false, false},
      {"a point list's Boss line", "Boss,2:24/7", {}, true, false},
      {"a Boss-like line with all its fields",
       "Boss,2:24/7,Boss_Sys,Town,Bob_Boss,1-7,9600,",
       {"2:24/0"},
       true,
       true},
      {"a line with no fields", "NoCommaAtAll", {}, true, false},
      {"a keyword and a number alone", "Hub,5", {}, true, false},
      {"a sysop field without its comma", ",15,Sys,Loc,Sysop_Cut", {}, true, false},
      {"a CR without LF",
       ",13,CR_Only,Town,Cy_Cr,1-13,9600,\r,14,After_CR,Town,Al_After,1-14,9600,",
       {"2:24/13", "2:24/14"},
       true,
       false},
      {"a line past 255 bytes",
       ",16,Long,Town,Lou_Long,1-16,9600,CM," + std::string(300, 'X'),
       {"2:24/16"},
       true,
       false},
      {"a region", "Region,25,Region_25,Land,Rex_Region,1-17,9600,", {"2:25/0"}, true, false},
      {"a node of the region", ",1,In_Region,Land,Ria_Region,1-18,9600,", {"2:25/1"}, true, false},
  };
}

// A node the list gives: its address, where its rest starts, its line.
struct Listed {
  std::string address;
  int64_t rest_offset = 0;
  std::string line;
  bool indexed = true;
  auto Key() const { return std::tie(address, rest_offset); }
  bool operator<(const Listed& o) const { return Key() < o.Key(); }
};

uint16_t Crc(const std::string& bytes) {
  uint16_t crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

// A list whose first line states its date, day and CRC, and a Ctrl-Z.
std::string ListBytes(const std::string& date, int day, const std::vector<std::string>& body) {
  std::string text;
  for (const std::string& line : body) text += line + "\r\n";
  char head[128];
  std::snprintf(head, sizeof head, ";A FidoNet Nodelist for %s -- Day number %03d : %05u",
                date.c_str(), day, static_cast<unsigned>(Crc(text)));
  return std::string(head) + "\r\n" + text + "\x1a";
}

const char kDate[] = "Friday, December 27, 1996";

// The list of every shape, and the nodes it gives with their offsets.
std::string ShapesList(std::vector<Listed>* nodes, int* faults) {
  std::vector<std::string> body;
  for (const Shape& s : Shapes()) body.push_back(s.line);
  const std::string bytes = ListBytes(kDate, 362, body);
  int64_t at = static_cast<int64_t>(bytes.find("\r\n")) + 2;
  *faults = 0;
  for (const Shape& s : Shapes()) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t cr; (cr = s.line.find('\r', from)) != std::string::npos; from = cr + 1) {
      lines.push_back(s.line.substr(from, cr - from));
    }
    lines.push_back(s.line.substr(from));
    EXPECT_EQ(s.addresses.empty() ? 0 : lines.size(), s.addresses.size()) << s.what;
    for (size_t i = 0; i < s.addresses.size(); ++i) {
      const std::string& line = lines[i];
      const size_t second_comma = line.find(',', line.find(',') + 1);
      nodes->push_back(
          {s.addresses[i], at + static_cast<int64_t>(second_comma) + 1, line, s.indexed});
      at += static_cast<int64_t>(line.size()) + 1;
    }
    if (s.addresses.empty()) at += static_cast<int64_t>(s.line.size()) + 1;
    ++at;  // the LF of the CR LF
    *faults += s.number_fault ? 1 : 0;
  }
  return bytes;
}

std::vector<Listed> IndexedOnly(const std::vector<Listed>& nodes) {
  std::vector<Listed> out;
  for (const Listed& n : nodes) {
    if (n.indexed) out.push_back(n);
  }
  return out;
}

// The first line of each address, in list order: what an export holds.
std::vector<Listed> FirstOfEachAddress(const std::vector<Listed>& nodes) {
  std::vector<Listed> out;
  std::set<std::string> seen;
  for (const Listed& n : nodes) {
    if (seen.insert(n.address).second) out.push_back(n);
  }
  return out;
}

std::vector<std::string> Addresses(std::vector<Listed> nodes) {
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> out;
  for (const Listed& n : nodes) out.push_back(n.address);
  return out;
}

std::vector<std::pair<std::string, int64_t>> Places(std::vector<Listed> nodes) {
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::pair<std::string, int64_t>> out;
  for (const Listed& n : nodes) out.emplace_back(n.address, n.rest_offset);
  return out;
}

// The node section of an index: each entry's address and rest offset.
std::vector<Listed> NodeSection(const std::string& index) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(index.data());
  const int32_t first = GetI32(bytes + 4);
  std::vector<Listed> out;
  for (size_t at = static_cast<size_t>(first); at + index_layout::kIndexEntrySize <= index.size();
       at += index_layout::kIndexEntrySize) {
    if (bytes[at] == 0 || bytes[at] > 127) break;  // the name section begins
    const IndexEntryFields e = DecodeIndexEntry(bytes + at);
    out.push_back({FormatAddress(e.zone, e.net, e.node), e.rest_offset, "", true});
  }
  return out;
}

// The value of "key": in one line of JSON, as text.
std::string JsonValue(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  return line.substr(at, line.find_first_of(",}", at) - at);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1) {
    out.push_back(text.substr(from, lf - from));
  }
  return out;
}

// The "added" lines of a report or a history list: each address, and what
// follows it.
std::vector<std::pair<std::string, std::string>> Added(const std::string& out) {
  std::vector<std::pair<std::string, std::string>> added;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("added   ", 0) != 0) continue;
    const size_t blank = line.find(' ', 8);
    added.emplace_back(line.substr(8, blank - 8), line.substr(blank + 1));
  }
  std::sort(added.begin(), added.end());
  return added;
}

class LineShapes : public ::testing::Test {
 protected:
  void SetUp() override { list_ = ShapesList(&nodes_, &faults_); }
  std::string list_;
  std::vector<Listed> nodes_;
  int faults_ = 0;
};

TEST_F(LineShapes, TheIndexAndTheCheckHoldTheNodesTheWalkGives) {
  Bbs bbs;
  bbs.Write("NODELIST.362", list_);
  bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "362"}}));
  const RunResult compile = bbs.Run({"-F"});
  ASSERT_EQ(compile.exit_code, 0) << compile.err;
  const std::vector<Listed> indexed = IndexedOnly(nodes_);
  char processed[32];
  std::snprintf(processed, sizeof processed, "%5zu nodes processed", indexed.size());
  EXPECT_NE(compile.out.find(processed), std::string::npos) << compile.out;
  EXPECT_EQ(Places(NodeSection(bbs.Read("NLINDEX.SL2"))), Places(indexed));
  // The compile warns of each number fault, and the check notes each.
  int warned = 0;
  for (const std::string& line : Lines(compile.err))
    warned += line.find("number") != std::string::npos;
  EXPECT_EQ(warned, faults_) << compile.err;

  const ProgramResult check = RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  const std::string sound = "NLINDEX.SL2 is sound: " + std::to_string(indexed.size()) +
                            " entries by number, " + std::to_string(indexed.size()) + " by name";
  EXPECT_NE(check.out.find(sound), std::string::npos) << check.out;
  int noted = 0;
  for (const std::string& line : Lines(check.out))
    noted += line.rfind("note: NODELIST.362 line ", 0) == 0;
  EXPECT_EQ(noted, faults_) << check.out;

  // The export holds every address of the list, the index's and those it
  // leaves out, each once at the place of its first line, and says which
  // the index holds.
  const ProgramResult json = RunProgramIn(bbs.dir(), KELPIEVIEW_PROGRAM, {"--export", "json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  std::vector<Listed> exported;
  for (const std::string& line : Lines(json.out)) {
    exported.push_back({JsonValue(line, "address"), std::stoll(JsonValue(line, "rest_offset")), "",
                        JsonValue(line, "in_index") == "true"});
  }
  EXPECT_EQ(Places(exported), Places(FirstOfEachAddress(nodes_)));
  EXPECT_EQ(Places(IndexedOnly(exported)), Places(IndexedOnly(FirstOfEachAddress(nodes_))));
}

TEST_F(LineShapes, TheReportAndTheHistoryFindTheSameNodes) {
  // The history keeps a line's first 255 characters, as the compile reads it.
  std::vector<std::pair<std::string, std::string>> lines;
  for (const Listed& n : nodes_) lines.emplace_back(n.address, n.line.substr(0, 255));
  std::sort(lines.begin(), lines.end());

  // An update from a list without nodes adds every node of this one.
  TempDir dir;
  MakeDir(dir / "NL");
  const std::string old_list = ListBytes("Friday, December 20, 1996", 355, {});
  WriteFile(dir / "NL/NODELIST.355", old_list);
  SetMtime(dir / "NL/NODELIST.355", UtcSeconds(1996, 12, 20, 0, 10));
  std::string diff = old_list.substr(0, old_list.find("\r\n") + 2) + "D1\r\n";
  const size_t body_lines = Shapes().size() + 1;
  diff += "A" + std::to_string(body_lines) + "\r\n" + list_.substr(0, list_.size() - 1) + "\x1a";
  WriteFile(dir / "NL/NODEDIFF.362", diff);
  SetMtime(dir / "NL/NODEDIFF.362", UtcSeconds(1996, 12, 27, 0, 10));
  const ProgramResult update =
      RunProgramIn(dir.path(), KELPIEDIFF_PROGRAM, {"--report", "NL/NODELIST"});
  ASSERT_EQ(update.exit_code, 0) << update.out << update.err;
  ASSERT_EQ(ReadFile(dir / "NL/NODELIST.362"), list_);
  EXPECT_NE(update.out.find("report: " + std::to_string(nodes_.size()) + " added, 0 removed"),
            std::string::npos)
      << update.out;
  std::vector<std::string> reported;
  for (const auto& [address, what] : Added(update.out)) reported.push_back(address);
  EXPECT_EQ(reported, Addresses(nodes_)) << update.out;

  const ProgramResult import = RunProgramIn(dir.path(), KELPIEHISTORY_PROGRAM,
                                            {"--db", "h.db", "import", "NL/NODELIST.362"});
  ASSERT_EQ(import.exit_code, 0) << import.err;
  EXPECT_EQ(import.out, "NL/NODELIST.362: 1996-362 (1996-12-27), " + std::to_string(nodes_.size()) +
                            " nodes: imported\n");
  const ProgramResult held =
      RunProgramIn(dir.path(), KELPIEHISTORY_PROGRAM, {"--db", "h.db", "list", "362"});
  ASSERT_EQ(held.exit_code, 0) << held.err;
  EXPECT_EQ(Added(held.out), lines) << held.out;
}

}  // namespace
}  // namespace kelpie::test
