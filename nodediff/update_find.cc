// The first step: the list named, its lock, and every copy of it.
#include <algorithm>
#include <string>
#include <vector>

#include "files/packed.h"
#include "lists/names.h"
#include "nodediff/command_line.h"
#include "nodediff/exit_codes.h"
#include "nodediff/update.h"
#include "platform/names.h"
#include "platform/settings.h"

namespace kelpie::nodediff {

namespace {

// The list a run works from: the numbered copy with the newest time stamp,
// as kelpie picks the one it compiles (the first in search order on a tie).
const Numbered* Newest(const std::vector<Numbered>& lists) {
  const Numbered* newest = nullptr;
  for (const Numbered& list : lists) {
    if (newest == nullptr || list.packed_time > newest->packed_time) newest = &list;
  }
  return newest;
}

// The list a run starts from is a plain BASE.nnn (the newest, as kelpie
// picks it); a packed list, or one named BASE.Xnn, is a full list that
// may replace it.
void SortLists(Session& session, const std::vector<Numbered>& found, char diff_letter,
               std::vector<Numbered>* plain, std::vector<Numbered>* full) {
  plain->clear();
  full->clear();
  for (Numbered list : found) {
    if (list.letter != 0 && list.letter == diff_letter) continue;  // tqwnet.d33 is the diff
    list.packing = session.Probe(list.name);
    if (list.letter == 0 && list.packing == Packing::kPlain) {
      plain->push_back(list);
    } else {
      full->push_back(list);
    }
  }
}

std::vector<Place> SearchPlaces(Platform& os, const std::string& directory, const std::string& base,
                                const std::vector<std::string>& diffs) {
  std::vector<Place> places;
  std::vector<std::string> seen;
  auto add = [&](const std::string& prefix, const std::string& shown) {
    NameLocation where;
    os.LocateName(prefix + base, &where);
    std::string key = "?" + prefix;  // a drive without its setting
    if (!where.host_path.empty()) key = where.host_path.substr(0, where.host_path.rfind('/') + 1);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
    seen.push_back(key);
    places.push_back({prefix, shown});
  };
  std::string shown = directory;
  const bool drive_root = shown.size() == 3 && shown[1] == ':';
  if (shown.empty()) {
    // One character rather than a literal: GCC 12 takes the literal's copy,
    // inlined here, for an overlapping one (-Wrestrict).
    shown.assign(1, '.');
  } else if (shown.size() > 1 && !drive_root && names::IsSeparator(shown.back())) {
    shown.pop_back();
  }
  add(directory, shown);
  for (const std::string& dir : diffs) add(DirectoryPrefix(dir), dir);
  return places;
}

// The old list's spelling of the base name, which the lock file, the
// temporaries and the new list keep.
std::string OldSpelling(Session& session, const std::string& directory, const std::string& base) {
  std::vector<Numbered> found = session.FindNumbered(directory, base);
  std::vector<Numbered> named;
  for (const Numbered& list : found) {
    if (list.letter == 0) named.push_back(list);
  }
  if (const Numbered* newest = Newest(named)) return newest->leaf.substr(0, base.size());
  if (found.empty()) session.Fail(kErrFileNotFound, "finding", directory + base + ".nnn");
  return found.front().leaf.substr(0, base.size());
}

}  // namespace

void FindListsAndLock(Session& session, UpdateState& state) {
  const CommandLine& command = state.command;
  SplitListPath(command.list, &state.directory, &state.base);
  const std::string& directory = state.directory;
  const std::string& base = state.base;
  if (base.empty()) {
    session.StopRun(kExitUsage, "no nodelist name in " + command.list + " (DIR/NODELIST)");
  }
  state.same_base = names::EqualsIgnoringCase(command.diff_name.base, base);
  state.list_skip = state.same_base ? command.diff_name.letter : 0;
  state.strict_exit = StrictExitCodesAsked(session.os());

  const std::string spelling = OldSpelling(session, directory, base);
  session.TakeLock(directory + spelling + ".$$L", command.list);
  state.places = SearchPlaces(session.os(), directory, base, command.diffs);
  SortLists(session, session.FindNumbered(directory, base), state.list_skip, &state.lists,
            &state.full_lists);
  // Elsewhere every copy is a full list that may replace the current one.
  for (size_t i = 1; i < state.places.size(); ++i) {
    for (Numbered list : session.FindNumbered(state.places[i].prefix, base)) {
      if (list.letter != 0 && list.letter == state.list_skip) continue;
      list.packing = session.Probe(list.name);
      state.full_lists.push_back(list);
    }
  }
  state.old_list = Newest(state.lists);
  if (state.old_list == nullptr && state.full_lists.empty()) {
    session.Fail(kErrFileNotFound, "finding", directory + base + ".nnn");
  }

  state.stem = directory + spelling;
  state.temporary[0] = state.stem + ".$$1";
  state.temporary[1] = state.stem + ".$$2";
  state.unpacked_diff = state.stem + ".$$3";
  if (const Numbered* old_list = state.old_list) {
    state.current = old_list->name;
    state.current_text = old_list->name;
    state.current_first = session.FirstLine(old_list->name);
    state.start_day = ParseDayNumber(state.current_first);
    if (state.start_day == 0) state.start_day = old_list->day;
  }
  state.new_day = state.start_day;
}

}  // namespace kelpie::nodediff
