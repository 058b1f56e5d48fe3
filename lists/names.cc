// File names and day numbers.
#include "lists/names.h"

#include "platform/names.h"

namespace kelpie::nodediff {

using names::IsSeparator;
using names::UpperAscii;

// The length is checked before anything is indexed, so a name that passes has a dot and exactly
// three characters after the base. 000 and numbers above 366 give 0 as well.
int DayOfName(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + 4 || name[base.size()] != '.') return 0;
  for (size_t i = 0; i < base.size(); ++i) {
    if (UpperAscii(name[i]) != UpperAscii(base[i])) return 0;
  }
  int day = 0;
  for (size_t i = base.size() + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    day = day * 10 + (name[i] - '0');
  }
  return day >= 1 && day <= 366 ? day : 0;
}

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
  // Set before the first character is judged, so last_two can be filled on a false return: an
  // extension of 999 leaves 99 there and day 0.
  found->last_two = (second - '0') * 10 + (third - '0');
  if (first >= '0' && first <= '9') {
    found->day = DayOfName(name, base);
    return found->day != 0;
  }
  if (first < 'A' || first > 'Z') return false;
  found->letter = first;
  return true;
}

// Steps day by day round a circle of 366, so the given day itself is tried last. After day 340,
// the ending 05 is found at step 31: (339 + 31) % 366 + 1 = 5. A last_two outside 0 to 99 gives 0.
int DayEndingIn(int after, int last_two) {
  for (int step = 1; step <= 366; ++step) {
    int day = (after - 1 + step) % 366 + 1;
    if (day % 100 == last_two) return day;
  }
  return 0;
}

bool ParseDiffName(const std::string& text, DiffName* name) {
  *name = DiffName();
  size_t dot = text.find('.');
  std::string base = text.substr(0, dot);
  if (base.empty() || base.size() > 8) return false;
  for (char c : base) {
    if (IsSeparator(c) || c == ':' || c == '*' || c == '?') return false;
  }
  name->base = base;
  if (dot == std::string::npos) return true;
  // The first dot ended the base and exactly one character may follow it, so NODEDIFF.233 is
  // refused; name->base is already set by then.
  if (text.size() != dot + 2) return false;
  char letter = UpperAscii(text[dot + 1]);
  if (letter < 'A' || letter > 'Z') return false;
  name->letter = letter;
  return true;
}

std::string DayExtension(int day) {
  std::string text = std::to_string(day);
  return std::string(text.size() < 3 ? 3 - text.size() : 0, '0') + text;
}

// A remainder keeps the sign of its dividend, hence the added 366: 3 - 362 = -359, and 366 more is
// 7. The circle has 366 days whatever the year, so from 365 to 1 counts 2.
int DaysForward(int from, int to) { return ((to - from) % 366 + 366) % 366; }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

namespace {

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
const char* const kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// Days since 1970-01-01 of a date, and back (the proleptic Gregorian
// calendar, counted in eras of 400 years).
int64_t DaysFromDate(const CalendarDate& date) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before, as months 10 and 11.
  const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  // Rounds down below zero too, so that year_of_era stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t year_of_era = y - era * 400;
  const int64_t month = date.month > 2 ? date.month - 3 : date.month + 9;
  // (153 * month + 2) / 5 is the number of days before a month counted from March: 0 for March, 31
  // for April, 61 for May.
  const int64_t day_of_year = (153 * month + 2) / 5 + date.day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146097 days, and the last term makes 1970-01-01 day 0: 4 * 146097 + 135080 - 719468
  // = 0.
  return era * 146097 + day_of_era - 719468;
}

CalendarDate DateFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  // Takes out the leap days passed before dividing by 365; otherwise a leap year's last day would
  // fall into the next year. Day 1460 gives (1460 - 1) / 365 = 3, not 4.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month = (5 * day_of_year + 2) / 153;
  CalendarDate date;
  date.day = static_cast<int>(day_of_year - (153 * month + 2) / 5 + 1);
  date.month = static_cast<int>(month < 10 ? month + 3 : month - 9);
  date.year = static_cast<int>(year_of_era + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int DayAWeekLater(int day, int year) {
  const int year_length = year == 0 || IsLeapYear(year) ? 366 : 365;
  const int later = day + 7;
  return later > year_length ? later - year_length : later;
}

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
      // Reads up to a third digit, so that a longer number is seen and refused instead of cut to
      // two; the year below does the same with a fifth.
      for (; at < line.size() && IsDigit(line[at]) && digits < 3; ++at, ++digits) {
        day = day * 10 + (line[at] - '0');
      }
      if (digits == 0 || digits > 2 || at >= line.size() || line[at] != ',') continue;
      ++at;
      while (at < line.size() && line[at] == ' ') ++at;
      int year = 0;
      digits = 0;
      for (; at < line.size() && IsDigit(line[at]) && digits < 5; ++at, ++digits) {
        year = year * 10 + (line[at] - '0');
      }
      if (digits != 4 || year < 1980 || year > 2999) continue;
      // A refused date does not end the search: February 29, 2025 is passed over and the rest of
      // the line is still tried.
      if (day < 1 || day > DaysInMonth(year, month)) continue;
      date->year = year;
      date->month = month;
      date->day = day;
      return true;
    }
  }
  return false;
}

CalendarDate AddDays(const CalendarDate& date, int days) {
  return DateFromDays(DaysFromDate(date) + days);
}

std::string FormatDate(const CalendarDate& date) {
  const int64_t days = DaysFromDate(date);
  // Before 1970 the first remainder can be negative, and the second + 7 brings it back to 0 to 6.
  // January 3, 2025 is day 20091: 20095 % 7 = 5, Friday.
  const int weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  return std::string(kWeekdays[weekday]) + ", " + kMonths[date.month - 1] + " " +
         std::to_string(date.day) + ", " + std::to_string(date.year);
}

void SplitListPath(const std::string& path, std::string* directory, std::string* base) {
  size_t name_start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    // A colon counts only as the second character, after a drive: C:NODELIST.001 gives C: and
    // NODELIST.
    if (IsSeparator(path[i]) || (i == 1 && path[i] == ':')) name_start = i + 1;
  }
  *directory = path.substr(0, name_start);
  std::string rest = path.substr(name_start);
  *base = rest.substr(0, rest.find('.'));
}

std::string DirectoryPrefix(const std::string& directory) {
  if (directory.empty()) return "";
  char last = directory.back();
  // A bare drive gets no separator, which would turn the drive's current directory into its root.
  if (IsSeparator(last) || (directory.size() == 2 && last == ':')) return directory;
  bool dos_style = directory.find('\\') != std::string::npos;
  return directory + (dos_style ? "\\" : "/");
}

int ParseYear(const std::string& line) {
  for (size_t i = 0; i + 4 <= line.size(); ++i) {
    bool digits = true;
    for (size_t k = 0; k < 4; ++k) digits = digits && line[i + k] >= '0' && line[i + k] <= '9';
    // A digit on either side refuses the group, so neither 1202 nor 2024 is taken out of 12024.
    bool alone = (i == 0 || line[i - 1] < '0' || line[i - 1] > '9') &&
                 (i + 4 == line.size() || line[i + 4] < '0' || line[i + 4] > '9');
    if (digits && alone) {
      int year = std::stoi(line.substr(i, 4));
      if (year >= 1980 && year <= 2999) return year;
    }
  }
  return 0;
}

}  // namespace kelpie::nodediff
