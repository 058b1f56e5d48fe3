// kelpiediff --report: the nodes an update added, removed and changed (with
// the old and the new value of each changed field),
// checked byte for byte on a small update and against a comparison of this
// test's own (every node line of both lists in a map) on generated lists.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "tests/nodediff_dir.h"
#include "tests/nodediff_test_lists.h"
#include "tests/test_util.h"

namespace kelpie::test {
namespace {

// The diff that turns old into new by deleting the whole body and adding
// the new one: the report must not depend on how a diff says it.
std::string WholeDiff(const ListText& old_list, const ListText& new_list) {
  // The old list's first line opens the diff, and D then counts every line of the old list, that
  // first line included, just as A counts every line of the new one. With an old list of 12 lines
  // and a new one of 11, the head of the diff is the old first line, D12 and A11.
  std::vector<std::string> lines = {old_list.lines[0], "D" + std::to_string(old_list.lines.size()),
                                    "A" + std::to_string(new_list.lines.size())};
  // The added lines must follow directly after the A command, in the new list's order and in
  // exactly the number it names.
  lines.insert(lines.end(), new_list.lines.begin(), new_list.lines.end());
  return CrLfLines(lines);
}

// The report part of standard output: what follows the update's own lines
// (the last of them "wrote ..." or, with --remove-old, "removed ...").
std::string ReportPart(const std::string& out) {
  // The leading line feed ties the match to the start of a line, so the update has to print
  // something before its "wrote" line. Without such a line the result is empty, which fails a
  // comparison with an expected report.
  size_t at = out.find("\nwrote ");
  if (at == std::string::npos) return "";
  // From here on, at stands on the line feed that ends the line last skipped, so at + 1 is the
  // start of the next one.
  at = out.find('\n', at + 1);
  // A report may itself begin with "removed ", as in "removed 2:24/2 Gone BBS", so that word alone
  // can't mark an update line. The path prefix NL/ after its eight characters tells the two apart.
  // The second compare runs only once the first has matched, which keeps at + 9 within the string.
  if (out.compare(at + 1, 8, "removed ") == 0 && out.compare(at + 9, 3, "NL/") == 0) {
    at = out.find('\n', at + 1);
  }
  return out.substr(at + 1);
}

// A changed phone and flags, a removed node, a private node gone down, the
// second of two lines of one address gone (the one reported removed), a new
// node, a hub's keyword in other letters (a change of its line), and a
// changed comment (no node).
TEST(NodediffReport, ASmallUpdateByteForByte) {
  // Address 2:24/4 stands twice, with a hub line between, and the two lines differ only in
  // location. The new list keeps the first, so the lines pair up in file order and the second is
  // the one left over. Region 25 starts another net, which puts the point line after it outside
  // net 24; both of those lines are the same in the two lists and must not be reported.
  const ListText old_list = MakeList(
      "Friday, December 20, 1996", 355,
      {";S comment", "Zone,2,Europe,Somewhere,Jane_Roe,1-1,9600,CM",
       "Host,24,Some_Net,Town,John_Doe,1-2,9600,CM", ",1,Some_BBS,Town,Ann_Lee,1-3,9600,CM",
       ",2,Gone_BBS,Town,Gus_Gone,1-4,2400,", "Pvt,3,Private,Town,Bob_Ray,-Unpublished-,300,",
       ",4,Twice,Town,Tom_Twin,1-5,9600,", "Hub,100,Hub_Site,Town,Hank_Hub,1-6,9600,CM",
       ",4,Twice,Elsewhere,Tom_Twin,1-5,9600,", "Region,25,Region_25,Land,Rex,1-7,9600,",
       "Point,9,Point_Sys,Land,Pat_Point,1-8,9600,"});
  // The hub line comes before the new node 5 here, yet the report has 2:24/5 ahead of 2:24/100:
  // the order is by address as numbers, neither by place in the file nor by the digits as text.
  const ListText new_list = MakeList(
      "Friday, December 27, 1996", 362,
      {";S comment changed", "Zone,2,Europe,Somewhere,Jane_Roe,1-1,9600,CM",
       "Host,24,Some_Net,Town,John_Doe,1-2,9600,CM", ",1,Some_BBS,Town,Ann_Lee,1-33,9600,CM,V34",
       "Down,3,Private,Town,Bob_Ray,-Unpublished-,300,", ",4,Twice,Town,Tom_Twin,1-5,9600,",
       "HUB,100,Hub_Site,Town,Hank_Hub,1-6,9600,CM", ",5,New_BBS,Town,Nina_New,1-9,14400,",
       "Region,25,Region_25,Land,Rex,1-7,9600,", "Point,9,Point_Sys,Land,Pat_Point,1-8,9600,"});
  struct Case {
    std::vector<std::string> args;
    std::string report;
  };
  // Both forms describe the same six nodes in the same order. In the text, "added" is padded to
  // the width of "removed" and "changed", so the addresses line up; as the comparison is byte for
  // byte, those blanks count.
  const Case cases[] = {
      {{"--report", "NL/NODELIST"},
       "changed 2:24/1 Some BBS, Ann Lee: phone flags\n"
       "        phone: 1-3 -> 1-33\n"
       "        flags: CM -> CM,V34\n"
       "removed 2:24/2 Gone BBS, Gus Gone\n"
       "changed 2:24/3 Private, Bob Ray: keyword\n"
       "        keyword: Pvt -> Down\n"
       "removed 2:24/4 Twice, Tom Twin\n"
       "added   2:24/5 New BBS, Nina New\n"
       "changed 2:24/100 Hub Site, Hank Hub: keyword\n"
       "        keyword: Hub -> HUB\n"
       "report: 1 added, 2 removed, 3 changed\n"},
      {{"--report", "--json", "NL/NODELIST"},
       "{\"added\":1,\"removed\":2,\"changed\":3,\"nodes\":["
       "{\"address\":\"2:24/1\",\"change\":\"changed\",\"system\":\"Some BBS\",\"sysop\":\"Ann "
       "Lee\","
       "\"fields\":[\"phone\",\"flags\"],\"changes\":[{\"field\":\"phone\",\"old\":\"1-3\","
       "\"new\":\"1-33\"},{\"field\":\"flags\",\"old\":\"CM\",\"new\":\"CM,V34\"}]},"
       "{\"address\":\"2:24/2\",\"change\":\"removed\",\"system\":\"Gone BBS\",\"sysop\":\"Gus "
       "Gone\"},"
       "{\"address\":\"2:24/3\",\"change\":\"changed\",\"system\":\"Private\",\"sysop\":\"Bob "
       "Ray\","
       "\"fields\":[\"keyword\"],"
       "\"changes\":[{\"field\":\"keyword\",\"old\":\"Pvt\",\"new\":\"Down\"}]},"
       "{\"address\":\"2:24/4\",\"change\":\"removed\",\"system\":\"Twice\",\"sysop\":\"Tom "
       "Twin\"},"
       "{\"address\":\"2:24/5\",\"change\":\"added\",\"system\":\"New BBS\",\"sysop\":\"Nina "
       "New\"},"
       "{\"address\":\"2:24/100\",\"change\":\"changed\",\"system\":\"Hub Site\",\"sysop\":\"Hank "
       "Hub\","
       "\"fields\":[\"keyword\"],"
       "\"changes\":[{\"field\":\"keyword\",\"old\":\"Hub\",\"new\":\"HUB\"}]}]}\n"},
  };
  // Each form gets a directory of its own, because a run leaves NODELIST.362 behind and a second
  // run there would not start from list 355.
  for (const Case& c : cases) {
    // The second argument is the one that differs between the cases: "NL/NODELIST" for the text
    // form, "--json" for the other.
    SCOPED_TRACE(c.args[1]);
    DiffDir update;
    // The file is dated 7 * 86400 seconds, one week, before the diff, in step with the day numbers
    // 355 and 362 in the names.
    update.Write("NL/NODELIST.355", old_list.Bytes(), kFriday - 7 * 86400);
    update.Write("NL/NODEDIFF.362", WholeDiff(old_list, new_list), kFriday);
    const ProgramResult r = update.Run(c.args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Asking for a report must not change the update itself, so the list written is checked as
    // well.
    EXPECT_EQ(update.Read("NL/NODELIST.362"), new_list.Bytes());
    EXPECT_EQ(ReportPart(r.out), c.report) << r.out;
  }
}

// Each field a node line has, changed on its own node, with the old and
// the new value: an empty keyword or flags field on either side shows as
// (none) in text and "" in JSON; the values as the list has them
// (underscores kept), and in text ESC and DEL as \xNN while the bytes
// above 0x7F (0x9B and 0x81, CP437 letters; 0xE1) stay as they are.
TEST(NodediffReport, EachFieldWithItsOldAndNewValue) {
  // One node per row: its line in either list, and the piece of each report form it should give.
  // The pieces carry no separators or totals; those are added when the rows are joined.
  struct Row {
    std::string old_line, new_line, text, json;
  };
  const Row rows[] = {
      {",1,Sys_1,Town,Ann_Lee,1-1,9600,CM", "Down,1,Sys_1,Town,Ann_Lee,1-1,9600,CM",
       "changed 2:24/1 Sys 1, Ann Lee: keyword\n"
       "        keyword: (none) -> Down\n",
       R"({"address":"2:24/1","change":"changed","system":"Sys 1","sysop":"Ann Lee",)"
       R"("fields":["keyword"],"changes":[{"field":"keyword","old":"","new":"Down"}]})"},
      {"Hold,2,Sys_2,Town,Bo_Bell,1-2,9600,CM", ",2,Sys_2,Town,Bo_Bell,1-2,9600,CM",
       "changed 2:24/2 Sys 2, Bo Bell: keyword\n"
       "        keyword: Hold -> (none)\n",
       R"({"address":"2:24/2","change":"changed","system":"Sys 2","sysop":"Bo Bell",)"
       R"("fields":["keyword"],"changes":[{"field":"keyword","old":"Hold","new":""}]})"},
      {",03,Sys_3,Town,Cy_Cole,1-3,9600,", ",3,Sys_3,Town,Cy_Cole,1-3,9600,",
       "changed 2:24/3 Sys 3, Cy Cole: number\n"
       "        number: 03 -> 3\n",
       R"({"address":"2:24/3","change":"changed","system":"Sys 3","sysop":"Cy Cole",)"
       R"("fields":["number"],"changes":[{"field":"number","old":"03","new":"3"}]})"},
      {",4,Old_Name,Town,Di_Dunn,1-4,9600,", ",4,New_Name,Town,Di_Dunn,1-4,9600,",
       "changed 2:24/4 New Name, Di Dunn: system\n"
       "        system: Old_Name -> New_Name\n",
       R"({"address":"2:24/4","change":"changed","system":"New Name","sysop":"Di Dunn",)"
       R"("fields":["system"],"changes":[{"field":"system","old":"Old_Name","new":"New_Name"}]})"},
      {",5,Sys_5,Old_Town,Ed_Eve,1-5,9600,", ",5,Sys_5,New_Town,Ed_Eve,1-5,9600,",
       "changed 2:24/5 Sys 5, Ed Eve: location\n"
       "        location: Old_Town -> New_Town\n",
       R"({"address":"2:24/5","change":"changed","system":"Sys 5","sysop":"Ed Eve",)"
       R"("fields":["location"],"changes":[{"field":"location","old":"Old_Town","new":"New_Town"}]})"},
      {",6,Sys_6,Town,John_Smith,1-6,9600,", ",6,Sys_6,Town,Jane_Smith,1-6,9600,",
       "changed 2:24/6 Sys 6, Jane Smith: sysop\n"
       "        sysop: John_Smith -> Jane_Smith\n",
       R"({"address":"2:24/6","change":"changed","system":"Sys 6","sysop":"Jane Smith",)"
       R"("fields":["sysop"],"changes":[{"field":"sysop","old":"John_Smith","new":"Jane_Smith"}]})"},
      {",7,Sys_7,Town,Fay_Fox,1-7,9600,", ",7,Sys_7,Town,Fay_Fox,-Unpublished-,9600,",
       "changed 2:24/7 Sys 7, Fay Fox: phone\n"
       "        phone: 1-7 -> -Unpublished-\n",
       R"({"address":"2:24/7","change":"changed","system":"Sys 7","sysop":"Fay Fox",)"
       R"("fields":["phone"],"changes":[{"field":"phone","old":"1-7","new":"-Unpublished-"}]})"},
      {",8,Sys_8,Town,Gil_Gray,1-8,2400,", ",8,Sys_8,Town,Gil_Gray,1-8,33600,",
       "changed 2:24/8 Sys 8, Gil Gray: speed\n"
       "        speed: 2400 -> 33600\n",
       R"({"address":"2:24/8","change":"changed","system":"Sys 8","sysop":"Gil Gray",)"
       R"("fields":["speed"],"changes":[{"field":"speed","old":"2400","new":"33600"}]})"},
      {",9,Sys_9,Town,Hal_Hunt,1-9,9600,CM", ",9,Sys_9,Town,Hal_Hunt,1-9,9600,CM,V34,XA",
       "changed 2:24/9 Sys 9, Hal Hunt: flags\n"
       "        flags: CM -> CM,V34,XA\n",
       R"({"address":"2:24/9","change":"changed","system":"Sys 9","sysop":"Hal Hunt",)"
       R"("fields":["flags"],"changes":[{"field":"flags","old":"CM","new":"CM,V34,XA"}]})"},
      {",10,Sys_10,Town,Ida_Ives,1-10,9600,CM", ",10,Sys_10,Town,Ida_Ives,1-10,9600",
       "changed 2:24/10 Sys 10, Ida Ives: flags\n"
       "        flags: CM -> (none)\n",
       R"({"address":"2:24/10","change":"changed","system":"Sys 10","sysop":"Ida Ives",)"
       R"("fields":["flags"],"changes":[{"field":"flags","old":"CM","new":""}]})"},
      {",11,Sys_11,Town,Kay_Kim,1-11,9600,",
       ",11,Sys_11,T\x1b[2Jown\x7f,Kay_\x9bKim,1-11,9600,\xe1\x81",
       "changed 2:24/11 Sys 11, Kay \x9BKim: location sysop flags\n"
       "        location: Town -> T\\x1B[2Jown\\x7F\n"
       "        sysop: Kay_Kim -> Kay_\x9BKim\n"
       "        flags: (none) -> \xe1\x81\n",
       R"({"address":"2:24/11","change":"changed","system":"Sys 11","sysop":"Kay \u009bKim",)"
       R"("fields":["location","sysop","flags"],"changes":[)"
       R"({"field":"location","old":"Town","new":"T\u001b[2Jown\u007f"},)"
       R"({"field":"sysop","old":"Kay_Kim","new":"Kay_\u009bKim"},)"
       R"({"field":"flags","old":"","new":"\u00e1\u0081"}]})"},
      {",12,Sys_12,Town,Lu_Lam,1-12,2400,CM", ",12,Sys_12,Town,Lu_Lam,1-21,9600,CM",
       "changed 2:24/12 Sys 12, Lu Lam: phone speed\n"
       "        phone: 1-12 -> 1-21\n"
       "        speed: 2400 -> 9600\n",
       R"({"address":"2:24/12","change":"changed","system":"Sys 12","sysop":"Lu Lam",)"
       R"("fields":["phone","speed"],"changes":[{"field":"phone","old":"1-12","new":"1-21"},)"
       R"({"field":"speed","old":"2400","new":"9600"}]})"},
  };
  // The zone and host lines give the rows their 2:24 addresses. They are the same in both lists,
  // so they add nothing to the report.
  std::vector<std::string> old_body = {"Zone,2,Europe,Somewhere,Jane_Roe,1-1,9600,CM",
                                       "Host,24,Some_Net,Town,John_Doe,1-2,9600,CM"};
  // The copy is taken before the loop, so both bodies share these two lines and then grow by one
  // line per row.
  std::vector<std::string> new_body = old_body;
  std::string text, json;
  for (const Row& row : rows) {
    old_body.push_back(row.old_line);
    new_body.push_back(row.new_line);
    text += row.text;
    // The comma goes before every object but the first, which leaves none at the end of the array.
    json += (json.empty() ? "" : ",") + row.json;
  }
  const ListText old_list = MakeList("Friday, December 20, 1996", 355, old_body);
  const ListText new_list = MakeList("Friday, December 27, 1996", 362, new_body);
  // Every row is a change and none adds or drops a node, so the number of rows is the whole
  // changed total.
  const std::string count = std::to_string(std::size(rows));
  const std::pair<bool, std::string> forms[] = {
      {false, text + "report: 0 added, 0 removed, " + count + " changed\n"},
      {true, R"({"added":0,"removed":0,"changed":)" + count + R"(,"nodes":[)" + json + "]}\n"},
  };
  for (const auto& [as_json, expected] : forms) {
    SCOPED_TRACE(as_json ? "json" : "text");
    DiffDir update;
    update.Write("NL/NODELIST.355", old_list.Bytes(), kFriday - 7 * 86400);
    update.Write("NL/NODEDIFF.362", WholeDiff(old_list, new_list), kFriday);
    std::vector<std::string> args = {"--report", "NL/NODELIST"};
    // The option goes in after --report and before the list name, giving the same argument order
    // as in the small update's JSON case.
    if (as_json) args.insert(args.begin() + 1, "--json");
    const ProgramResult r = update.Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(update.Read("NL/NODELIST.362"), new_list.Bytes());
    EXPECT_EQ(ReportPart(r.out), expected) << r.out;
  }
}

// With no diff in the directory, --report still prints its totals, all zero, and exits with 0. No
// "wrote" line appears in that case, so ReportPart would find nothing and the whole output is
// compared instead.
TEST(NodediffReport, NothingToApplyAndBadCommandLines) {
  const ListText list = MakeList("Friday, December 20, 1996", 355, {",1,A,B,C,D,300,"});
  DiffDir update;
  update.Write("NL/NODELIST.355", list.Bytes(), kFriday);
  ProgramResult r = update.Run({"--report", "NL/NODELIST"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "NL/NODELIST.355 is up to date\nreport: 0 added, 0 removed, 0 changed\n");
  r = update.Run({"--report", "--json", "NL/NODELIST"});
  EXPECT_EQ(r.out,
            "NL/NODELIST.355 is up to date\n"
            "{\"added\":0,\"removed\":0,\"changed\":0,\"nodes\":[]}\n");
  // Two refused combinations: --json without --report, and --report together with --verify. Both
  // must end with exit code 87 and leave standard output empty, so that a script reading it gets
  // no partial report.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "NL/NODELIST"},
        std::vector<std::string>{"--verify", "--report", "NL/NODELIST.355"}}) {
    r = update.Run(args);
    EXPECT_EQ(r.exit_code, 87);
    EXPECT_EQ(r.out, "");
  }
  r = update.Run({"--help"});
  EXPECT_NE(r.out.find("--report"), std::string::npos);
  EXPECT_NE(r.out.find("--json"), std::string::npos);
}

// This test's own reading of a list: every node line under its address,
// in file order.
using Address = std::tuple<int, int, int>;
// Zone and net carry over from line to line, so an address depends on the headers above it and the
// lines must be read in file order. Lines that are no node lines are passed over before they can
// touch that state.
std::map<Address, std::vector<std::string>> NodesOf(const std::vector<std::string>& lines) {
  std::map<Address, std::vector<std::string>> nodes;
  int zone = 0, net = 0;
  for (const std::string& line : lines) {
    // Comments and empty lines are no nodes. The list's first line, with its date, is passed in as
    // well and has to fall out through the checks below.
    if (line.empty() || line[0] == ';') continue;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    std::string keyword = line.substr(0, comma);
    // Keywords are matched without regard to case, so "HUB" and "Hub" give the same address; the
    // stored line keeps its own letters, and the difference still shows as a change. The cast to
    // unsigned char is needed because toupper is undefined for negative values, which bytes above
    // 0x7F can be in a plain char.
    for (char& c : keyword) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // For ",1,Some_BBS" the commas are at 0 and 2, so the length is 2 - 0 - 1 = 1 and the result
    // "1". Without a second comma the length wraps to a huge value, and substr cuts it at the end
    // of the line.
    const std::string digits = line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
    // The order of these checks matters: stoi throws on text that is no number or is out of range
    // for int, so it runs last, on one to five digits. 65535 is the largest number accepted.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos || std::stoi(digits) > 65535) {
      continue;
    }
    // Leading zeros vanish here, so "03" and "3" are the same node.
    const int number = std::stoi(digits);
    int node = number;
    // A zone line also sets the net to its own number: "Zone,2" is 2:2/0, and nodes that follow
    // before any region or host belong to net 2. A region or host changes just the net, so
    // "Host,24" is then 2:24/0. A hub or any other node line leaves both alone.
    if (keyword == "ZONE") {
      zone = net = number;
      node = 0;
    } else if (keyword == "REGION" || keyword == "HOST") {
      net = number;
      node = 0;
    } else if (!(keyword.empty() || keyword == "HUB" || keyword == "PVT" || keyword == "HOLD" ||
                 keyword == "DOWN" || keyword == "POINT")) {
      continue;
    }
    // Lines of one address are appended and never replaced. Their file order is what
    // ExpectedReport pairs them by.
    nodes[{zone, net, node}].push_back(line);
  }
  return nodes;
}

// The result has exactly eight fields, whatever the line holds, so callers may index it without a
// check. The first seven end at commas and the rest of the line is the flags, with their own
// commas kept: ",1,Some_BBS,Town,Ann_Lee,1-33,9600,CM,V34" starts with an empty keyword and ends
// with "CM,V34".
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (fields.size() < 7 && at != std::string::npos) {
    const size_t comma = line.find(',', at);
    // Without a further comma the length is npos, so the field runs to the end of the line, and at
    // becomes npos to stop the loop.
    fields.push_back(line.substr(at, comma == std::string::npos ? comma : comma - at));
    at = comma == std::string::npos ? comma : comma + 1;
  }
  // A short line is filled up with empty fields before the flags are added, which keeps the flags
  // at index 7.
  fields.resize(7);
  // A line that ends right after the speed and one that ends in a comma after it both get empty
  // flags.
  fields.push_back(at == std::string::npos ? "" : line.substr(at));
  return fields;
}

// A list's bytes in the text report: C0 controls and DEL as \xNN, the bytes
// above 0x7F as they are; underscores as blanks where a name is shown.
std::string Printable(const std::string& text) {
  std::string out;
  // The loop variable is unsigned so that bytes above 0x7F aren't taken for negative values, which
  // would pass the test for being below 0x20 and be escaped.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      // An escape is four characters, such as \x1B, plus the terminating zero, so it fits the
      // buffer.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
// Used for the system and the sysop on a node's own line of the report; field values go through
// Printable alone and keep their underscores.
std::string Name(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return Printable(text);
}

// The text report of the map-based comparison.
std::string ExpectedReport(const std::vector<std::string>& old_lines,
                           const std::vector<std::string>& new_lines) {
  const auto before = NodesOf(old_lines);
  const auto after = NodesOf(new_lines);
  // The union of both lists' addresses, where the keys matter and the values don't. As the key is
  // a tuple of numbers, walking the map gives the report's order: zone, then net, then node, with
  // 5 before 100.
  std::map<Address, bool> addresses;
  for (const auto& [a, l] : before) addresses[a] = true;
  for (const auto& [a, l] : after) addresses[a] = true;
  // In the order of the fields from Split, since one index is used for both; it is also the order
  // in which changed fields are listed.
  static const char* const kNames[] = {"keyword", "number", "system", "location",
                                       "sysop",   "phone",  "speed",  "flags"};
  std::string text;
  int added = 0, removed = 0, changed = 0;
  for (const auto& [address, unused] : addresses) {
    const std::string at = std::to_string(std::get<0>(address)) + ":" +
                           std::to_string(std::get<1>(address)) + "/" +
                           std::to_string(std::get<2>(address));
    // A named empty list stands in for an address one side lacks. Being const like the map's own
    // vectors, it lets the choices below bind references without copying a vector.
    static const std::vector<std::string> kNone;
    const auto o = before.find(address);
    const auto n = after.find(address);
    const std::vector<std::string>& olds = o == before.end() ? kNone : o->second;
    const std::vector<std::string>& news = n == after.end() ? kNone : n->second;
    // Lines of one address are paired by position. With two old lines and one new one, the first
    // pair is compared and the second old line is reported removed, as with 2:24/4 in the small
    // update.
    for (size_t i = 0; i < std::max(olds.size(), news.size()); ++i) {
      if (i >= news.size()) {
        const auto f = Split(olds[i]);
        text += "removed " + at + " " + Name(f[2]) + ", " + Name(f[4]) + "\n";
        ++removed;
      } else if (i >= olds.size()) {
        const auto f = Split(news[i]);
        text += "added   " + at + " " + Name(f[2]) + ", " + Name(f[4]) + "\n";
        ++added;
      } else if (olds[i] != news[i]) {
        // f is the new line and g the old one. The heading of a change shows the new names, so a
        // renamed system appears under its new name and the old one only in the field's values.
        const auto f = Split(news[i]);
        const auto g = Split(olds[i]);
        std::string which, values;
        auto value = [](const std::string& v) { return v.empty() ? "(none)" : Printable(v); };
        // The names go into the heading and the values into lines below it, so the two are
        // collected apart and joined after the loop. A changed phone and flags give ": phone
        // flags" and two lines indented by eight blanks.
        for (size_t k = 0; k < f.size(); ++k) {
          if (f[k] == g[k]) continue;
          which += (which.empty() ? ": " : " ") + std::string(kNames[k]);
          values += "        " + std::string(kNames[k]) + ": " + value(g[k]) + " -> " +
                    value(f[k]) + "\n";
        }
        text += "changed " + at + " " + Name(f[2]) + ", " + Name(f[4]) + which + "\n" + values;
        ++changed;
      }
    }
  }
  return text + "report: " + std::to_string(added) + " added, " + std::to_string(removed) +
         " removed, " + std::to_string(changed) + " changed\n";
}

std::vector<std::string> LinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Reading stops at the first 0x1A byte, the DOS end-of-file mark, which belongs to no line;
  // without one, the whole text is read.
  const size_t end = bytes.find('\x1a') == std::string::npos ? bytes.size() : bytes.find('\x1a');
  while (at < end) {
    size_t lf = bytes.find('\n', at);
    // The last line may lack a line feed, or the next one may lie beyond the end mark. Either way
    // the line is cut at end, and at then moves past it, which ends the loop.
    if (lf == std::string::npos || lf > end) lf = end;
    std::string line = bytes.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = lf + 1;
  }
  return lines;
}

// A successor: each node line kept, dropped, changed in one field (the
// phone, the flags, the sysop, the keyword) or followed by a new node of
// its net, some of them at addresses the list already has.
ListText Successor(const std::vector<std::string>& lines, uint32_t seed, const std::string& date,
                   int day) {
  // The standard fixes the numbers mt19937 gives for a seed, and they are reduced with % and not
  // through a distribution, whose results may differ between libraries. The same seed thus makes
  // the same list everywhere.
  std::mt19937 random(seed);
  std::vector<std::string> body;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string line = lines[i];
    const bool node_line = !line.empty() && line[0] != ';';
    // One draw for each line, comments too, so each kind of edit has a chance of about 1 in 20.
    const uint32_t choice = random() % 20;
    // Zone, region and host lines can be dropped as well. The nodes below then fall to the net
    // before, so one missing line can move many addresses.
    if (node_line && choice == 0) continue;
    if (node_line && choice == 1) {
      line += ",V34";
    } else if (node_line && choice == 2 && line.rfind(",", 0) == 0) {
      line = "Pvt" + line;
    } else if (node_line && choice == 3) {
      // Five commas lead to the sixth field: in ",1,Some_BBS,Town,Ann_Lee,1-3,9600," the position
      // ends up at "1-3", which becomes "91-3". A line with fewer commas gets the digit after its
      // last one.
      size_t at = 0;
      for (int k = 0; k < 5; ++k) {
        size_t comma = line.find(',', at);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      line.insert(at, "9");  // the phone
    }
    body.push_back(line);
    if (choice == 4) {
      // Numbers from 0 to 39 are low enough to meet nodes the net already has, which gives
      // addresses with several lines. The line index in the names keeps the lines added in one
      // call distinct.
      body.push_back("," + std::to_string(random() % 40) + ",Added_" + std::to_string(i) +
                     ",Town,New_Sysop_" + std::to_string(i) + ",1-555-0000,9600,");
    }
  }
  return MakeList(date, day, body);
}

TEST(NodediffReport, GeneratedListsAgreeWithAMapOfEveryNode) {
  DiffDir update;
  const std::string generated = update.path() + "/generated.txt";
  // Only a missing python3 skips; a generator that fails fails the test.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
  const std::string errors = update.path() + "/generator.err";
  // The generator's standard output is thrown away and its errors go to a file, so that a failure
  // can be shown with its reason below. The fixed seed keeps the list the same from run to run.
  const std::string command = "python3 " + std::string(KELPIE_SOURCE_DIR) +
                              "/bench/gen_nodelist.py --nodes 6000 --seed 7 --out " + generated +
                              " >/dev/null 2>" + errors;
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << "bench/gen_nodelist.py failed: " << ReadFile(errors);
  std::remove(errors.c_str());
  std::vector<std::string> body = LinesOf(ReadFile(generated));
  // The generated first line goes, since MakeList puts its own in front for day 348.
  body.erase(body.begin());
  const ListText old_list = MakeList("Friday, December 13, 1996", 348, body);
  // Two diffs: the report compares the list before the first with the
  // list after the second.
  const ListText middle = Successor(old_list.lines, 1, "Friday, December 20, 1996", 355);
  // Built from the middle list, not the old one, so the second diff applies to the result of the
  // first.
  const ListText new_list = Successor(middle.lines, 2, "Friday, December 27, 1996", 362);
  update.Write("NL/NODELIST.348", old_list.Bytes(), kFriday - 14 * 86400);
  update.Write("NL/NODEDIFF.355", WholeDiff(old_list, middle), kFriday - 7 * 86400);
  update.Write("NL/NODEDIFF.362", WholeDiff(middle, new_list), kFriday);
  // The middle list plays no part here: a line edited by both diffs counts as one change, from its
  // first value to its last.
  const std::string expected = ExpectedReport(old_list.lines, new_list.lines);
  // Guards against an empty success: two nearly empty reports would also agree.
  ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 500) << "a real update";
  ASSERT_NE(expected.find("changed"), std::string::npos);
  // With --remove-old an extra "removed NL/..." line comes before the report, the case ReportPart
  // has to step over.
  const ProgramResult r = update.Run({"--report", "--remove-old", "NL/NODELIST"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(update.Read("NL/NODELIST.362"), new_list.Bytes());
  EXPECT_FALSE(FileExists(update.path() + "/NL/NODELIST.348"));
  const std::string report = ReportPart(r.out);
  // On a difference both reports are written next to the test's directory, under its name, for a
  // diff tool to compare. The check below uses EXPECT_TRUE because EXPECT_EQ would print both
  // texts, hundreds of lines each.
  if (report != expected) {
    WriteFile(update.path() + ".expected", expected);
    WriteFile(update.path() + ".report", report);
  }
  EXPECT_TRUE(report == expected) << "the report differs from the map-based one: compare "
                                  << update.path() << ".expected and .report";
  // The JSON holds the same nodes.
  update.Write("NL/NODELIST.348", old_list.Bytes(), kFriday - 14 * 86400);
  // Puts the directory back to its state before the first run: list 348 is there again and list
  // 362 is gone. The two diffs aren't written again, so this run relies on the first having left
  // them in place.
  std::remove((update.path() + "/NL/NODELIST.362").c_str());
  const ProgramResult j = update.Run({"--report", "--json", "NL/NODELIST"});
  ASSERT_EQ(j.exit_code, 0) << j.err;
  const std::string json = ReportPart(j.out);
  EXPECT_EQ(json.back(), '\n');
  for (const char* kind : {"added", "removed", "changed"}) {
    // Counts the lines that start with the kind. The first line of the report has no line feed
    // before it and is counted by the rfind test; the indented value lines can't match. In the
    // small update "changed" would give 2 + 1 = 3.
    const size_t text_count = [&] {
      size_t n = 0;
      for (size_t at = report.find(std::string("\n") + kind); at != std::string::npos;
           at = report.find(std::string("\n") + kind, at + 1)) {
        ++n;
      }
      return n + (report.rfind(kind, 0) == 0 ? 1 : 0);
    }();
    size_t json_count = 0;
    // The closing quote after change keeps the "changes" arrays from matching.
    const std::string tag = std::string("\"change\":\"") + kind + "\"";
    for (size_t at = json.find(tag); at != std::string::npos; at = json.find(tag, at + 1)) {
      ++json_count;
    }
    EXPECT_EQ(json_count, text_count) << kind;
  }
  // And a member of "changes" for each line of a field's old and new value.
  auto count = [](const std::string& text, const std::string& tag) {
    size_t n = 0;
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) ++n;
    return n;
  };
  // Makes sure there are value lines at all, as the equality below would also hold for zero and
  // zero.
  EXPECT_GT(count(report, "\n        "), 0u);
  // The opening brace in the tag leaves out the "fields" arrays. In the small update both sides
  // would be 4: phone, flags and two keywords.
  EXPECT_EQ(count(json, "{\"field\":"), count(report, "\n        "));
}

}  // namespace
}  // namespace kelpie::test
