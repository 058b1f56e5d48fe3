// Finding the newest numbered copy (NODELIST.123, NODELIST.130, ...) of each
// configured nodelist, and with it whether the index is out of date.
#pragma once

#include "index/index.h"
#include "run/context.h"

namespace kelpie {

// How a program splits a nodelist path and cuts its search pattern: with
// 8.3 names or long ones.
struct DiscoveryRules {
  bool long_names = false;
  int path_max = 79;  // the longest search pattern; a longer one is cut
};

// The rules of the build this is compiled for.
DiscoveryRules BuildDiscoveryRules();

// What a search for a nodelist's numbered copies finds.
struct NewestCopy {
  std::string pattern;    // the search pattern: directory, name, ".*"
  bool found = false;
  std::string name;       // the copy's bare file name
  std::string extension;  // its extension without the dot, uncut
  int64_t write_time = 0; // its last write at the host's full precision
};

// The newest numbered copy of the nodelist at path (a table entry's path,
// without extension): of the files the pattern finds, the one with the
// latest time whose name's third character from the end is a digit.
NewestCopy FindNewestCopy(Platform& os, const std::string& path, const DiscoveryRules& rules);

// Records the extension of the newest numbered copy of entry k's nodelist
// and sets ForceRebuild when it differs from the one recorded or when the
// copy was written after the index (index.index_time). A copy dated ahead
// of the run's clock (index.run_start) by more than kClockTolerance is
// warned of; the latest write of the copies found goes to
// index.latest_list_time, for dating the new index.
void FindNewestNodelist(RunContext& run, IndexState& index, int k);

// How far ahead of the clock a nodelist may be dated before a run warns of
// it: 60 seconds, in nanoseconds.
constexpr int64_t kClockTolerance = int64_t{60} * 1000000000;

// A write time as a warning shows it: "2027-03-01 10:00:00 UTC".
std::string FormatUtc(int64_t write_time);

}  // namespace kelpie
