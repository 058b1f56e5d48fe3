// One NODEDIFF applied to the list it was made for.
#include <string>

#include "nodediff/apply.h"
#include "nodediff/crc.h"
#include "nodediff/exit_codes.h"
#include "nodediff/lines.h"

namespace kelpie::nodediff {

namespace {

// text in double quotes. Built by appending: GCC 12 warns wrongly about
// a literal placed before a temporary string.
std::string Quoted(const std::string& text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

bool IsBlankLine(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

bool ParseCommand(std::string_view line, Command* command) {
  if (line.empty()) return false;
  char op = line[0];
  if (op != 'A' && op != 'C' && op != 'D') return false;
  size_t at = 1;
  uint64_t count = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    count = count * 10 + static_cast<uint64_t>(line[at] - '0');
    if (count > 0xffffffffu) return false;
    ++at;
  }
  if (at == 1 || count == 0) return false;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at != line.size()) return false;
  command->op = op;
  command->count = static_cast<uint32_t>(count);
  return true;
}

ApplyResult ApplyDiff(LineReader& old_list, LineReader& diff, ListWriter& out) {
  ApplyResult result;
  using Source = ApplyResult::Source;
  auto counts = [&]() {
    result.old_lines = old_list.lines_read();
    result.new_lines = out.lines_written();
  };
  auto fail = [&](int status, Source source, std::string detail) {
    counts();
    result.status = status;
    result.failed = source;
    result.detail = std::move(detail);
    return result;
  };

  std::string diff_first;
  std::string line;
  bool got = false;
  int error = diff.Next(&diff_first, &got);
  if (error != kOk) return fail(error, Source::kDiff, "reading");
  if (!got) return fail(kExitBadDiff, Source::kDiff, "the diff is empty");
  result.diff_line = 1;

  // The old list's first line is read to compare, then is the first line
  // the commands see.
  std::string pending;
  bool have_pending = false;
  error = old_list.Next(&pending, &have_pending);
  if (error != kOk) return fail(error, Source::kOldList, "reading");
  if (!have_pending || pending != diff_first) {
    return fail(kExitDiffMismatch, Source::kDiff,
                "its first line is not the list's first line");
  }

  bool blank_seen = false;
  std::string blank_text;
  for (;;) {
    error = diff.Next(&line, &got);
    if (error != kOk) return fail(error, Source::kDiff, "reading");
    if (!got) break;
    result.diff_line = diff.lines_read();
    if (IsBlankLine(line)) {
      // Blank lines are let pass at the end of a diff only.
      blank_seen = true;
      continue;
    }
    Command command;
    if (blank_seen || !ParseCommand(line, &command)) {
      return fail(kExitBadDiff, Source::kDiff,
                  blank_seen ? std::string("a command after a blank line")
                             : Quoted(line.substr(0, 40)) + " is not a command (An, Cn or Dn)");
    }
    const uint32_t command_line = result.diff_line;
    if (command.op == 'A') {
      for (uint32_t i = 0; i < command.count; ++i) {
        error = diff.Next(&line, &got);
        if (error != kOk) return fail(error, Source::kDiff, "reading");
        if (!got) {
          result.diff_line = command_line;
          return fail(kExitBadDiff, Source::kDiff,
                      std::string(1, 'A').append(std::to_string(command.count)) + " adds " +
                          std::to_string(command.count) + " lines, the diff ends after " +
                          std::to_string(i));
        }
        error = out.WriteLine(line);
        if (error != kOk) return fail(error, Source::kOutput, "writing");
      }
      continue;
    }
    for (uint32_t i = 0; i < command.count; ++i) {
      if (have_pending) {
        have_pending = false;
        line.swap(pending);
      } else {
        error = old_list.Next(&line, &got);
        if (error != kOk) return fail(error, Source::kOldList, "reading");
        if (!got) {
          return fail(kExitPastEnd, Source::kOldList,
                      std::string(1, command.op) + std::to_string(command.count) +
                          " runs past the end of the list (" +
                          std::to_string(old_list.lines_read()) + " lines)");
        }
      }
      if (command.op == 'C') {
        error = out.WriteLine(line);
        if (error != kOk) return fail(error, Source::kOutput, "writing");
      }
    }
  }

  error = out.Finish();
  if (error != kOk) return fail(error, Source::kOutput, "writing");
  counts();
  result.first_line = out.crc().first_line();
  result.computed_crc = out.crc().crc();
  result.stated = ParseStatedCrc(result.first_line, &result.stated_crc);
  if (!result.stated) {
    return fail(kExitCrcMismatch, Source::kOutput, "its first line states no CRC");
  }
  if (result.stated_crc != result.computed_crc) {
    return fail(kExitCrcMismatch, Source::kOutput,
                "CRC " + FormatCrc(result.stated_crc) + " in its first line, " +
                    FormatCrc(result.computed_crc) + " computed");
  }
  return result;
}

}  // namespace kelpie::nodediff
