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
  std::string pattern;  // the search pattern: directory, name, ".*"
  bool found = false;
  std::string name;         // the copy's bare file name
  std::string extension;    // its extension without the dot, uncut
  int64_t write_time = 0;   // its last write at the host's full precision
  int64_t change_time = 0;  // its last change of any kind, at the same precision
  // The copy that would be the newest without it (for the advice about a
  // copy dated ahead of the clock): its bare name ("" for none) and last write.
  std::string next_name;
  int64_t next_write_time = 0;
};

// The newest numbered copy of the nodelist at path (a table entry's path,
// without extension): of the files the pattern finds, the one with the
// latest time whose name's third character from the end is a digit.
NewestCopy FindNewestCopy(Platform& os, const std::string& path, const DiscoveryRules& rules);

// Records the extension of the newest numbered copy of entry k's nodelist
// and sets ForceRebuild when it differs from the one recorded or when
// JudgeNodelist (index/freshness.h) says the copy may have changed since
// the index's date (index.index_time), against the run's clock
// (index.run_start). A copy dated ahead of that clock by more than
// kClockTolerance is warned of, on every run while it stays ahead.
void FindNewestNodelist(RunContext& run, IndexState& index, int k);

// How far ahead of the clock a nodelist may be dated before a run warns of
// it: 60 seconds, in nanoseconds.
constexpr int64_t kClockTolerance = int64_t{60} * 1000000000;

// The warning for a newest copy dated ahead of the clock, with the advice
// for its case: alone, or chosen by its date over another copy.
std::string AheadOfClockWarning(const std::string& path, const NewestCopy& newest);

// A write time as a warning shows it: "2027-03-01 10:00:00 UTC".
std::string FormatUtc(int64_t write_time);

}  // namespace kelpie
