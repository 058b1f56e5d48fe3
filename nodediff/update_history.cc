// --history: the lists the run starts from and makes, offered to the history.
#include <string>

#include "nodediff/exit_codes.h"
#include "nodediff/update.h"

namespace kelpie::nodediff {

// The list is already in place when this is called, so a failure ends the run without undoing it,
// and state_of_list tells the user how the list stands.
void Record(Session& session, UpdateState& state, const std::string& list, bool only_newer,
            const std::string& state_of_list) {
  std::string said;
  const Status recorded =
      state.recorder(session.os(), state.command.history, list, only_newer, &said);
  if (!recorded.ok()) {
    session.StopRun(kExitHistoryFailed, recorded.message + "; " + list + " is " + state_of_list +
                                            ", not recorded in the history");
  }
  if (!said.empty()) session.PrintLine(said);
}

// Needs the new_name that WriteNewList sets, so it must run after it.
int RecordHistory(Session& session, UpdateState& state) {
  if (state.command.history.empty()) return kExitOk;
  Record(session, state, state.new_name, false, "written");
  return kExitOk;
}

}  // namespace kelpie::nodediff
