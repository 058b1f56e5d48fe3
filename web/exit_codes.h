// kelpieweb's exit codes: its own (web/program.h) and those of a history
// database it cannot serve, told at the start (web/history_answer.h).
#pragma once

#include "platform/exit_codes.h"
#include "web/history_answer.h"
#include "web/program.h"

namespace kelpie::web {

constexpr ExitCodeRow kWebExitCodes[] = {
    {"done", kExitOk, "stopped by SIGTERM, SIGINT or SIGQUIT; --help; --version"},
    {"cannot-listen", kExitCannotListen, "the address cannot be listened on"},
    {"history-missing", kExitHistoryMissing, "with --history: no such file"},
    {"history-not-ours", kExitHistoryNotOurs,
     "with --history: not a kelpiehistory database (or no history yet)"},
    {"history-newer", kExitHistoryNewer, "with --history: a database of a newer kelpiehistory"},
    {"history-unreadable", kExitHistoryUnreadable,
     "with --history: it cannot be read (a reader needs its -shm file, or a directory it may "
     "write in)"},
    {"usage", kExitUsage, "a bad command line"},
};

}  // namespace kelpie::web
