// The update's steps in their order, and what more than one of them does.
#include "nodediff/update.h"

#include <cstdint>
#include <string>

#include "lists/names.h"
#include "nodediff/command_line.h"

namespace kelpie::nodediff {

// Runs the steps of an update in a fixed order over one UpdateState. Steps that make a list record
// it through MakeCurrent, whose changed flag decides whether Update writes a new list or reports
// the old one up to date. A step that cannot go on throws out of Update.
bool Usable(Session& session, UpdateState& state, const Numbered& file,
            const std::string& member_base) {
  std::string problem = session.Unusable(file, member_base);
  if (problem.empty()) return true;
  session.Warn(file.name + ": " + problem);
  state.unusable.push_back(file.name);
  return false;
}

void MakeCurrent(UpdateState& state, const std::string& output, const std::string& first_line,
                 int64_t source_time) {
  state.current = output;
  state.current_text = "the new list of day " + DayExtension(state.new_day);
  state.current_first = first_line;
  state.current_is_temporary = true;
  state.new_time = source_time;
  state.changed = true;
  // Moves the next list to the other temporary, so that it is not written over the current one it
  // is made from.
  ++state.step;
}

int Update(Session& session, const CommandLine& command, const HistoryRecorder& recorder) {
  UpdateState state(command, recorder);
  FindListsAndLock(session, state);
  TakeFullList(session, state);
  FindDiffs(session, state);
  ApplyDiffs(session, state);
  CheckNewList(session, state);
  if (!state.changed) return PrintUpToDate(session, state);
  WriteNewList(session, state);
  return RecordHistory(session, state);
}

}  // namespace kelpie::nodediff
