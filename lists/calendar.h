// The calendar of the lists' days: a year's length, a date's day of the
// year and back.
#pragma once

#include <string>

namespace kelpie::history {

// "2020-03-27" for the day-th day of year.
std::string IsoDate(int year, int day);
// The day of the year of a date; 0 when it is no date.
int DayOfDate(int year, int month, int mday);
int DaysInYear(int year);

}  // namespace kelpie::history
