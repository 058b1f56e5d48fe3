// Holds a program's table of exit codes to what its manual page and its
// --help say: the codes the manual page's EXIT STATUS section tags (".TP"
// then ".B 7"; "other" and a list of DOS numbers name no code of the
// table) and the codes that begin an item of the help's "Exit codes:"
// paragraph, before its words on DOS error numbers, must be the table's.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/exit_codes.h"

namespace kelpie::testing {

// The codes the EXIT STATUS section of the manual page (its roff source)
// tags, in order.
std::vector<int> ManPageExitCodes(const std::string& roff);
// The codes that begin an item of the help's "Exit codes:" paragraph, in
// order; empty when the help has none.
std::vector<int> HelpExitCodes(const std::string& help);

// Each way the table, the manual page and the help (nullptr: a help that
// lists no codes) disagree, one line each; empty when they agree.
std::vector<std::string> ExitTableDisagreements(std::span<const ExitCodeRow> table,
                                                const std::string& roff, const std::string* help);

}  // namespace kelpie::testing
