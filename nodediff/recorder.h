// What kelpiediff --history does once the new list is in place: the list
// recorded in the history database, in one transaction.
#pragma once

#include <string>

#include "platform/platform.h"

namespace kelpie::nodediff {

// 0, or a store's exit code (or a DOS error reading the list) with
// *message saying what failed; *said is what to tell on standard output.
// With only_newer, a list no later than the latest the history holds is
// left as it is, and *said is "": kelpiediff offers so the list it starts
// from, which a run killed before its record left unrecorded.
int RecordList(Platform& os, const std::string& database, const std::string& list,
               bool only_newer, std::string* said, std::string* message);

}  // namespace kelpie::nodediff
