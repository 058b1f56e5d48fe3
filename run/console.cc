#include "run/console.h"

#include <cstdio>

#include "run/end.h"

namespace kelpie {

void Say(RunContext& run, std::string_view text) {
  if (text.empty()) return;
  Check(run, run.os.WriteConsole(text.data(), text.size()), "writing", "CON");
}

void SayChar(RunContext& run, char c) { Say(run, std::string_view(&c, 1)); }

void SayLine(RunContext& run, std::string_view text) {
  // One write per line keeps a transcript line whole on the screen.
  char line[512];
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

}  // namespace kelpie
