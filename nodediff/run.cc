// The program: --verify, and bringing a list up to date from its diffs.
#include "nodediff/run.h"

#include <cstdint>
#include <string>
#include <vector>

#include "files/crc.h"
#include "nodediff/command_line.h"
#include "nodediff/exit_codes.h"
#include "nodediff/outcome_log.h"
#include "nodediff/session.h"
#include "nodediff/update.h"

namespace kelpie::nodediff {

namespace {

// Runs the whole program: parses the arguments, dispatches on the mode and turns whatever ends the
// run into an exit code. Verify and Update work through one Session, whose record gathers the
// words for the log. A Status thrown below the dispatch ends the run in RunKelpieDiff's catch,
// after which clean-up and the log line follow as in an orderly run.
int Verify(Session& session, const std::vector<std::string>& files) {
  int code = kExitOk;
  std::vector<char> buffer(kReadBuffer);
  for (const std::string& name : files) {
    FileHandle file = session.OpenForReading(name);
    ListCrc crc;
    for (;;) {
      uint32_t got = 0;
      int error = session.os().Read(file, buffer.data(), kReadBuffer, &got);
      if (error != kOk) session.Fail(error, "reading", name);
      if (got == 0) break;
      crc.Feed(buffer.data(), got);
      // The CRC stops at the Ctrl-Z, so the rest of the file need not be read.
      if (crc.ended()) break;
    }
    session.CloseFile(file);
    uint16_t stated = 0;
    if (!ParseStatedCrc(crc.first_line(), &stated)) {
      session.PrintLine(name + ": no CRC in its first line: does not verify");
      // The loop goes on, so later lists still get their verdict; a good one does not set the code
      // back.
      code = kExitCrcMismatch;
    } else if (stated != crc.crc()) {
      session.PrintLine(name + ": CRC " + FormatCrc(stated) + " in its first line, " +
                        FormatCrc(crc.crc()) + " computed: does not verify");
      code = kExitCrcMismatch;
    } else {
      session.PrintLine(name + ": CRC " + FormatCrc(stated) + " verifies");
    }
  }
  return code;
}

// The run's line in the log (--log FILE or KELPIE_LOG); help and version
// leave none.
void LogOutcome(Session& session, const CommandLine& command, int code) {
  if (command.mode == CommandLine::Mode::kHelp || command.mode == CommandLine::Mode::kVersion)
    return;
  const std::string path = RunLogPath(session.os(), command.log);
  if (path.empty()) return;
  LogMark mark = LogMark::kDone;
  // Must come before the append, as it sets the mark that goes with the text.
  const std::string text = DiffOutcomeText(command, code, session.record, &mark);
  AppendRunLog(session.os(), path, mark, session.os().profile().log_tag, text);
}

}  // namespace

int RunKelpieDiff(Platform& os, const std::vector<std::string>& args,
                  const HistoryRecorder& recorder) {
  Session session(os);
  CommandLine command;
  std::string message;
  int code = kExitOk;
  try {
    if (!ParseCommandLine(args, &command, &message)) {
      session.Complain(message);
      session.Complain("try 'kelpiediff --help'");
      // This path returns without passing the catch below, so the words for the log are set here.
      session.record.stop_words = message;
      LogOutcome(session, command, kExitUsage);
      return kExitUsage;
    }
    switch (command.mode) {
      case CommandLine::Mode::kHelp: {
        std::string usage = kUsage;
        usage.pop_back();  // PrintLine adds the last line end
        session.PrintLine(usage);
      } break;
      case CommandLine::Mode::kVersion:
        session.PrintLine(std::string("kelpiediff ") + KELPIE_VERSION);
        break;
      case CommandLine::Mode::kVerify:
        code = Verify(session, command.files);
        break;
      case CommandLine::Mode::kUpdate:
        // An empty std::function tests false. Asked before Update is called, so that a run unable
        // to record its list does not begin the update.
        if (!command.history.empty() && !recorder) {
          session.StopRun(kExitUsage, "--history is not built into this program");
        }
        code = Update(session, command, recorder);
        break;
    }
  } catch (const Status& stop) {
    // The run ends here, its report made; the run log tells its words.
    code = stop.code;
    session.record.stop_words = stop.message;
  }
  session.CleanUp();
  LogOutcome(session, command, code);
  return code;
}

}  // namespace kelpie::nodediff
