// What kelpiediff --history does once the new list is in place: the list
// recorded in the history database, in one transaction.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/status.h"

namespace kelpie::nodediff {

// Ok, or a store's exit code (or a list's not taken, files/list_file.h)
// saying what failed; *said is what to tell on standard output. With
// only_newer, a list no later than the latest the history holds is left as
// it is, and *said is "": kelpiediff offers so the list it starts from,
// which a run killed before its record left unrecorded.
Status RecordList(Platform& os, const std::string& database, const std::string& list,
                  bool only_newer, std::string* said);

}  // namespace kelpie::nodediff
