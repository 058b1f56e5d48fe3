/*
 * Sums up a run for the run log: LogRunOutcome finds the log's path, RunOutcomeText picks wording
 * and mark from the way the run ended, its shortfalls and the inputs it held, and both are
 * appended.
 */
#include "driver/outcome_log.h"

#include "index/index.h"
#include "platform/run_log.h"

namespace kelpie {

std::string RunOutcomeText(const Run& run, int exit_code, bool stopped, LogMark* mark) {
  const std::string code = std::to_string(exit_code);
  // The blank after the code in the prefix test keeps code 5 from matching a report that starts
  // with "error 53 ". With code 3 and an empty end_report the text is "exit 3: the run ended".
  if (stopped) {
    *mark = LogMark::kError;
    // The error stop's report begins with its own number.
    if (run.end_report.rfind("error " + code + " ", 0) == 0) return run.end_report;
    return "exit " + code + ": " + (run.end_report.empty() ? "the run ended" : run.end_report);
  }
  std::string text;
  *mark = LogMark::kDone;
  if (run.shortfalls.index_missing) {
    *mark = LogMark::kShort;
    text = std::string("no index found: ") + kIndexName +
           " is neither here nor in the directory CONFIG.SL2 names";
  } else {
    std::string read;
    for (const std::string& name : run.inputs_held) read += (read.empty() ? "" : ", ") + name;
    // Tested before ForceRebuild, so a rebuild that found nothing is not logged as compiled.
    if (run.shortfalls.nothing_found) {
      *mark = LogMark::kShort;
      text = std::string(run.compile.NodeTotal == 0 ? "no nodes found" : "no nets found") +
             (read.empty() ? "" : " in " + read) + "; the old index is kept";
    } else if (run.command.ForceRebuild) {
      text = "compiled " + std::to_string(run.compile.NodeTotal) + " nodes, " +
             std::to_string(run.compile.NetCount) + " nets from " + read;
    } else {
      text = run.index.IndexDir + kIndexName + " is up to date";
    }
    // Joins whichever text was chosen above, so even a successful compile is then marked kShort.
    if (run.shortfalls.nodelist_unavailable) {
      *mark = LogMark::kShort;
      text += "; a configured nodelist has no copy that could be read";
    }
  }
  if (exit_code != 0) text += "; exit " + code;
  return text;
}

void LogRunOutcome(Run& run, int exit_code, bool stopped) {
  const std::string path = RunLogPath(run.os, "");
  // Without a path, no text is composed.
  if (path.empty()) return;
  LogMark mark = LogMark::kDone;
  const std::string text = RunOutcomeText(run, exit_code, stopped, &mark);
  AppendRunLog(run.os, path, mark, run.os.profile().log_tag, text, stopped ? run.stop_line : "");
}

}  // namespace kelpie
