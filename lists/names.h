// The names NODELIST.nnn and NODEDIFF.nnn, day numbers and their order with
// the wrap at the year's end, and the paths a list and its diffs are given
// by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelpie::nodediff {

// The day number of a name BASE.nnn (base matched without regard to case,
// nnn three digits 001 to 366); 0 for any other name.
int DayOfName(std::string_view name, std::string_view base);

// A numbered name BASE.nnn or BASE.Xnn (X a letter in place of the day's
// first digit, as othernets and packed files are named), base matched
// without regard to case. day is the day of BASE.nnn (1 to 366), 0 for the
// letter form; letter is the upper-case letter (0 for BASE.nnn) and
// last_two the name's last two digits.
struct NumberedName {
  int day = 0;
  char letter = 0;
  int last_two = 0;
};
bool MatchNumberedName(std::string_view name, std::string_view base, NumberedName* found);

// The year a list's first line names: four digits from 1980 to 2999 that
// stand alone; 0 when it names none.
int ParseYear(const std::string& line);

// The first day after the given one (wrapping at the year's end) whose last
// two digits are last_two: the day of a diff named BASE.X33 that applies to
// the list of day 226 is 233.
int DayEndingIn(int after, int last_two);

// How a diff is named: a base ("NODEDIFF", "FSXDIFF": BASE.nnn, or packed
// BASE.Xnn), or a base, a dot and a letter ("tqwnet.d": BASE.Dnn only).
struct DiffName {
  std::string base = "NODEDIFF";
  char letter = 0;
};
// False for a name that is neither form.
bool ParseDiffName(const std::string& text, DiffName* name);

// "003".
std::string DayExtension(int day);

// Days forward from one day number to another (1 to 365, or 0 when equal),
// counting the year's end as a wrap: from 362 to 3 is 7.
int DaysForward(int from, int to);

// A NODEDIFF more than this many days ahead of the list counts as an old one.
constexpr int kLookaheadDays = 183;

// The day number a week after the given one, wrapping at the end of the
// year: 365 days, 366 in a leap year and when the year is 0 (not known), as
// DaysForward counts. A week after day 362 of 2024 is day 3, of 2025 day 4.
int DayAWeekLater(int day, int year);

// Whether a year of the Gregorian calendar has 366 days.
bool IsLeapYear(int year);
// The days of a month (1 to 12) of a year.
int DaysInMonth(int year, int month);

// A day of the calendar.
struct CalendarDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

// The date a nodelist's or nodediff's first line gives as the FidoNet lists
// do ("... for Friday, December 27, 2024 -- Day number 362 ..."): a month's
// English name in any case, the day of the month, a comma and a year from
// 1980 to 2999. False when the line holds no such date.
bool ParseListDate(std::string_view line, CalendarDate* date);

// The date some days later (or earlier, for a negative count).
CalendarDate AddDays(const CalendarDate& date, int days);

// "Friday, January 3, 2025": the weekday worked out from the date.
std::string FormatDate(const CalendarDate& date);

// "NL\NODELIST.X" -> directory "NL\" (separators and a drive kept) and base
// "NODELIST" (the final component up to its first dot).
void SplitListPath(const std::string& path, std::string* directory, std::string* base);

// A directory given on the command line as the prefix of a name in it:
// "NL" -> "NL/", "NL\" and "C:" stay.
std::string DirectoryPrefix(const std::string& directory);

}  // namespace kelpie::nodediff
