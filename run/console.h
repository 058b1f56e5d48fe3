// The console transcript. Every write goes straight to standard output and
// is tested at once: a failed console write is an error stop.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelpie {

struct RunContext;

constexpr char kBel = 7;
constexpr char kBackspace = 8;
constexpr std::string_view kLineBreak = "\r\n";

void Say(RunContext& run, std::string_view text);
void SayChar(RunContext& run, char c);
// text, then CR LF.
void SayLine(RunContext& run, std::string_view text);
// A number in decimal, right-aligned in width columns (wider when needed).
void SayNumber(RunContext& run, int64_t value, int width = 0);

}  // namespace kelpie
