// The update's end: the new list in place under its name, or the old one
// up to date; --report last.
#include <string>

#include "lists/names.h"
#include "lists/report.h"
#include "nodediff/command_line.h"
#include "nodediff/exit_codes.h"
#include "nodediff/update.h"
#include "platform/names.h"

namespace kelpie::nodediff {

namespace {

// --report: the list before the first diff compared with the one after the
// last, as text or as one JSON object ("" without --report). It is printed
// last, after the update's own lines.
std::string Report(Session& session, const CommandLine& command, const std::string& old_name,
                   const std::string& new_name) {
  if (!command.report) return "";
  ListReport report;
  report.form = command.json ? ReportForm::kJson : ReportForm::kText;
  if (!old_name.empty()) {
    std::string failed;
    int error = CompareLists(session.os(), old_name, new_name, &report, &failed);
    if (error != kOk) session.Fail(error, "reading", failed);
  }
  std::string text = FinishReport(&report);
  text.pop_back();  // PrintLine adds the last line end
  return text;
}

}  // namespace

int PrintUpToDate(Session& session, UpdateState& state) {
  const CommandLine& command = state.command;
  session.DropUnpacked();
  std::string searched;
  if (!command.diffs.empty()) {
    for (const Place& place : state.places) {
      searched += (searched.empty() ? " (searched " : ", ") + place.shown;
    }
    searched += ")";
  }
  session.PrintLine(state.old_list->name + " is up to date" + searched);
  if (command.report) session.PrintLine(Report(session, command, "", ""));
  // Up to date, yet perhaps never recorded: the run that made it may have
  // been killed before its record.
  if (!command.history.empty()) Record(session, state, state.old_list->name, true, "up to date");
  session.ReleaseLock();
  return state.strict_exit ? kExitNothingNew : kExitOk;
}

void WriteNewList(Session& session, UpdateState& state) {
  const CommandLine& command = state.command;
  const Numbered* old_list = state.old_list;
  for (const Numbered* diff : state.unfit) {
    session.PrintLine("passed over " + diff->name + ": its first line fits no list on the way");
  }
  state.new_name = state.stem + "." + DayExtension(state.new_day);
  const std::string& new_name = state.new_name;
  session.DropUnpacked();
  // With --history, the list the run started from first, while it is still
  // there, when it is later than the history's latest (a run killed after
  // its new list took its name and before the record left it so); a
  // history that cannot take it is told of by the new list's record.
  if (!command.history.empty() && old_list != nullptr) {
    std::string said;
    if (state.recorder(session.os(), command.history, old_list->name, true, &said).ok() &&
        !said.empty()) {
      session.PrintLine(said);
    }
  }
  session.RenameTemporary(state.current, new_name);
  session.PrintLine("wrote " + new_name);
  // Made before --remove-old can take the old list away.
  const std::string report =
      Report(session, command, old_list != nullptr ? old_list->name : "", new_name);

  if (command.remove_old && old_list != nullptr &&
      !names::EqualsIgnoringCase(old_list->leaf, new_name.substr(state.directory.size()))) {
    int error = session.os().Delete(old_list->name);
    if (error != kOk) session.Fail(error, "deleting", old_list->name);
    session.PrintLine("removed " + old_list->name);
  }
  DateNewList(session, state.directory, state.base, new_name, state.new_time);
  if (command.report) session.PrintLine(report);
  session.ReleaseLock();
}

}  // namespace kelpie::nodediff
