// The calendar of the lists' days.
#include "history/calendar.h"

#include <cstdio>

namespace kelpie::history {

// Turns a date into its day of the year and back, counting 1 January as day 1; both directions
// take leap years from DaysInYear.
int DaysInYear(int year) {
  return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
}

// A date that does not exist gives 0; 2020-03-27 gives 31 + 29 + 27 = 87.
int DayOfDate(int year, int month, int mday) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || mday < 1) return 0;
  int length = kDays[month - 1] + (month == 2 && DaysInYear(year) == 366 ? 1 : 0);
  if (mday > length) return 0;
  int day = mday;
  for (int m = 1; m < month; ++m) day += kDays[m - 1] + (m == 2 && DaysInYear(year) == 366 ? 1 : 0);
  return day;
}

std::string IsoDate(int year, int day) {
  int month = 1;
  while (month < 12 && DayOfDate(year, month + 1, 1) != 0 && DayOfDate(year, month + 1, 1) <= day) {
    ++month;
  }
  // For day 87 of 2020, March starts at day 61, so this is 87 - 61 + 1 = 27.
  int mday = day - DayOfDate(year, month, 1) + 1;
  char text[48];
  snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, mday);
  return text;
}

}  // namespace kelpie::history
