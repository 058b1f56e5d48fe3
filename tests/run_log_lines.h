// Reading a run log back in the tests: each line's time stamp checked for
// its shape ("25 Dec 16:30:01") and taken out, so that the rest can be
// compared exactly.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace kelpie::test {

// The lines of a log, each as "M TAG text" (the mark, the program's tag and
// the text) once its stamp has been checked and removed. A line that does
// not have the log's shape, or a log that does not end in a line end, fails
// the test and is kept whole, so that the comparison shows it.
inline std::vector<std::string> LogLinesWithoutStamps(const std::string& log) {
  static const std::regex kShape(
      "([-+?!]) (0[1-9]|[12][0-9]|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "([01][0-9]|2[0-3]):[0-5][0-9]:([0-5][0-9]|60) ([A-Z0-9]{4}) ");
  constexpr size_t kStampedPrefix = 23;  // "+ 25 Dec 16:30:01 KLPI "
  std::vector<std::string> lines;
  if (!log.empty() && log.back() != '\n') ADD_FAILURE() << "the log does not end in a line end";
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const std::string prefix = line.substr(0, kStampedPrefix);
    std::smatch parts;
    if (std::regex_match(prefix, parts, kShape)) {
      lines.push_back(parts[1].str() + " " + parts[6].str() + " " + line.substr(kStampedPrefix));
    } else {
      ADD_FAILURE() << "not a log line: " << line;
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace kelpie::test
