// kelpieview's test fixtures: a BBS in a scratch directory whose index is
// compiled by the real kelpie or kelpieos2, nodelists built line by line with
// the entry each node line must give, and kelpieview run as a program or
// inside the test on the fault-injecting platform.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nodes/command.h"
#include "nodes/index_view.h"
#include "platform/fault_platform.h"
#include "platform/platform.h"
#include "tests/index_bytes.h"
#include "tests/test_util.h"
#include "view/program.h"

namespace kelpie::test {

// Runs a program with cwd dir and a clean environment (TZ=UTC, PATH, env).
inline ProgramResult RunIn(const std::string& dir, const std::string& program,
                           const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {}) {
  return RunProgramIn(dir, program, args, env);
}

// A node line as the fixture wrote it, with the entry it must give.
struct FixtureNode {
  int nodelist = 0;
  uint16_t zone = 0, net = 0, node = 0;
  std::string rest;  // the text after the number field's comma
  int32_t rest_offset = 0;
  bool in_net = true;  // false for nodes before the run's first header line
  std::string Address() const { return view::FormatAddress(zone, net, node); }
};

// Builds a nodelist's text and counts the offsets of its node lines.
class NodelistBuilder {
 public:
  explicit NodelistBuilder(int number, std::string line_end = "\r\n")
      : number_(number), line_end_(std::move(line_end)) {}
  // A line that gives no node.
  NodelistBuilder& Other(const std::string& line) {
    text_ += line + line_end_;
    return *this;
  }
  // keyword,number,rest: a node filed under zone:net/node.
  NodelistBuilder& Node(const std::string& keyword, const std::string& number,
                        const std::string& rest, uint16_t zone, uint16_t net, uint16_t node,
                        bool in_net = true) {
    const std::string front = keyword + "," + number + ",";
    return Line(front + rest, front.size(), zone, net, node, in_net);
  }
  // Any node line whose rest starts at rest_at.
  NodelistBuilder& Line(const std::string& line, size_t rest_at, uint16_t zone, uint16_t net,
                        uint16_t node, bool in_net = true) {
    FixtureNode n;
    n.nodelist = number_;
    n.zone = zone;
    n.net = net;
    n.node = node;
    n.rest = line.substr(rest_at);
    n.rest_offset = static_cast<int32_t>(text_.size() + rest_at);
    n.in_net = in_net;
    nodes_.push_back(n);
    text_ += line + line_end_;
    return *this;
  }
  NodelistBuilder& Raw(const std::string& bytes) {
    text_ += bytes;
    return *this;
  }
  const std::string& text() const { return text_; }
  const std::vector<FixtureNode>& nodes() const { return nodes_; }

 private:
  int number_;
  std::string line_end_;
  std::string text_;
  std::vector<FixtureNode> nodes_;
};

// The fields of a rest as a sysop reads them: system, location, sysop
// (underscores as blanks), phone, speed, and the flags after them.
struct ShownNode {
  std::string system, location, sysop, phone, speed, flags;
};
inline ShownNode ShownNodeOf(const std::string& rest) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < 5) {
    size_t comma = rest.find(',', start);
    if (comma == std::string::npos) {
      parts.push_back(rest.substr(start));
      start = std::string::npos;
      break;
    }
    parts.push_back(rest.substr(start, comma - start));
    start = comma + 1;
  }
  while (parts.size() < 5) parts.push_back("");
  for (int i = 0; i < 3; ++i) {
    for (char& c : parts[static_cast<size_t>(i)]) {
      if (c == '_') c = ' ';
    }
  }
  return {parts[0], parts[1], parts[2],
          parts[3], parts[4], start == std::string::npos ? "" : rest.substr(start)};
}

// The text block kelpieview prints for a node of nodelist file `file`.
inline std::string NodeBlock(const FixtureNode& n, const std::string& file) {
  const ShownNode s = ShownNodeOf(n.rest);
  return n.Address() + "\n" + "  Nodelist  " + std::to_string(n.nodelist) + " " + file +
         ", rest at byte " + std::to_string(n.rest_offset) + ", " + std::to_string(n.rest.size()) +
         (n.rest.size() == 1 ? " byte" : " bytes") + "\n" + "  System    " + s.system + "\n" +
         "  Location  " + s.location + "\n" + "  Sysop     " + s.sysop + "\n" + "  Phone     " +
         s.phone + "\n" + "  Speed     " + s.speed + "\n" + "  Flags     " + s.flags + "\n";
}

// A BBS directory: nodelists, NLINDEX.SL2, and the programs run in it.
class ViewBbs {
 public:
  const std::string& dir() const { return root_.path(); }
  std::string Path(const std::string& relative) const { return root_ / relative; }
  void Write(const std::string& relative, const std::string& bytes) {
    WriteFile(Path(relative), bytes);
    // Nodelists carry one time, so the newest numbered copy is well defined.
    // An index keeps the date of its writing, as an index a compile leaves
    // is dated by its start: one dated back before its nodelists' last
    // change would be out of date by that change.
    if (relative.find("NLINDEX") != std::string::npos) return;
    SetMtime(Path(relative), UtcSeconds(2024, 5, 3, 12));
  }
  std::string Read(const std::string& relative) const { return ReadFile(Path(relative)); }

  // Compiles with a real compiler (-F): exit code 0 expected by the caller.
  // The compilers leave their memory to the end of the process, which a
  // leak checker of a sanitizer build would count against them.
  ProgramResult Compile(const std::string& compiler) const {
    return RunIn(dir(), compiler, {"-F"}, {{"ASAN_OPTIONS", "detect_leaks=0"}});
  }
  ProgramResult View(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {}) const {
    return RunIn(dir(), KELPIEVIEW_PROGRAM, args, env);
  }

  // kelpieview run inside the test on the fault platform over this
  // directory; the log of every operation is kept in log when given.
  ProgramResult ViewInProcess(const std::vector<std::string>& args,
                              const std::vector<Fault>& faults = {},
                              std::vector<LoggedOp>* log = nullptr) const {
    return RunInProcessIn(dir(), KelpieViewProfile(), view::RunKelpieView, args, faults, -1, {},
                          log);
  }

 private:
  TempDir root_;
};

// The two compilers, for tests that run over both.
struct Compiler {
  const char* name;
  const char* program;
};
inline const Compiler kCompilers[] = {{"kelpie", KELPIE_DOS_PROGRAM},
                                      {"kelpieos2", KELPIE_OS2_PROGRAM}};

}  // namespace kelpie::test

namespace kelpie::test {

// The sort name of a rest: its sysop field upper-cased, underscores as
// blanks, 25 characters.
inline std::string SortNameOf(const std::string& sysop_field) {
  std::string name = sysop_field.substr(0, 25);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '_') c = ' ';
  }
  return name;
}
inline std::string SysopField(const std::string& rest) {
  size_t start = 0;
  for (int i = 0; i < 2; ++i) {
    size_t comma = rest.find(',', start);
    if (comma == std::string::npos) return "";
    start = comma + 1;
  }
  size_t end = rest.find(',', start);
  return end == std::string::npos ? "" : rest.substr(start, end - start);
}

// A small BBS with two configured nodelists and a cleared slot between
// them: table entry 1 NODELIST (NODELIST.123, CR LF), entry 2 cleared (its
// path is too short), entry 3 OTHER (OTHER.045, LF line ends). It has a node
// before the first header, ZONE, REGION, HOST, HUB and POINT lines, PVT, DOWN
// and HOLD lines, names that are prefixes of each other, a name above 25
// characters, bytes above 127, a node without sysop name, a line that ends
// after its number's comma and one that ends after its keyword's comma, and
// addresses and names that stand twice.
struct Fixture {
  NodelistBuilder first{1};
  NodelistBuilder third{3, "\n"};
  std::vector<FixtureNode> nodes;  // compile order

  Fixture() {
    first.Other(";A Fixture nodelist for kelpieview")
        .Node("", "5", "Early_Bird,Nowhere,Eve_Early,1-1-1,300,XA", 0, 0, 5, false)
        .Node("", "6", "Early_Riser,Nowhere,Eve_Early,1-1-2,300,XA", 0, 0, 6, false)
        .Node("Zone", "2", "Europe_Zone,Somewhere,Jane_Roe,1-2-3,9600,CM", 2, 2, 0)
        .Node("Region", "24", "Region_24,Land,Rex_Region,1-2-4,9600,CM", 2, 24, 0)
        .Node("Host", "240", "Some_Net,Town,John_Doe,1-2-5,9600,CM,XA", 2, 240, 0)
        .Node("Hub", "100", "Hub_Site,Town,Hank_Hub,1-2-6,9600,CM", 2, 240, 100)
        .Node("", "1", "Some_BBS,Town,Ann_Lee,1-2-7,9600,CM", 2, 240, 1)
        .Other("pvt,2,Private,Town,Bob_Ray,-Unpublished-,300,")
        .Other("Down,3,Down_BBS,Town,Dan_Down,1-2-9,300,")
        .Other("HOLD,4,Held_BBS,Town,Hal_Hold,1-2-9,300,")
        .Node("", "5", "Smith_Place,Town,Smith,1-2-10,2400,", 2, 240, 5)
        .Node("", "6", "Smith_Jr,Town,Smith_John,1-2-11,2400,V32", 2, 240, 6)
        .Node("", "7", "Smithers_BBS,Town,smithers,1-2-12,2400,V32,XA", 2, 240, 7)
        .Node("", "8", "No_Sysop,Town", 2, 240, 8)
        .Node("Hub", "9", "", 2, 240, 9)
        .Line("Hub,", 4, 2, 240, 0)
        .Node("", "10", "Long_Name_BBS,Town,Bartholomew_Maximilian_Fitzgerald,1-2-13,9600,CM", 2,
              240, 10)
        .Node("", "11", "High_Byte,M\x81nchen,\x8eRNE_\x99LAF,1-2-14,9600,", 2, 240, 11)
        .Node("Point", "12", "Point_Sys,Town,Ann_Lee,1-2-15,9600,", 2, 240, 12)
        .Other(";S a comment")
        .Node("Zone", "3", "Asia,Far,Jane_Roe,1-3-1,9600,CM", 3, 3, 0)
        .Node("Host", "30", "Net_30,City,Ann_Lee,1-3-2,9600,", 3, 30, 0)
        .Node("", "1", "Bbs_31,City,ann_lee,1-3-3,9600,", 3, 30, 1)
        .Raw("\x1a");
    // The first lines come before any header of this file: they go on in
    // the net the first file ended in.
    third.Node("", "2", "Carry_Over,City,Carl_Carry,1-3-4,9600,", 3, 30, 2)
        .Node("Zone", "2", "Europe_Again,Elsewhere,Jane_Roe,1-2-99,9600,", 2, 2, 0)
        .Node("Host", "241", "Net_241,Town,Ann_Lee,1-2-41,9600,CM", 2, 241, 0)
        .Node("", "1", "Twin,Town,Smith,1-2-42,9600,", 2, 241, 1)
        .Node("", "2", "Last_One,Town,Zed_Zulu,1-2-43,9600,", 2, 241, 2);
    nodes = first.nodes();
    nodes.insert(nodes.end(), third.nodes().begin(), third.nodes().end());
  }

  // What --check notes of the fixture's nodelists: the line that ends
  // after its keyword's comma has no number, and stands as node 0.
  static std::string CheckNotes(const std::string& file = "NODELIST.123") {
    return "note: " + file + " line 17: node number is empty (indexed as 0)\n";
  }
  static std::string CheckNotesJson() {
    return "\"notes\":[\"NODELIST.123 line 17: node number is empty (indexed as 0)\"],"
           "\"note_count\":1";
  }

  static std::string FileOf(int nodelist) { return nodelist == 1 ? "NODELIST.123" : "OTHER.045"; }

  // Writes the nodelists and the index the BBS package set up.
  void WriteTo(ViewBbs& bbs) const {
    bbs.Write("NODELIST.123", first.text());
    bbs.Write("OTHER.045", third.text());
    bbs.Write("NLINDEX.SL2", IndexBytes({{"NODELIST", "000"}, {"AB", ""}, {"OTHER", "000"}}));
  }

  int InNet() const {
    int n = 0;
    for (const FixtureNode& node : nodes) n += node.in_net ? 1 : 0;
    return n;
  }
};

// The JSON object kelpieview gives for a node of the fixture. Its bytes
// above 0x7F are CP437 (kelpieview's default): the fixture uses these.
inline std::string JsonString(const std::string& text) {
  static const std::map<unsigned char, const char*> kCp437 = {
      {0x81, "\\u00fc"}, {0x8e, "\\u00c4"}, {0x99, "\\u00d6"}};
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x80) {
      auto found = kCp437.find(c);
      if (found == kCp437.end()) throw std::runtime_error("no CP437 code point for this byte here");
      out += found->second;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
// The fields every node object has always had, byte for byte, up to where
// its record's fields follow.
inline std::string NodeJson(const FixtureNode& n, const std::string& file) {
  const ShownNode s = ShownNodeOf(n.rest);
  return "{\"address\":\"" + n.Address() + "\",\"zone\":" + std::to_string(n.zone) +
         ",\"net\":" + std::to_string(n.net) + ",\"node\":" + std::to_string(n.node) +
         ",\"nodelist\":" + std::to_string(n.nodelist) + ",\"file\":\"" + file +
         "\",\"rest_offset\":" + std::to_string(n.rest_offset) +
         ",\"rest_length\":" + std::to_string(n.rest.size()) +
         ",\"system\":" + JsonString(s.system) + ",\"location\":" + JsonString(s.location) +
         ",\"sysop\":" + JsonString(s.sysop) + ",\"phone\":" + JsonString(s.phone) +
         ",\"speed\":" + JsonString(s.speed) + ",\"flags\":" + JsonString(s.flags) + ",\"role\":";
}

inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace kelpie::test
