// --help and --version: answered before anything else happens, so that
// neither reads a file, creates one or looks at the settings.
#pragma once

#include <string>
#include <vector>

namespace kelpie {

enum class InfoRequest { kNone, kHelp, kVersion };

// The first word of the command line that is exactly --help, -?, /? or
// --version. Every one of them is a word the command line passes over, so
// no argument that means something changes its meaning.
InfoRequest FindInfoRequest(const std::vector<std::string>& words);

// The usage of this build's program, lines ending in "\n".
std::string UsageText();

// "kelpie 3.0.0\n".
std::string VersionText(const char* version);

// Writes the usage or the version on standard output. The exit code: 0, or
// when standard output cannot take it, the DOS error number (with one line
// on standard error).
int AnswerInfoRequest(InfoRequest request, const char* version);

}  // namespace kelpie
