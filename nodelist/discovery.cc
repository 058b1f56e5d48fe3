// Finding the newest numbered copy of a configured nodelist.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nodelist/discovery.h"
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
  newest.extension = SplitPath(best->name, rules.long_names).extension;
  if (!newest.extension.empty()) newest.extension.erase(0, 1);  // the dot
  return newest;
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
  std::string stored = extension.substr(0, index_layout::kExtensionMax);
  uint8_t* field = entry + index_layout::kExtensionField;
  field[0] = static_cast<uint8_t>(stored.size());
  std::memcpy(field + 1, stored.data(), stored.size());
  entry[index_layout::kHighestZoneField] = 0;
  entry[index_layout::kHighestZoneField + 1] = 0;
}

}  // namespace kelpie
