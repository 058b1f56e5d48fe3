// kelpieweb, the whole program: the command line, and the server that
// answers lookups over HTTP until SIGTERM or SIGINT.
#pragma once

#include <string>
#include <vector>

#include "platform/options.h"

namespace kelpie::web {

// Exit codes: 0 done (served, then stopped by a signal; help; version),
// 10 the address cannot be listened on, 87 a bad command line; and those
// of a history database that cannot be served (web/history_answer.h).
constexpr int kExitOk = 0;
constexpr int kExitCannotListen = 10;
constexpr int kExitUsage = kExitBadCommandLine;

// The whole program; args without the program name.
int RunKelpieWeb(const std::vector<std::string>& args);

}  // namespace kelpie::web
