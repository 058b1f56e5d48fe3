// File names, day numbers and the command line.
#include "nodediff/command_line.h"
#include "nodediff/names.h"
#include "platform/names.h"

namespace kelpie::nodediff {

using names::IsSeparator;
using names::UpperAscii;

// Matches the numbered names of lists and diffs, steps day numbers across the year's end, converts
// calendar dates to day counts and back, splits paths and reads the command line.
// MatchNumberedName leaves the range check of an all-digit extension to DayOfName, where 0 means
// that the name holds no valid day. AddDays and FormatDate both go through DaysFromDate, and
// expect a real date such as ParseListDate yields. The functions share no changing state, so the
// order of calls is free.
int DayOfName(std::string_view name, std::string_view base) {
  // A dot and three characters must follow the base: NODELIST.024 has 8 + 4 = 12. Once the length
  // fits, the indexing below stays in bounds.
  if (name.size() != base.size() + 4 || name[base.size()] != '.') return 0;
  for (size_t i = 0; i < base.size(); ++i) {
    if (UpperAscii(name[i]) != UpperAscii(base[i])) return 0;
  }
  int day = 0;
  for (size_t i = base.size() + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    day = day * 10 + (name[i] - '0');
  }
  // The name carries no year, so 366 is accepted in any year; 000 and 367 to 999 count as no day.
  return day >= 1 && day <= 366 ? day : 0;
}

// On success either day or letter is set, never both, and last_two is set with either. On false,
// found may be partly filled: NODELIST.399 leaves last_two at 99.
bool MatchNumberedName(std::string_view name, std::string_view base, NumberedName* found) {
  *found = NumberedName();
  if (name.size() != base.size() + 4 || name[base.size()] != '.') return false;
  for (size_t i = 0; i < base.size(); ++i) {
    if (UpperAscii(name[i]) != UpperAscii(base[i])) return false;
  }
  char first = UpperAscii(name[base.size() + 1]);
  char second = name[base.size() + 2];
  char third = name[base.size() + 3];
  if (second < '0' || second > '9' || third < '0' || third > '9') return false;
  found->last_two = (second - '0') * 10 + (third - '0');
  if (first >= '0' && first <= '9') {
    // The three digits are read again as a whole: .022 gives day 22, while .000 fails.
    found->day = DayOfName(name, base);
    return found->day != 0;
  }
  if (first < 'A' || first > 'Z') return false;
  // NODEDIFF.Z22 gives letter Z and last_two 22; the hundreds of the day are not in the name, so
  // day stays unset.
  found->letter = first;
  return true;
}

// Finds the first day after the given one that ends in last_two, on a circle of 366 days. From day
// 300, 22 gives 322; from day 350, 5 passes the year's end and gives 5.
int DayEndingIn(int after, int last_two) {
  for (int step = 1; step <= 366; ++step) {
    int day = (after - 1 + step) % 366 + 1;
    if (day % 100 == last_two) return day;
  }
  // Reached when last_two is outside 0 to 99, as days 1 to 100 already cover each of those
  // endings.
  return 0;
}

// A false return may leave the base set, so the result counts only on true. tqwnet.d gives base
// tqwnet and letter D; the base keeps its case, which the name matching above ignores.
bool ParseDiffName(const std::string& text, DiffName* name) {
  *name = DiffName();
  size_t dot = text.find('.');
  std::string base = text.substr(0, dot);
  // Eight characters is the length of a DOS base name.
  if (base.empty() || base.size() > 8) return false;
  for (char c : base) {
    // Keeps paths, drive letters and wildcards out of what must be a plain name.
    if (IsSeparator(c) || c == ':' || c == '*' || c == '?') return false;
  }
  name->base = base;
  if (dot == std::string::npos) return true;
  // Exactly one character may follow the first dot, so "tqwnet." and "tqwnet.d33" both fail.
  if (text.size() != dot + 2) return false;
  char letter = UpperAscii(text[dot + 1]);
  if (letter < 'A' || letter > 'Z') return false;
  name->letter = letter;
  return true;
}

std::string DayExtension(int day) {
  std::string text = std::to_string(day);
  // Pads to three digits, 5 to "005". The size test matters because 3 - text.size() is unsigned
  // and would wrap for a longer text.
  return std::string(text.size() < 3 ? 3 - text.size() : 0, '0') + text;
}

// In C++ the remainder of a negative number is negative or zero, hence the added 366. From 360 to
// 3: -357 + 366 = 9; equal days give 0.
int DaysForward(int from, int to) { return ((to - from) % 366 + 366) % 366; }

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

const char* const kMonths[] = {"January", "February", "March",    "April",
                               "May",     "June",     "July",     "August",
                               "September", "October", "November", "December"};
// Sunday comes first because FormatDate computes 0 for it.
const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// month must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a date, and back (the proleptic Gregorian
// calendar, counted in eras of 400 years).
int64_t DaysFromDate(const CalendarDate& date) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  // Division truncates toward zero, so a negative year is shifted by 399 to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t month = date.month > 2 ? date.month - 3 : date.month + 9;
  // (153 * month + 2) / 5 is the number of days before a month counted from March: 0, 31, 61, 92
  // and so on.
  const int64_t day_of_year = (153 * month + 2) / 5 + date.day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 146097 is the days in 400 years, 719468 the days from 0000-03-01 to 1970-01-01. For
  // 2024-03-01: 5 * 146097 + 8766 - 719468 = 19783.
  return era * 146097 + day_of_era - 719468;
}

CalendarDate DateFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the era's final day,
  // 146096, which would otherwise give year 400 instead of 399.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Undoes the month formula of DaysFromDate: day 30 gives month 0 (March), day 31 gives month 1
  // (April).
  const int64_t month = (5 * day_of_year + 2) / 153;
  CalendarDate date;
  date.day = static_cast<int>(day_of_year - (153 * month + 2) / 5 + 1);
  date.month = static_cast<int>(month < 10 ? month + 3 : month - 9);
  date.year = static_cast<int>(year_of_era + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Year 0 stands for an unknown year and is taken as 366 days long. Day 360 gives 2 in 2023 (367 -
// 365) and 1 in 2024 (367 - 366).
int DayAWeekLater(int day, int year) {
  const int year_length = year == 0 || IsLeapYear(year) ? 366 : 365;
  const int later = day + 7;
  return later > year_length ? later - year_length : later;
}

// Looks for "July 3, 1987" anywhere in the line, in any case. A candidate that fails a check does
// not end the search, and the first valid date wins; date is left untouched on false.
bool ParseListDate(std::string_view line, CalendarDate* date) {
  for (size_t start = 0; start < line.size(); ++start) {
    if (start > 0 && UpperAscii(line[start - 1]) >= 'A' && UpperAscii(line[start - 1]) <= 'Z') {
      continue;  // a month's name starts a word
    }
    for (int month = 1; month <= 12; ++month) {
      const std::string_view name = kMonths[month - 1];
      if (start + name.size() > line.size()) continue;
      bool same = true;
      for (size_t i = 0; i < name.size() && same; ++i) {
        same = UpperAscii(line[start + i]) == UpperAscii(name[i]);
      }
      if (!same) continue;
      size_t at = start + name.size();
      if (at >= line.size() || line[at] != ' ') continue;
      while (at < line.size() && line[at] == ' ') ++at;
      int day = 0;
      size_t digits = 0;
      for (; at < line.size() && IsDigit(line[at]) && digits < 3; ++at, ++digits) {
        day = day * 10 + (line[at] - '0');
      }
      if (digits == 0 || digits > 2 || at >= line.size() || line[at] != ',') continue;
      ++at;
      while (at < line.size() && line[at] == ' ') ++at;
      int year = 0;
      digits = 0;
      // Reads up to five digits so that 19870 is seen as too long, not taken as 1987.
      for (; at < line.size() && IsDigit(line[at]) && digits < 5; ++at, ++digits) {
        year = year * 10 + (line[at] - '0');
      }
      if (digits != 4 || year < 1980 || year > 2999) continue;
      // Needs the year already read: February 29 passes for 2024 and is refused for 2023.
      if (day < 1 || day > DaysInMonth(year, month)) continue;
      date->year = year;
      date->month = month;
      date->day = day;
      return true;
    }
  }
  return false;
}

// days may be negative; going through the day count carries over months and years, so December 28,
// 2023 plus 7 is January 4, 2024.
CalendarDate AddDays(const CalendarDate& date, int days) {
  return DateFromDays(DaysFromDate(date) + days);
}

std::string FormatDate(const CalendarDate& date) {
  const int64_t days = DaysFromDate(date);
  // Day 0 gives index 4, Thursday. The second remainder keeps the index in 0 to 6 for dates before
  // 1970.
  const int weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  return std::string(kWeekdays[weekday]) + ", " + kMonths[date.month - 1] + " " +
         std::to_string(date.day) + ", " + std::to_string(date.year);
}

void SplitListPath(const std::string& path, std::string* directory, std::string* base) {
  size_t name_start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    // The last separator ends the directory, which keeps it. A colon counts in second place alone,
    // so C:NODELIST splits into C: and NODELIST.
    if (IsSeparator(path[i]) || (i == 1 && path[i] == ':')) name_start = i + 1;
  }
  *directory = path.substr(0, name_start);
  // Cutting at the first dot after the directory leaves dots in directory names alone:
  // net.d/NODELIST.024 gives NODELIST.
  std::string rest = path.substr(name_start);
  *base = rest.substr(0, rest.find('.'));
}

std::string DirectoryPrefix(const std::string& directory) {
  if (directory.empty()) return "";
  char last = directory.back();
  if (IsSeparator(last) || (directory.size() == 2 && last == ':')) return directory;
  // One backslash anywhere in the path makes the added separator a backslash too.
  bool dos_style = directory.find('\\') != std::string::npos;
  return directory + (dos_style ? "\\" : "/");
}

const char kUsage[] =
    "usage: kelpiediff [--diffs DIR]... [--diff-name NAME] [--remove-old] [--force]\n"
    "                  [--report [--json]] [--log FILE] DIR/NODELIST\n"
    "       kelpiediff [--log FILE] --verify FILE...\n"
    "\n"
    "Brings a FidoNet nodelist up to date: finds the newest DIR/NODELIST.nnn,\n"
    "applies the newer NODEDIFF.nnn files of the same directory and of each\n"
    "--diffs DIR in day order (each one only when its first line is the list's\n"
    "first line), checks the new list's CRC and writes it as NODELIST.nnn\n"
    "beside the old one, dated later than every other copy of the list there.\n"
    "A list or diff may be packed (ZIP, 7z, RAR, LHA, CAB or tar; ARC through\n"
    "the arc or nomarch program), whatever its name (NODEDIFF.Z22,\n"
    "NODELIST.A15); a full list newer than the current one replaces it.\n"
    "A file that cannot be used (empty, or an archive in an archive) is named\n"
    "in a warning and passed over.\n"
    "\n"
    "  --diffs DIR        take full lists and diffs from DIR too (more than once)\n"
    "  --diff-name NAME   the diffs' name: a base (NODEDIFF, FSXDIFF) or a base,\n"
    "                     a dot and a letter (tqwnet.d for tqwnet.d33)\n"
    "  --remove-old       remove the old list once the new one is in place\n"
    "  --force            take a new list of less than half the nodes\n"
    "  --report           list the nodes the update added, removed and changed,\n"
    "                     with the old and the new value of each changed field\n"
    "  --json             with --report: the report as one JSON object\n"
    "  --verify           check the CRC of each nodelist FILE\n"
    "  --log FILE         append one line telling the run's outcome to FILE\n"
    "                     (a host path; KELPIE_LOG=FILE does the same)\n"
    "  --help, -h         this text\n"
    "  --version          the version\n"
    "\n"
    "Exit codes: 0 done, 1 a CRC does not verify, 7 a NODEDIFF does not fit\n"
    "the list, 9 a command runs past the end of the list, 10 a damaged or\n"
    "truncated NODEDIFF, 11 a bad command line, 12 a packed file refused\n"
    "(a member with a directory part, a link, too large, not what its header\n"
    "states, a format not taken, or damaged) or nothing applied beside a\n"
    "file that could not be used, 14 nothing new when KELPIE_STRICT=1 (else\n"
    "0), 16 a new list (full, or made by diffs) of less than half the nodes,\n"
    "18 no program to unpack ARC, 32 another run holds the list's lock; a\n"
    "failed file operation exits with its DOS error number (2 file not found,\n"
    "5 access denied, 101 disk full, ...).\n";

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* command,
                      std::string* message) {
  *command = CommandLine();
  bool verify = false;
  bool diffs_given = false;
  bool diff_name_given = false;
  bool options_done = false;
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The empty test must come before arg[0] is looked at; an empty argument and a lone dash count
    // as operands.
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      names.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      // Returns at once, so arguments after --help are not looked at, while an error before it has
      // already been reported.
      command->mode = CommandLine::Mode::kHelp;
      return true;
    } else if (arg == "--version") {
      command->mode = CommandLine::Mode::kVersion;
      return true;
    } else if (arg == "--verify") {
      verify = true;
    } else if (arg == "--remove-old") {
      command->remove_old = true;
    } else if (arg == "--report") {
      command->report = true;
    } else if (arg == "--json") {
      command->json = true;
    } else if (arg == "--force") {
      command->force = true;
    } else if (arg == "--log" || arg.rfind("--log=", 0) == 0) {
      if (arg == "--log" && i + 1 == args.size()) {
        *message = "--log wants a file";
        return false;
      }
      // The next argument is taken as the value and skipped by the loop; the test above ensures
      // there is one. "--log=" is 6 characters long.
      command->log = arg == "--log" ? args[++i] : arg.substr(6);
      if (command->log.empty()) {
        *message = "--log wants a file";
        return false;
      }
    } else if (arg == "--diff-name" || arg.rfind("--diff-name=", 0) == 0) {
      std::string text;
      if (arg == "--diff-name") {
        if (i + 1 == args.size()) {
          *message = "--diff-name wants a name (NODEDIFF, FSXDIFF, tqwnet.d)";
          return false;
        }
        text = args[++i];
      } else {
        text = arg.substr(12);
      }
      if (text.empty()) {
        *message = "--diff-name wants a name (NODEDIFF, FSXDIFF, tqwnet.d)";
        return false;
      }
      if (!ParseDiffName(text, &command->diff_name)) {
        *message = "--diff-name wants a base name or a base, a dot and a letter, not " + text;
        return false;
      }
      diff_name_given = true;
    } else if (arg == "--diffs" || arg.rfind("--diffs=", 0) == 0) {
      std::string dir;
      if (arg == "--diffs") {
        if (i + 1 == args.size()) {
          *message = "--diffs wants a directory";
          return false;
        }
        dir = args[++i];
      } else {
        dir = arg.substr(8);
      }
      if (dir.empty()) {
        *message = "--diffs wants a directory";
        return false;
      }
      command->diffs.push_back(dir);
      diffs_given = true;
    } else {
      *message = "unknown option " + arg;
      return false;
    }
  }
  if (command->json && !command->report) {
    *message = "--json goes with --report";
    return false;
  }
  if (verify) {
    if (command->report) {
      *message = "--verify takes no --report";
      return false;
    }
    if (diffs_given || command->remove_old) {
      *message = "--verify takes no --diffs or --remove-old";
      return false;
    }
    if (diff_name_given || command->force) {
      *message = "--verify takes no --diff-name or --force";
      return false;
    }
    if (names.empty()) {
      *message = "--verify wants at least one nodelist";
      return false;
    }
    command->mode = CommandLine::Mode::kVerify;
    command->files = names;
    return true;
  }
  // Checked after the loop, when it is known that --verify was not given.
  if (names.size() != 1) {
    *message = names.empty() ? "no nodelist given (DIR/NODELIST)"
                             : "one nodelist at a time (DIR/NODELIST)";
    return false;
  }
  command->list = names[0];
  return true;
}

}  // namespace kelpie::nodediff
