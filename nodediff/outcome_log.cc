/*
 * Turns a finished run's messages into one text and a done-or-error mark. Three cases are tried in
 * order: a verify run without stop words, a run that ended in order, and the rest as failures. In
 * the second case lines are picked by their wording, so a reworded message drops out of the text
 * unless its test here changes too.
 */
#include "nodediff/outcome_log.h"

#include "nodediff/exit_codes.h"

namespace kelpie::nodediff {

namespace {

bool StartsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

void Add(std::string* text, const std::string& piece) {
  if (!text->empty()) *text += "; ";
  *text += piece;
}

}  // namespace

std::string DiffOutcomeText(const CommandLine& command, int exit_code, const RunRecord& record,
                            LogMark* mark) {
  const std::string code = std::to_string(exit_code);
  std::string text;
  if (command.mode == CommandLine::Mode::kVerify && record.stop_words.empty()) {
    for (const std::string& line : record.said) Add(&text, line);
    *mark = exit_code == kExitOk ? LogMark::kDone : LogMark::kError;
    return exit_code == kExitOk ? text : "exit " + code + ": " + text;
  }
  if (exit_code == kExitOk || (exit_code == kExitNothingNew && record.stop_words.empty())) {
    *mark = LogMark::kDone;
    for (const std::string& line : record.said) {
      if (StartsWith(line, "applying ")) {
        // The 9 is the length of "applying ", so "applying X" becomes "applied X"; the 10 below is
        // that of "unpacking ".
        Add(&text, "applied " + line.substr(9));
      } else if (StartsWith(line, "unpacking ")) {
        Add(&text, "unpacked " + line.substr(10));
      } else if (StartsWith(line, "wrote ") || StartsWith(line, "removed ") ||
                 StartsWith(line, "passed over ") ||
                 line.find(" is up to date") != std::string::npos) {
        Add(&text, line);
      }
    }
    if (exit_code != kExitOk) Add(&text, "exit " + code);
    return text;
  }
  *mark = LogMark::kError;
  const std::string& words = !record.stop_words.empty() ? record.stop_words : record.last_complaint;
  // The space after the code keeps exit code 5 from matching words that begin "error 53 ".
  if (StartsWith(words, "error " + code + " ")) return words;
  return "exit " + code + ": " + (words.empty() ? "the run ended" : words);
}

}  // namespace kelpie::nodediff
