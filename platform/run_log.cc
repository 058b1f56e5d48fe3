/*
 * Turns the outcome of a run into one line of text and hands it to the platform to append.
 * RunLogPath picks the file, and AppendRunLog takes the time, has FormatLogLine build the line and
 * reports a failed append on standard error. No state is kept between calls.
 */
#include "platform/run_log.h"

#include <cstdio>

#include "platform/names.h"

namespace kelpie {

std::string FormatLogLine(LogMark mark, std::string_view tag, const std::string& text,
                          const std::tm& local) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 0 to 11 would index past kMonths, so it is shown as Jan.
  const int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
  char stamp[32];
  // The remainders keep each number short enough for stamp; a usual one is 15 characters, as in
  // "25 Dec 16:30:01".
  std::snprintf(stamp, sizeof stamp, "%02d %s %02d:%02d:%02d", local.tm_mday % 100, kMonths[month],
                local.tm_hour % 100, local.tm_min % 100, local.tm_sec % 100);
  std::string shown = names::PrintableName(text);
  // 2001 bytes become the first 1997 and three dots, 2000 in all.
  if (shown.size() > kLogTextMax) shown = shown.substr(0, kLogTextMax - 3) + "...";
  std::string line(1, static_cast<char>(mark));
  line += ' ';
  line += stamp;
  line += ' ';
  line += tag;
  line += ' ';
  line += shown;
  return line;
}

std::string RunLogPath(Platform& os, const std::string& path_option) {
  if (!path_option.empty()) return path_option;
  std::string setting;
  if (os.GetEnv("KELPIE_LOG", &setting)) return setting;
  return "";
}

void AppendRunLog(Platform& os, const std::string& path, LogMark mark, std::string_view tag,
                  const std::string& text, const std::string& stop_line) {
  if (path.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // With no local time the line is still written, stamped "00 Jan 00:00:00".
  if (localtime_r(&now, &local) == nullptr) local = std::tm{};
  const int error = os.AppendLine(path, FormatLogLine(mark, tag, text, local));
  if (error == kOk) return;
  os.WriteErrorLine(std::string(os.profile().program_name) + ": warning: cannot write the log " +
                    names::PrintableName(path) + ": error " + std::to_string(error) + " (" +
                    DescribeError(error) + ")");
  if (!stop_line.empty()) os.WriteErrorLine(stop_line);
}

}  // namespace kelpie
