// What kelpiediff --history does once the new list is in place: the list
// recorded in the history database, in one transaction.
#pragma once

#include <string>

#include "platform/platform.h"

namespace kelpie::nodediff {

// 0, or a store's exit code (or a DOS error reading the list) with
// *message saying what failed; *said is what to tell on standard output.
int RecordList(Platform& os, const std::string& database, const std::string& list,
               std::string* said, std::string* message);

}  // namespace kelpie::nodediff
