// The command line: the force argument and up to ten zones to leave out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/context.h"

namespace kelpie {

constexpr size_t kArgumentMax = 255;

// The words of the command line as DOS and OS/2 hand it over: the arguments
// joined by blanks and split again at every character up to the blank.
std::vector<std::string> SplitCommandLine(int argc, const char* const* argv);

// Reads one argument as a 32-bit signed number: blanks, an optional sign,
// then decimal digits or "$" and hexadecimal digits, and nothing after.
bool ParseZoneNumber(const std::string& text, int32_t* value);

// Fills ForceRebuild, ExcludedZones and ExcludedCount; prints nothing.
void ParseCommandLine(CommandLine& command, const std::vector<std::string>& words);

}  // namespace kelpie
