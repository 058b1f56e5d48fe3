// The console transcript. Every write goes straight to standard output and
// is tested at once: a failed console write is an error stop.
//
// With the plain transcript (KELPIE_PLAIN=1) the bytes are first laid out
// in one line as a terminal shows them: a backspace steps back over the
// last character, so the next one overwrites it; a CR returns to the line's
// start; BEL is dropped; a line end writes the line with one LF. The line
// lives in the console state, so nothing is allocated per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelpie {

struct RunContext;

constexpr char kBel = 7;
constexpr char kBackspace = 8;
constexpr std::string_view kLineBreak = "\r\n";

struct ConsoleState {
  bool plain = false;  // lay the transcript out as a terminal shows it
  // The line being laid out. A line longer than this is written out in
  // pieces; a backspace cannot step back into a piece already written.
  static constexpr size_t kLineRoom = 1024;
  char line[kLineRoom];
  size_t length = 0;  // characters laid out
  size_t cursor = 0;  // where the next character goes
};

void Say(RunContext& run, std::string_view text);
void SayChar(RunContext& run, char c);
// text, then CR LF.
void SayLine(RunContext& run, std::string_view text);
// A number in decimal, right-aligned in width columns (wider when needed).
void SayNumber(RunContext& run, int64_t value, int width = 0);

// The plain transcript's unfinished line, when there is one, written and
// ended, so that a line the run's end interrupts stands on its own before
// the end's report. A failed write is returned (0 when none), not stopped
// on: the end that calls this is already under way. Writes nothing for the
// byte-exact transcript.
int EndConsoleLine(RunContext& run);

}  // namespace kelpie
