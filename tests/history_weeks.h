// Weekly nodelists made up for kelpiehistory's tests: a list from
// bench/gen_nodelist.py changed week by week (nodes removed, changed, added
// and brought back), each week's list and NODEDIFF written, and the line of
// every address in every week kept, so that each timeline and each week's
// changes are known from how the lists were made.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "nodediff_test_lists.h"
#include "test_util.h"

namespace kelpie::test {

using NodeAddress = std::tuple<int, int, int>;

inline std::string AddressText(const NodeAddress& a) {
  return std::to_string(std::get<0>(a)) + ":" + std::to_string(std::get<1>(a)) + "/" +
         std::to_string(std::get<2>(a));
}

inline std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The comma-separated fields of a line.
inline std::vector<std::string> SplitCommas(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    size_t comma = line.find(',', at);
    fields.push_back(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) return fields;
    at = comma + 1;
  }
}

struct Week {
  int year = 0, day = 0;
  std::string first_line;
  std::vector<std::string> body;             // without the first line
  std::map<NodeAddress, std::string> lines;  // every node's line
  std::string diff;  // the NODEDIFF that makes it from the week before ("" for the first)
  std::string Bytes() const {
    std::vector<std::string> all = {first_line};
    all.insert(all.end(), body.begin(), body.end());
    return CrLfLines(all) + "\x1a";
  }
  std::string Iso() const {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%03d", year, day);
    return text;
  }
};

inline int DaysInTheYear(int year) {
  return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
}

// The address of each node line of a body, as a list's lines say it.
inline std::map<NodeAddress, std::string> AddressesOf(const std::vector<std::string>& body) {
  std::map<NodeAddress, std::string> lines;
  int zone = 0, net = 0;
  for (const std::string& line : body) {
    if (line.empty() || line[0] == ';') continue;
    std::vector<std::string> f = SplitCommas(line);
    if (f.size() < 2) continue;
    const std::string keyword = Upper(f[0]);
    const int number = std::stoi(f[1]);
    int node = number;
    if (keyword == "ZONE") {
      zone = net = number;
      node = 0;
    } else if (keyword == "REGION" || keyword == "HOST") {
      net = number;
      node = 0;
    }
    lines[{zone, net, node}] = line;
  }
  return lines;
}

// "Friday, March 27, 2020"-style text for a year and day, from the calendar.
inline std::string DateWords(int year, int day) {
  using namespace std::chrono;
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  static const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  const sys_days date = sys_days(std::chrono::year(year) / January / 1) + days(day - 1);
  const year_month_day ymd(date);
  const weekday wd(date);
  return std::string(kWeekdays[wd.c_encoding()]) + ", " +
         kMonths[static_cast<unsigned>(ymd.month()) - 1] + " " +
         std::to_string(static_cast<unsigned>(ymd.day())) + ", " + std::to_string(year);
}

inline std::string IsoDateOf(int year, int day) {
  using namespace std::chrono;
  const year_month_day ymd(sys_days(std::chrono::year(year) / January / 1) + days(day - 1));
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

// The first line of a week's list; with_network false leaves out the
// network's name, as some lists have it.
inline std::string FirstLine(int year, int day, const std::vector<std::string>& body,
                             bool with_network = true) {
  char crc[8];
  std::snprintf(crc, sizeof crc, "%05u", static_cast<unsigned>(ReferenceCrc(CrLfLines(body))));
  return std::string(with_network ? ";A FidoNet Nodelist for " : ";A  Nodelist for ") +
         DateWords(year, day) + " -- Day number " + Day3(day) + " : " + crc;
}

// weeks lists from day first_day of first_year on, a week apart; the third
// list's first line has no network name.
inline std::vector<Week> MakeWeeks(const std::string& scratch, int nodes, int weeks, int first_year,
                                   int first_day, uint32_t seed) {
  const std::string out = scratch + "/base.lst";
  const std::string command = "python3 " + std::string(KELPIE_SOURCE_DIR) +
                              "/bench/gen_nodelist.py --nodes " + std::to_string(nodes) +
                              " --seed " + std::to_string(seed) + " --out " + out;
  if (std::system(command.c_str()) != 0) throw std::runtime_error("gen_nodelist.py failed");
  std::string bytes = ReadFile(out);
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> body;
  size_t at = bytes.find('\n') + 1;  // the generator's first line goes
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    body.push_back(line);
    at = end + 1;
  }
  std::mt19937 random(seed);
  auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<Week> result;
  Week week;
  week.year = first_year;
  week.day = first_day;
  week.body = body;
  week.first_line = FirstLine(week.year, week.day, week.body);
  week.lines = AddressesOf(week.body);
  result.push_back(week);
  std::vector<std::pair<std::string, std::string>>
      gone;  // removed lines, by their net's header line
  int fresh = 0;
  for (int w = 1; w < weeks; ++w) {
    const Week& old = result.back();
    Week next;
    next.day = old.day + 7;
    next.year = old.year;
    const int length = DaysInTheYear(old.year);
    if (next.day > length) {
      next.day -= length;
      ++next.year;
    }
    // Per old line: kept, dropped or replaced, and lines put after it.
    std::vector<std::string> lines;
    std::vector<std::string> commands;
    // Runs of C or D as one command each.
    char last_letter = 0;
    size_t last_count = 0;
    auto run = [&](char letter, size_t n) {
      if (letter == last_letter) {
        last_count += n;
        commands.back() = std::string(1, letter) + std::to_string(last_count);
      } else {
        commands.push_back(std::string(1, letter) + std::to_string(n));
        last_letter = letter;
        last_count = n;
      }
    };
    const size_t count = old.body.size();
    std::vector<int> what(count, 0);  // 0 keep, 1 drop, 2 change
    std::vector<std::vector<std::string>> after(count);
    std::string net_header;
    for (size_t i = 0; i < count; ++i) {
      const std::string& line = old.body[i];
      if (line.empty() || line[0] == ';') continue;
      const std::string keyword = Upper(SplitCommas(line)[0]);
      if (keyword == "ZONE" || keyword == "REGION" || keyword == "HOST") {
        if (below(40) == 0) {
          const std::string n = std::to_string(++fresh);
          after[i].push_back(",3" + std::to_string(100 + fresh) + ",New_System_" + n +
                             ",Somewhere,New_Sysop_" + n + ",-Unpublished-,300,");
        }
        for (auto it = gone.begin(); it != gone.end(); ++it) {
          if (it->first == line && below(3) == 0) {
            after[i].push_back(it->second);
            gone.erase(it);
            break;
          }
        }
        continue;
      }
      const size_t roll = below(100);
      if (roll == 0) {
        what[i] = 1;
        // Its net's header line stays where it is: the node may come back there.
        size_t header = i;
        while (header > 0) {
          const std::string& h = old.body[header];
          if (!h.empty() && h[0] != ';') {
            const std::string k = Upper(SplitCommas(h)[0]);
            if (k == "ZONE" || k == "REGION" || k == "HOST") break;
          }
          --header;
        }
        gone.push_back({old.body[header], line});
      } else if (roll <= 2) {
        what[i] = 2;
      }
    }
    size_t i = 0;
    while (i < count) {
      if (what[i] == 1) {
        size_t n = 0;
        while (i + n < count && what[i + n] == 1) ++n;
        run('D', n);
        i += n;
        continue;
      }
      std::vector<std::string> added;
      if (what[i] == 2) {
        std::vector<std::string> f = SplitCommas(old.body[i]);
        std::string changed;
        const size_t field = below(3);
        if (field == 0 && f.size() > 4)
          f[4] = "Changed_Sysop_" + std::to_string(w) + "_" + std::to_string(i);
        if (field == 1 && f.size() > 5) f[5] = "1-555-" + std::to_string(1000 + below(9000));
        if (field == 2) f.push_back("CHG" + std::to_string(w));
        for (size_t k = 0; k < f.size(); ++k) changed += (k ? "," : "") + f[k];
        run('D', 1);
        added.push_back(changed);
      } else {
        run('C', 1);
        lines.push_back(old.body[i]);
      }
      if (!added.empty()) lines.insert(lines.end(), added.begin(), added.end());
      added.insert(added.end(), after[i].begin(), after[i].end());
      lines.insert(lines.end(), after[i].begin(), after[i].end());
      if (!added.empty()) {
        commands.push_back("A" + std::to_string(added.size()));
        commands.insert(commands.end(), added.begin(), added.end());
        last_letter = 'A';
      }
      ++i;
    }
    next.body = lines;
    next.first_line = FirstLine(next.year, next.day, next.body, w != 2);
    next.lines = AddressesOf(next.body);
    std::vector<std::string> diff = {old.first_line, "D1", "A1", next.first_line};
    diff.insert(diff.end(), commands.begin(), commands.end());
    next.diff = CrLfLines(diff);
    result.push_back(next);
  }
  return result;
}

}  // namespace kelpie::test
