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

// "003".
std::string DayExtension(int day);

// Days forward from one day number to another (1 to 365, or 0 when equal),
// counting the year's end as a wrap: from 362 to 3 is 7.
int DaysForward(int from, int to);

// A NODEDIFF more than this many days ahead of the list counts as an old one.
constexpr int kLookaheadDays = 183;

// "NL\NODELIST.X" -> directory "NL\" (separators and a drive kept) and base
// "NODELIST" (the final component up to its first dot).
void SplitListPath(const std::string& path, std::string* directory, std::string* base);

// A directory given on the command line as the prefix of a name in it:
// "NL" -> "NL/", "NL\" and "C:" stay.
std::string DirectoryPrefix(const std::string& directory);

}  // namespace kelpie::nodediff
