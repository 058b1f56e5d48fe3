// The run log a sysop reads back: one line per run of kelpie, kelpieos2,
// kelpiediff and kelpieconf, appended to the file that KELPIE_LOG (or the
// program's --log) names, in the style of the FidoNet tools' own logs:
//
//   + 25 Dec 16:30:01 KLPI compiled 374 nodes, 26 nets from NODELIST.362
//
// the mark, the local day, month and time, the program's four-letter tag
// and what the run came to. Each line is built whole and appended in one
// write (Platform::AppendLine), so the lines of programs that end at the
// same moment never mix.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kelpie {

// The line's first character: how the run ended.
enum class LogMark : char {
  kDone = '+',   // it did what it was asked: compiled, up to date, a list written, a change made
  kShort = '?',  // no error, but short of it: no index found, no nodes, a nodelist not read
  kError = '!',  // an error or a refusal: the exit code is the error's
};

// The most bytes of a line's text, after escaping; a longer text is cut
// and ends in "...".
constexpr size_t kLogTextMax = 2000;

// The line, without its line end: "M DD Mon HH:MM:SS TAG text", the day
// with two digits, the month in English whatever the locale, and the text
// with control bytes escaped as every message escapes them
// (names::PrintableName). Cannot fail.
std::string FormatLogLine(LogMark mark, std::string_view tag, const std::string& text,
                          const std::tm& local);

// The log a run appends to: path_option when it is not empty (a --log
// FILE), else the setting KELPIE_LOG; "" when neither names one.
std::string RunLogPath(Platform& os, const std::string& path_option);

// Appends the run's line, stamped with the local time now, to the log at
// path (a host path, see Platform::AppendLine); does nothing when path is
// "". A log that cannot be written is one line on standard error,
// "<program>: warning: cannot write the log <path>: error <e> (<words>)",
// and nothing else: the run's exit code and output stay as they are.
// An error stop's report stays the last line on standard error: given as
// stop_line, it is written again after the warning.
void AppendRunLog(Platform& os, const std::string& path, LogMark mark, std::string_view tag,
                  const std::string& text, const std::string& stop_line = "");

}  // namespace kelpie
