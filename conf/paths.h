// The nodelist paths of the table as kelpieconf takes them: what a table
// entry can hold, and where on the host an entry's directory lies.
#pragma once

#include <string>

#include "platform/names.h"

namespace kelpie::conf {

// Checks a nodelist path for a table entry: a DOS path without extension,
// 5 to 40 characters (a shorter one the next compile clears), an optional
// drive letter, components a DOS directory can hold (8.3 names, or long
// names with long_names), none of them the name of a DOS device (AUX, NUL,
// COM1, ... with or without an extension). Returns "" when the path is fine, else why not;
// *stored gets the path as the entry holds it (backslashes only).
std::string CheckEntryPath(const std::string& path, bool long_names, std::string* stored);

// Where an entry's nodelist lies on the host.
struct EntryPlace {
  std::string dos_dir;   // the path's directory part as written ("" for the current one)
  bool found = false;    // the directory exists
  std::string host_dir;  // its host path when found
  std::string why_not;   // when not found: the missing drive setting or directory
};

EntryPlace PlaceOf(const std::string& entry_path, const names::EnvLookup& env);

}  // namespace kelpie::conf
