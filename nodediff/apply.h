// One NODEDIFF's An/Cn/Dn commands applied to the old list they were made
// for, the new list's CRC checked. Needs no files: it reads and writes
// through line readers and writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/lines.h"
#include "nodediff/exit_codes.h"

namespace kelpie::nodediff {

// One command line of a diff: 'A', 'C' or 'D' and its count (1 or more;
// blanks after it allowed). False for anything else.
struct Command {
  char op = 0;
  uint32_t count = 0;
};
bool ParseCommand(std::string_view line, Command* command);

struct ApplyResult {
  // kExitOk, kExitDiffMismatch, kExitPastEnd, kExitBadDiff, kExitCrcMismatch,
  // or the DOS error of a failed read or write (source names which).
  int status = kExitOk;
  enum class Source { kNone, kOldList, kDiff, kOutput } failed = Source::kNone;
  uint32_t diff_line = 0;   // the diff line a failure is about (1 = first)
  std::string detail;       // what went wrong, a few words
  uint32_t old_lines = 0;   // old-list lines read so far
  uint32_t new_lines = 0;   // lines of the new list
  std::string first_line;   // the new list's first line
  bool stated = false;      // its first line holds a CRC...
  uint16_t stated_crc = 0;  // ...this one
  uint16_t computed_crc = 0;
};

// Checks that the diff's first line is the old list's first line, applies
// the commands from the old list's first line on, writes the new list to
// out (which gets its Ctrl-Z) and checks the CRC its first line states.
// Old-list lines that no command reaches are left out.
ApplyResult ApplyDiff(LineReader& old_list, LineReader& diff, ListWriter& out);

}  // namespace kelpie::nodediff
