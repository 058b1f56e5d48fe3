// A full nodelist read for the history: plain or packed (as kelpiediff reads
// them), its CRC checked, its year and day taken from its first line, and
// each node line with its address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lists/calendar.h"
#include "platform/platform.h"

namespace kelpie::history {

// What the history keeps of a line, as the compile reads it: its first 255
// characters; the rest of a longer line is passed over (the list's CRC and
// digest still count every byte of it). A longer line in a database is
// damage (see store.h).
constexpr size_t kLineKept = 255;

// One node line of a list. A second line of one address in a list has
// occurrence 1, a third 2, and so on, so that each line has a key.
struct NodeLine {
  uint16_t zone = 0, net = 0, node = 0;
  uint16_t occurrence = 0;
  std::string line;  // its first kLineKept characters
};

struct ListFile {
  std::string first_line;  // its first kLineKept characters
  int year = 0;
  int day = 0;
  uint16_t crc = 0;     // as the first line states it (and as computed)
  uint64_t digest = 0;  // of every byte the list holds: a re-issue differs
  std::vector<NodeLine> nodes;
};

// Why a file could not be taken.
enum class ListProblem {
  kNone,
  kReadFailed,   // a DOS error reading it (error set)
  kNotNodelist,  // empty, no "Day number" in its first line, no node line, a refused archive
  kCrcFails,     // no CRC stated, or not the one computed
  kNoYear,       // the day fits no year: no year in the first line, or a day past its end
};

// kelpiehistory's exit codes for a list it does not take (see
// history/program.h); kelpiediff --history ends with them too.
enum ListCode : int {
  kExitNotNodelist = 20,
  kExitCrcFails = 21,
  kExitNoYear = 22,
};

struct ListRead {
  ListProblem problem = ListProblem::kNone;
  int error = 0;        // kReadFailed: the DOS error
  std::string message;  // what is wrong, for the report
};

// The year and day a first line names (four digits 1980-2999 standing
// alone, and the number after "Day number"); false when the day does not
// fit the year.
bool ListDay(const std::string& first_line, int* year, int* day);

// Reads the list in path through os.
ListRead ReadListFile(Platform& os, const std::string& path, ListFile* list);

// The exit code of a list not taken: the DOS error of a failed read, else
// its ListCode; 0 when it was taken.
int ListReadCode(const ListRead& read);

}  // namespace kelpie::history
