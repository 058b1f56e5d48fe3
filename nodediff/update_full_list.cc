// A newer full list taken in place of the current one.
#include <cstdint>
#include <string>

#include "files/crc.h"
#include "lists/names.h"
#include "nodediff/exit_codes.h"
#include "nodediff/update.h"

namespace kelpie::nodediff {

namespace {

// Whether the list whose first line is first is newer than the one whose
// first line is than: by year and day when both name a year, else by the
// day within the half year ahead.
bool NewerList(const std::string& first, const std::string& than) {
  int day = ParseDayNumber(first);
  int than_day = ParseDayNumber(than);
  if (day == 0 || than_day == 0) return false;
  int year = ParseYear(first);
  int than_year = ParseYear(than);
  if (year != 0 && than_year != 0) {
    return year * 1000 + day > than_year * 1000 + than_day;
  }
  int ahead = DaysForward(than_day, day);
  return ahead >= 1 && ahead <= kLookaheadDays;
}

// The newest usable full list that is newer than the current one, if any.
const Numbered* NewestFullList(Session& session, UpdateState& state) {
  const Numbered* newest_full = nullptr;
  std::string newest_full_first;
  for (const Numbered& list : state.full_lists) {
    if (!Usable(session, state, list, state.base)) continue;
    std::string first = session.FirstLineOf(list, state.base);
    const std::string& against = newest_full != nullptr ? newest_full_first : state.current_first;
    if ((newest_full == nullptr && state.old_list == nullptr) || NewerList(first, against)) {
      newest_full = &list;
      newest_full_first = first;
    }
  }
  return newest_full;
}

}  // namespace

void TakeFullList(Session& session, UpdateState& state) {
  state.newest_full = NewestFullList(session, state);
  const Numbered* full = state.newest_full;
  if (full == nullptr) return;
  const std::string& output = state.temporary[state.step % 2];
  session.PrintLine("unpacking " + full->name);
  ListCrc crc;
  NodeCounter nodes;
  session.Unpack(*full, state.base, output, &crc, &nodes);
  uint16_t stated = 0;
  if (!ParseStatedCrc(crc.first_line(), &stated) || stated != crc.crc()) {
    session.StopRun(kExitCrcMismatch, "the list " + full->name +
                                          " holds does not verify: " + "computed CRC " +
                                          FormatCrc(crc.crc()) + "; nothing written");
  }
  if (const Numbered* old_list = state.old_list) {
    state.old_nodes = session.CountNodes(old_list->name);
    if (nodes.nodes() * 2 < state.old_nodes && !state.command.force) {
      session.StopRun(kExitShortList,
                      "the list " + full->name + " holds " + std::to_string(nodes.nodes()) +
                          " nodes, less than half the " + std::to_string(state.old_nodes) + " of " +
                          old_list->name +
                          " (a truncated download?); --force takes it; "
                          "nothing written");
    }
  }
  int day = ParseDayNumber(crc.first_line());
  if (day == 0) day = full->day;
  if (state.old_list == nullptr) state.start_day = day;
  state.position = DaysForward(state.start_day, day);
  state.new_day = day;
  session.PrintLine("new list: day " + DayExtension(state.new_day) + ", " +
                    std::to_string(nodes.nodes()) + " nodes, CRC " + FormatCrc(crc.crc()) +
                    " verifies");
  MakeCurrent(state, output, crc.first_line(), full->write_time);
}

}  // namespace kelpie::nodediff
