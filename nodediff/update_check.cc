// What the diffs and full lists made, checked before anything is written.
#include <cstdint>
#include <string>

#include "lists/names.h"
#include "nodediff/command_line.h"
#include "nodediff/exit_codes.h"
#include "nodediff/update.h"

namespace kelpie::nodediff {

namespace {

// What a diff that does not fit the current list shows is missing: the
// diff a week after the list, and the day it was due, from the list's
// first line. A diff of that very day fits another list.
std::string WhatDoesNotFit(const std::string& first_line, int day, const DiffName& diff_name,
                           const Numbered& diff) {
  CalendarDate date;
  const bool dated = ParseListDate(first_line, &date);
  const int next_day = DayAWeekLater(day, dated ? date.year : ParseYear(first_line));
  if (diff.day == next_day) return "its first line is not the list's first line";
  std::string name = diff.leaf.substr(0, diff_name.base.size()) + ".";
  if (diff_name.letter != 0) {
    name += diff.leaf[diff_name.base.size() + 1];
    name += DayExtension(next_day % 100).substr(1);
  } else {
    name += DayExtension(next_day);
  }
  const std::string due =
      dated ? FormatDate(AddDays(date, 7)) : "a week after day " + DayExtension(day);
  return "the next diff is " + name + " (due " + due + "), which is missing";
}

}  // namespace

void CheckNewList(Session& session, UpdateState& state) {
  for (const Numbered* diff : state.unfit) {
    if (diff->ahead > state.position) {
      session.StopRun(kExitDiffMismatch, diff->name + " does not fit " + state.current_text + ": " +
                                             WhatDoesNotFit(state.current_first, state.new_day,
                                                            state.command.diff_name, *diff) +
                                             "; nothing written");
    }
  }
  // A diff that empties the list, or most of it, is taken for a mistake
  // as a truncated full list is.
  const Numbered* old_list = state.old_list;
  if (state.last_diff != nullptr && old_list != nullptr) {
    if (state.newest_full == nullptr) state.old_nodes = session.CountNodes(old_list->name);
    const uint64_t new_nodes = session.CountNodes(state.current);
    if (new_nodes * 2 < state.old_nodes && !state.command.force) {
      session.StopRun(kExitShortList,
                      "the list " + state.last_diff->name + " makes holds " +
                          std::to_string(new_nodes) + " nodes, less than half the " +
                          std::to_string(state.old_nodes) + " of " + old_list->name +
                          " (a damaged or mistaken diff?); --force takes it; nothing written");
    }
  }
  if (!state.changed && !state.unusable.empty()) {
    session.StopRun(
        kExitRefusedArchive,
        (old_list != nullptr ? old_list->name : state.command.list) +
            " is not brought up to date: " +
            (state.unusable.size() == 1 ? state.unusable.front()
                                        : std::to_string(state.unusable.size()) + " files") +
            " could not be used; nothing written");
  }
}

}  // namespace kelpie::nodediff
