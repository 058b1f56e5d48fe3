// One NODEDIFF applied to the list it was made for.
#include "nodediff/apply.h"

#include <string>

#include "files/crc.h"
#include "files/lines.h"
#include "nodediff/exit_codes.h"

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

// One diff applied: the commands read one by one, each taking its lines from
// the diff or the old list. Each step returns false once the run has failed,
// its result then holding why.
class Applier {
 public:
  Applier(LineReader& old_list, LineReader& diff, ListWriter& out)
      : old_list_(old_list), diff_(diff), out_(out) {}

  ApplyResult Run() {
    if (CheckFirstLines() && ApplyCommands()) Finish();
    return result_;
  }

 private:
  using Source = ApplyResult::Source;

  bool Fail(int status, Source source, std::string detail) {
    Counts();
    result_.status = status;
    result_.failed = source;
    result_.detail = std::move(detail);
    return false;
  }

  void Counts() {
    result_.old_lines = old_list_.lines_read();
    result_.new_lines = out_.lines_written();
  }

  // The old list's first line is read to compare, then is the first line
  // the commands see.
  bool CheckFirstLines() {
    std::string diff_first;
    bool got = false;
    int error = diff_.Next(&diff_first, &got);
    if (error != kOk) return Fail(error, Source::kDiff, "reading");
    if (!got) return Fail(kExitBadDiff, Source::kDiff, "the diff is empty");
    result_.diff_line = 1;
    error = old_list_.Next(&pending_, &have_pending_);
    if (error != kOk) return Fail(error, Source::kOldList, "reading");
    if (!have_pending_ || pending_ != diff_first) {
      return Fail(kExitDiffMismatch, Source::kDiff, "its first line is not the list's first line");
    }
    return true;
  }

  bool ApplyCommands() {
    bool blank_seen = false;
    std::string line;
    bool got = false;
    for (;;) {
      int error = diff_.Next(&line, &got);
      if (error != kOk) return Fail(error, Source::kDiff, "reading");
      if (!got) return true;
      result_.diff_line = diff_.lines_read();
      if (IsBlankLine(line)) {
        // Blank lines are let pass at the end of a diff only.
        blank_seen = true;
        continue;
      }
      Command command;
      if (blank_seen || !ParseCommand(line, &command)) {
        return Fail(kExitBadDiff, Source::kDiff,
                    blank_seen ? std::string("a command after a blank line")
                               : Quoted(line.substr(0, 40)) + " is not a command (An, Cn or Dn)");
      }
      if (!(command.op == 'A' ? Add(command) : CopyOrDelete(command))) return false;
    }
  }

  // An: the next n lines of the diff go to the new list.
  bool Add(const Command& command) {
    const uint32_t command_line = result_.diff_line;
    std::string line;
    bool got = false;
    for (uint32_t i = 0; i < command.count; ++i) {
      int error = diff_.Next(&line, &got);
      if (error != kOk) return Fail(error, Source::kDiff, "reading");
      if (!got) {
        result_.diff_line = command_line;
        return Fail(kExitBadDiff, Source::kDiff,
                    std::string(1, 'A').append(std::to_string(command.count)) + " adds " +
                        std::to_string(command.count) + " lines, the diff ends after " +
                        std::to_string(i));
      }
      error = out_.WriteLine(line);
      if (error != kOk) return Fail(error, Source::kOutput, "writing");
    }
    return true;
  }

  // Cn and Dn: the next n lines of the old list are copied or left out.
  bool CopyOrDelete(const Command& command) {
    std::string line;
    bool got = false;
    for (uint32_t i = 0; i < command.count; ++i) {
      if (have_pending_) {
        have_pending_ = false;
        line.swap(pending_);
      } else {
        int error = old_list_.Next(&line, &got);
        if (error != kOk) return Fail(error, Source::kOldList, "reading");
        if (!got) {
          return Fail(kExitPastEnd, Source::kOldList,
                      std::string(1, command.op) + std::to_string(command.count) +
                          " runs past the end of the list (" +
                          std::to_string(old_list_.lines_read()) + " lines)");
        }
      }
      if (command.op == 'C') {
        int error = out_.WriteLine(line);
        if (error != kOk) return Fail(error, Source::kOutput, "writing");
      }
    }
    return true;
  }

  // The new list ends, and the CRC its first line states is checked.
  bool Finish() {
    int error = out_.Finish();
    if (error != kOk) return Fail(error, Source::kOutput, "writing");
    Counts();
    result_.first_line = out_.crc().first_line();
    result_.computed_crc = out_.crc().crc();
    result_.stated = ParseStatedCrc(result_.first_line, &result_.stated_crc);
    if (!result_.stated) {
      return Fail(kExitCrcMismatch, Source::kOutput, "its first line states no CRC");
    }
    if (result_.stated_crc != result_.computed_crc) {
      return Fail(kExitCrcMismatch, Source::kOutput,
                  "CRC " + FormatCrc(result_.stated_crc) + " in its first line, " +
                      FormatCrc(result_.computed_crc) + " computed");
    }
    return true;
  }

  LineReader& old_list_;
  LineReader& diff_;
  ListWriter& out_;
  ApplyResult result_;
  std::string pending_;  // the old list's first line, until a command takes it
  bool have_pending_ = false;
};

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
  return Applier(old_list, diff, out).Run();
}

}  // namespace kelpie::nodediff
