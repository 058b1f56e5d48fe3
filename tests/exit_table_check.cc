/*
 * Reads exit codes out of a roff page and a help text, each with its own regular expression, and
 * compares them with a table of rows. ExitTableDisagreements checks the table itself first,
 * gathering its codes in a set, then passes that set with each parsed list to Compare, which
 * appends to the same vector. The problems therefore come in a fixed order: table, manual page,
 * help. The parsers keep repeats, since Compare finds a code named twice by counting.
 */
#include "tests/exit_table_check.h"

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

namespace kelpie::testing {

std::vector<int> ManPageExitCodes(const std::string& roff) {
  std::vector<int> codes;
  std::istringstream in(roff);
  std::string line;
  bool section = false, tag_next = false;
  // The whole line must be one number, so ".B 2, 3, 5, ..." gives no code. The delimiter re is
  // needed because the pattern itself holds )".
  static const std::regex kTag(R"re(^\.B "?(\d+)"?$)re");
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) {
      section = line.find("EXIT STATUS") != std::string::npos;
      // A .TP that ends one section must not tag the first line of a later one.
      tag_next = false;
      continue;
    }
    if (!section) continue;
    std::smatch m;
    if (tag_next && std::regex_match(line, m, kTag)) codes.push_back(std::stoi(m[1]));
    // Set after the test above, so only the line directly below .TP can be a tag.
    tag_next = line == ".TP";
  }
  return codes;
}

std::vector<int> HelpExitCodes(const std::string& help) {
  std::vector<int> codes;
  size_t start = help.find("Exit codes:");
  if (start == std::string::npos) return codes;
  // 11 is the length of "Exit codes:".
  std::string text = help.substr(start + 11);
  size_t dos = text.find("DOS error number");
  // Cut first, or a DOS number after a comma would pass for an item. Without those words the
  // search runs to the end of the help.
  if (dos != std::string::npos) text.resize(dos);
  // An item begins a line or follows ", ", "; " or ": "; its code is
  // followed by its words.
  static const std::regex kItem(R"((?:^|\n|[,;:]) *(\d+) +[a-z])");
  for (std::sregex_iterator it(text.begin(), text.end(), kItem), end; it != end; ++it) {
    codes.push_back(std::stoi((*it)[1]));
  }
  return codes;
}

namespace {

std::string Codes(const std::set<int>& codes) {
  std::string text;
  for (int code : codes) text += (text.empty() ? "" : " ") + std::to_string(code);
  return text.empty() ? "none" : text;
}

void Compare(const std::set<int>& table, const std::vector<int>& listed, const char* where,
             std::vector<std::string>* problems) {
  const std::set<int> named(listed.begin(), listed.end());
  std::set<int> missing, extra;
  std::set_difference(table.begin(), table.end(), named.begin(), named.end(),
                      std::inserter(missing, missing.end()));
  std::set_difference(named.begin(), named.end(), table.begin(), table.end(),
                      std::inserter(extra, extra.end()));
  if (!missing.empty()) problems->push_back(std::string(where) + " lacks " + Codes(missing));
  if (!extra.empty())
    problems->push_back(std::string(where) + " names " + Codes(extra) +
                        ", which the table does not hold");
  // Listed 0, 32, 32, 87 makes a set of three from four entries.
  if (named.size() != listed.size()) {
    problems->push_back(std::string(where) + " names a code twice");
  }
}

}  // namespace

std::vector<std::string> ExitTableDisagreements(std::span<const ExitCodeRow> table,
                                                const std::string& roff, const std::string* help) {
  std::vector<std::string> problems;
  std::set<int> codes;
  std::set<std::string> names;
  for (const ExitCodeRow& row : table) {
    if (!codes.insert(row.code).second) {
      problems.push_back("the table holds " + std::to_string(row.code) + " twice");
    }
    if (!names.insert(row.name).second)
      problems.push_back(std::string("the table names ") + row.name + " twice");
    if (std::string(row.meaning).empty())
      problems.push_back(std::string(row.name) + " has no meaning");
  }
  Compare(codes, ManPageExitCodes(roff), "the manual page", &problems);
  // Null skips the comparison; an empty help would instead lack every code of the table.
  if (help != nullptr) Compare(codes, HelpExitCodes(*help), "the help", &problems);
  return problems;
}

}  // namespace kelpie::testing
