// kelpiehistory: the history of a network's nodelists in one SQLite
// database. Its exit codes:
//    0  done
//   20  a file given to import is not a nodelist (no day number in its first
//       line, no node line, empty, an archive refused); it was skipped
//   21  a list's CRC does not verify; it was skipped
//   22  a list's day fits no year (no year in its first line, or a day past
//       the year's end); it was skipped
//   23  the database is not a kelpiehistory database
//   24  the database is of a newer kelpiehistory
//   25  the disk is full: the list being imported is not held
//   26  the database cannot be written (a read-only file or directory)
//   27  any other failure of the database
//   28  node, list, sysop or remove: nothing of that is held
//   87  a bad command line
//   DOS error number of a failed read of a list (2 file not found, ...);
//       also 2 when a query names a database that does not exist.
// An import goes on past a list it skips and ends with the first list's
// code; a failure of the database stops it. Each list is imported in a
// transaction of its own: a stop at any moment leaves the lists before
// it held and nothing of the one it stopped in.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kelpie::history {

// 20, 21 and 22 (a list not taken) are files/list_file.h's ListCode.
enum ExitCode : int {
  kExitOk = 0,
  kExitNothingHeld = 28,
};

int RunKelpieHistory(Platform& os, const std::vector<std::string>& args);

extern const char kUsage[];

}  // namespace kelpie::history
