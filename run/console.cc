/*
 * Sends the run's text to the console, either byte for byte or, in plain mode, through a line
 * buffer in the run's console state. The other Say functions go through Say, which picks the path
 * and stops the run when a write fails. Plain text stays in the buffer until a line end, a full
 * buffer or EndConsoleLine writes it.
 */
#include "run/console.h"

#include <cstdio>

#include "run/context.h"
#include "run/end.h"

namespace kelpie {

namespace {

// Writes the laid-out line, then LF when ending, and starts a new line.
int WriteLaidOut(RunContext& run, bool ending) {
  ConsoleState& console = run.console;
  int error = 0;
  // A full buffer has no room for the LF, so its 1024 characters go out first and the LF follows
  // in a write of its own.
  if (ending && console.length == ConsoleState::kLineRoom) {
    error = run.os.WriteConsole(console.line, console.length);
    console.length = 0;
  }
  if (ending) console.line[console.length++] = '\n';
  if (error == 0 && console.length > 0) error = run.os.WriteConsole(console.line, console.length);
  // The line is emptied even when the write failed, so a later EndConsoleLine does not send it
  // again.
  console.length = 0;
  console.cursor = 0;
  return error;
}

// Moving the cursor back leaves length alone: "10", two backspaces and "9" give "90". For the same
// reason the CR of a CR LF does not lose the line.
void LayOut(RunContext& run, std::string_view text) {
  ConsoleState& console = run.console;
  for (char c : text) {
    switch (c) {
      case kBel:
        break;
      case kBackspace:
        if (console.cursor > 0) --console.cursor;
        break;
      case '\r':
        console.cursor = 0;
        break;
      case '\n':
        StopOnError(run, WriteLaidOut(run, true), "writing", "CON");
        break;
      default:
        if (console.cursor == ConsoleState::kLineRoom) {
          StopOnError(run, WriteLaidOut(run, false), "writing", "CON");
        }
        console.line[console.cursor++] = c;
        if (console.cursor > console.length) console.length = console.cursor;
        break;
    }
  }
}

}  // namespace

void Say(RunContext& run, std::string_view text) {
  if (text.empty()) return;
  if (run.console.plain) {
    LayOut(run, text);
    return;
  }
  StopOnError(run, run.os.WriteConsole(text.data(), text.size()), "writing", "CON");
}

void SayChar(RunContext& run, char c) { Say(run, std::string_view(&c, 1)); }

void SayLine(RunContext& run, std::string_view text) {
  // One write per line keeps a transcript line whole on the screen.
  char line[512];
  // Up to 510 bytes of text fit with the CR LF; a longer text takes two calls.
  if (text.size() + kLineBreak.size() <= sizeof line) {
    text.copy(line, text.size());
    kLineBreak.copy(line + text.size(), kLineBreak.size());
    Say(run, std::string_view(line, text.size() + kLineBreak.size()));
  } else {
    Say(run, text);
    Say(run, kLineBreak);
  }
}

void SayNumber(RunContext& run, int64_t value, int width) {
  char digits[32];
  int n = std::snprintf(digits, sizeof digits, "%*lld", width, static_cast<long long>(value));
  Say(run, std::string_view(digits, static_cast<size_t>(n)));
}

int EndConsoleLine(RunContext& run) {
  if (!run.console.plain || run.console.length == 0) {
    run.console.cursor = 0;
    return 0;
  }
  return WriteLaidOut(run, true);
}

}  // namespace kelpie
