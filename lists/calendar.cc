// The calendar of the lists' days, on kelpiediff's calendar.
#include "lists/calendar.h"

#include <cstdio>

#include "lists/names.h"

namespace kelpie::history {

int DaysInYear(int year) { return nodediff::IsLeapYear(year) ? 366 : 365; }

int DayOfDate(int year, int month, int mday) {
  // The month is tested first, as DaysInMonth indexes a table by it. March 1, 2024 gives 1 + 31 +
  // 29 = 61.
  if (month < 1 || month > 12 || mday < 1 || mday > nodediff::DaysInMonth(year, month)) return 0;
  int day = mday;
  for (int m = 1; m < month; ++m) day += nodediff::DaysInMonth(year, m);
  return day;
}

std::string IsoDate(int year, int day) {
  // A day past the year's end runs on: day 366 of 2025 gives 2026-01-01.
  const nodediff::CalendarDate date = nodediff::AddDays({year, 1, 1}, day - 1);
  char text[48];
  snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

}  // namespace kelpie::history
