// kelpiediff's command line and its usage text.
#pragma once

#include <string>
#include <vector>

#include "lists/names.h"

namespace kelpie::nodediff {

struct CommandLine {
  enum class Mode { kUpdate, kVerify, kHelp, kVersion } mode = Mode::kUpdate;
  std::string list;                // kUpdate: DIR/NODELIST
  std::vector<std::string> diffs;  // each --diffs DIR, searched after the list's directory
  DiffName diff_name;              // --diff-name
  bool remove_old = false;         // --remove-old
  bool report = false;             // --report: the nodes the update changed
  bool json = false;               // --json: the report as one JSON object
  bool force = false;              // --force: a much shorter full list is taken
  std::string history;             // --history FILE: the history database to record in
  std::string log;                 // --log FILE: the run log (else KELPIE_LOG)
  std::vector<std::string> files;  // kVerify
};

// False with a message for a bad command line.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* command,
                      std::string* message);

// The usage text that --help prints.
extern const char kUsage[];

}  // namespace kelpie::nodediff
