// Finding the newest numbered copy of a configured nodelist.
#include "nodelist/discovery.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "format/index_layout.h"
#include "index/freshness.h"
#include "index/writer.h"
#include "platform/names.h"
#include "run/end.h"

namespace kelpie {

namespace {

struct PathParts {
  std::string directory;  // up to and including the last \ (or /) or :
  std::string name;
  std::string extension;  // from the dot on, the dot included
};

// 8.3 names: the name runs to the first dot and keeps 8 characters, the
// extension keeps 4 with its dot. Long names: the extension starts at the
// last dot, and nothing is cut.
PathParts SplitPath(const std::string& path, bool long_names) {
  PathParts parts;
  size_t name_start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (names::IsSeparator(path[i]) || path[i] == ':') name_start = i + 1;
  }
  parts.directory = path.substr(0, name_start);
  std::string rest = path.substr(name_start);
  size_t dot = long_names ? rest.rfind('.') : rest.find('.');
  parts.name = rest.substr(0, dot);
  if (dot != std::string::npos) parts.extension = rest.substr(dot);
  if (!long_names) {
    if (parts.name.size() > 8) parts.name.resize(8);
    if (parts.extension.size() > 4) parts.extension.resize(4);
  }
  return parts;
}

bool Qualifies(const FoundFile& file, int32_t best_time) {
  const std::string& name = file.name;
  if (static_cast<int32_t>(file.packed_time) <= best_time) return false;
  if (name.size() < 3) return false;
  char third_from_end = name[name.size() - 3];
  return third_from_end >= '0' && third_from_end <= '9';
}

}  // namespace

std::string FormatUtc(int64_t write_time) {
  // Days and seconds of the day, counted from 1970-01-01, the days then
  // turned into a civil date (the proleptic Gregorian calendar).
  int64_t seconds = write_time / 1000000000;
  if (write_time % 1000000000 < 0) --seconds;
  int64_t days = seconds / 86400;
  int64_t of_day = seconds % 86400;
  if (of_day < 0) {
    of_day += 86400;
    --days;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Room for six numbers of any size, so nothing is ever cut.
  char text[160];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(of_day / 3600),
                static_cast<long long>(of_day / 60 % 60), static_cast<long long>(of_day % 60));
  return text;
}

DiscoveryRules BuildDiscoveryRules() {
  DiscoveryRules rules;
  rules.long_names = Build::kLongNames;
  rules.path_max = Build::kRivuvPathMax;
  return rules;
}

NewestCopy FindNewestCopy(Platform& os, const std::string& path, const DiscoveryRules& rules) {
  NewestCopy newest;
  PathParts parts = SplitPath(path, rules.long_names);
  newest.pattern = parts.directory + parts.name + ".*";
  if (newest.pattern.size() > static_cast<size_t>(rules.path_max)) {
    newest.pattern.resize(static_cast<size_t>(rules.path_max));
  }

  std::vector<FoundFile> found;
  os.FindFiles(newest.pattern, kAttrArchive, &found);
  int32_t best_time = 0;
  const FoundFile* best = nullptr;
  for (const FoundFile& file : found) {
    if (Qualifies(file, best_time)) {
      best_time = static_cast<int32_t>(file.packed_time);
      best = &file;
    }
  }
  if (best == nullptr) return newest;
  newest.found = true;
  newest.name = best->name;
  newest.write_time = best->write_time;
  newest.change_time = best->change_time;
  int32_t next_time = 0;
  for (const FoundFile& file : found) {
    if (&file != best && Qualifies(file, next_time)) {
      next_time = static_cast<int32_t>(file.packed_time);
      newest.next_name = file.name;
      newest.next_write_time = file.write_time;
    }
  }
  newest.extension = SplitPath(best->name, rules.long_names).extension;
  if (!newest.extension.empty()) newest.extension.erase(0, 1);  // the dot
  return newest;
}

std::string AheadOfClockWarning(const std::string& path, const NewestCopy& newest) {
  const std::string file = names::PrintableName(path + "." + newest.extension);
  std::string text = "nodelist " + file + " is dated " + FormatUtc(newest.write_time) +
                     ", ahead of this machine's clock: ";
  if (newest.next_name.empty()) {
    return text +
           "its date tells nothing, so it counts as changed when the system's own "
           "change time of the file is later than the index's; date it right "
           "(touch it) to end this warning";
  }
  const std::string next = names::PrintableName(newest.next_name);
  return text + "it is taken as the newest copy, since copies are chosen by their dates, over " +
         next + " (dated " + FormatUtc(newest.next_write_time) + "); if " + next +
         " is the list to use, delete " + file + " or date it back before " + next +
         "'s date, else date it right (touch it)";
}

void FindNewestNodelist(RunContext& run, IndexState& index, int k) {
  uint8_t* entry = TableEntry(index, k);
  const NewestCopy newest = FindNewestCopy(run.os, EntryPath(entry), BuildDiscoveryRules());
  if (!newest.found) {
    run.shortfalls.nodelist_unavailable = true;
    WriteWarning(run, "nodelist " + names::PrintableName(EntryPath(entry)) +
                          " has no numbered copy: nothing matches " +
                          names::PrintableName(newest.pattern) + " -> " +
                          HostPlace(run, newest.pattern));
    return;
  }

  const std::string& extension = newest.extension;
  // kelpieos2 compares the whole extension, so one of four or more
  // characters never matches the three stored.
  if (extension != EntryExtension(entry)) run.command.ForceRebuild = true;
  // A copy rewritten in place under the same number, or put back with an
  // older date, changed all the same: the index's offsets into it no longer
  // hold.
  if (JudgeNodelist(newest.write_time, newest.change_time, index.index_time, index.run_start) !=
      ListChange::kUnchanged) {
    run.command.ForceRebuild = true;
  }
  // Either stamp may fall just before the run: a list dated by its writer at
  // the moment it finished (kelpiediff's new list takes the start of the next
  // two-second slot) carries a change time from before that date.
  // (Stamps past the moment just after the run's start cannot be near it,
  // and would hide one that is.)
  const int64_t soon = index.run_start + kWriteStampLag;
  if (newest.change_time <= soon && newest.change_time > index.latest_change) {
    index.latest_change = newest.change_time;
  }
  if (newest.write_time <= soon && newest.write_time > index.latest_write) {
    index.latest_write = newest.write_time;
  }
  if (newest.write_time > index.run_start + kClockTolerance) {
    WriteWarning(run, AheadOfClockWarning(EntryPath(entry), newest));
  }
  // The host's own stamp ahead of its clock: the clock was set back since.
  if (newest.change_time > index.run_start + kClockTolerance) {
    WriteWarning(run, "nodelist " + names::PrintableName(EntryPath(entry) + "." + extension) +
                          " was last changed at " + FormatUtc(newest.change_time) +
                          " by this machine's own record, ahead of its clock (set back since?): "
                          "it counts as changed on every run until then; touch it to give it "
                          "the clock's time");
  }
  SetEntryExtension(entry, extension);
  SetEntryHighestZone(entry, 0);
}

}  // namespace kelpie
