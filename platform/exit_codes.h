// A program's exit codes as one table: a row per code the program gives
// for an end of its own, with a name and what the code means. Each program
// keeps its table in its own folder; its --help and its manual page's EXIT
// STATUS list name the same codes (tests/exit_table_check.h holds them to
// it). A failed file operation's DOS error number is the host layer's
// (platform/platform.h) and has no row, unless the program names that
// number for an end of its own.
#pragma once

namespace kelpie {

struct ExitCodeRow {
  const char* name;
  int code;
  const char* meaning;
};

}  // namespace kelpie
