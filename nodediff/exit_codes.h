// kelpiediff's exit codes (its own numbers avoid the DOS error numbers),
// each with what it means below; a failed read, write or other file
// operation ends with its DOS error number (2 file not found, 3 path not
// found, 5 access denied, 100 short read, 101 short write / disk full, ...;
// see platform/platform.h), also 2 when the directory holds no NODELIST.nnn
// at all. Whatever the failure, nothing is left half-written: the new list
// exists under its name complete and verified, or not at all.
#pragma once

#include "platform/exit_codes.h"
#include "platform/options.h"

namespace kelpie::nodediff {

enum ExitCode : int {
  kExitOk = 0,
  kExitCrcMismatch = 1,
  kExitDiffMismatch = 7,
  kExitPastEnd = 9,
  kExitBadDiff = 10,
  kExitRefusedArchive = 12,
  kExitNothingNew = 14,
  kExitShortList = 16,
  kExitNoUnpacker = 18,
  kExitBusy = 32,
  kExitHistoryFailed = 40,
  kExitUsage = kExitBadCommandLine,
};

constexpr ExitCodeRow kDiffExitCodes[] = {
    {"done", kExitOk,
     "the list was brought up to date, was already up to date, or every list given to --verify "
     "verifies"},
    {"crc-mismatch", kExitCrcMismatch,
     "a CRC does not verify: a list given to --verify, or the list a NODEDIFF makes (which is "
     "then not written)"},
    {"diff-mismatch", kExitDiffMismatch,
     "a NODEDIFF does not fit: its first line is not the current list's first line (a week is "
     "missing: the message names the diff due and its date; or the diff is for another list)"},
    {"past-end", kExitPastEnd, "a Cn or Dn command runs past the end of the old list"},
    {"bad-diff", kExitBadDiff,
     "a NODEDIFF is damaged: a line that is not a command, or an An whose lines the file does "
     "not hold (a truncated diff)"},
    {"refused-archive", kExitRefusedArchive,
     "a packed list or diff is refused: a member with a directory part, a link, a member larger "
     "than 64 MiB or unpacking to more than 100 times the archive, more than one nodelist in it, "
     "none, an ARC member that does not hold what its header states, an archive in a format "
     "kelpiediff does not take, or a damaged archive; or nothing was applied and a file under a "
     "list's or diff's name could not be used (empty, or an archive in an archive); nothing "
     "written"},
    {"nothing-new", kExitNothingNew,
     "nothing new, when KELPIE_STRICT=1 is set (without it, 0): a batch job runs the compile "
     "only when kelpiediff ends with 0"},
    {"short-list", kExitShortList,
     "a new list holds less than half the nodes of the current one: a full list (a truncated "
     "download), or the list the diffs make; --force takes it"},
    {"no-unpacker", kExitNoUnpacker, "an ARC archive, and neither arc nor nomarch is installed"},
    {"busy", kExitBusy,
     "another kelpiediff run is bringing the same list up to date (it holds the lock file "
     "NODELIST.$$L); this run did nothing"},
    {"history-failed", kExitHistoryFailed,
     "the new list is written and in place, but it could not be recorded in the --history "
     "database (the database is as it was; a later kelpiehistory import fills the gap)"},
    {"usage", kExitUsage,
     "a bad command line (the code of every host program's), as for a malformed KELPIE_MEMORY"},
};

}  // namespace kelpie::nodediff
