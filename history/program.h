// kelpiehistory: the history of a network's nodelists in one SQLite
// database. Its exit codes are the table below; a failed read of a list
// ends with its DOS error number (2 file not found, ...), also 2 when a
// query names a database that does not exist.
// An import goes on past a list it skips and ends with the first list's
// code; a failure of the database stops it. Each list is imported in a
// transaction of its own: a stop at any moment leaves the lists before
// it held and nothing of the one it stopped in.
#pragma once

#include <string>
#include <vector>

#include "chronicle/store.h"
#include "files/list_file.h"
#include "platform/exit_codes.h"
#include "platform/options.h"
#include "platform/platform.h"

namespace kelpie::history {

// 20, 21 and 22 (a list not taken) are files/list_file.h's ListCode.
enum ExitCode : int {
  kExitOk = 0,
  kExitNothingHeld = 28,
};

constexpr ExitCodeRow kHistoryExitCodes[] = {
    {"done", kExitOk, "done"},
    {"not-nodelist", kExitNotNodelist,
     "a file given to import is not a nodelist (no day number in its first line, no node line, "
     "empty, an archive refused); it was skipped"},
    {"crc-fails", kExitCrcFails, "a list's CRC does not verify; it was skipped"},
    {"no-year", kExitNoYear,
     "a list's day fits no year (no year in its first line, or a day past the year's end); it "
     "was skipped"},
    {"not-ours", kStoreNotOurs, "the database is not a kelpiehistory database"},
    {"newer", kStoreNewer, "the database is of a newer kelpiehistory"},
    {"full", kStoreFull, "the disk is full: the list being imported is not held"},
    {"read-only", kStoreReadOnly, "the database cannot be written (a read-only file or directory)"},
    {"failed", kStoreFailed, "any other failure of the database"},
    {"nothing-held", kExitNothingHeld, "node, list, sysop or remove: nothing of that is held"},
    {"usage", kExitBadCommandLine, "a bad command line"},
};
static_assert(int{kExitNothingHeld} == int{kStoreNothingHeld},
              "the store's nothing held is the program's");

int RunKelpieHistory(Platform& os, const std::vector<std::string>& args);

extern const char kUsage[];

}  // namespace kelpie::history
