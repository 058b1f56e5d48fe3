// The reference reader of a nodelist line: the copying reader as the
// compile first had it, a byte at a time through the same TextReader. The
// compile's NextLine is held to it by the differential tests and the
// compile's fuzz target.
#pragma once

#include <cstdint>
#include <string>

#include "nodelist/line_reader.h"
#include "nodelist/split_line.h"
#include "run/context.h"

namespace kelpie {

// Reads one line of file into line (length-prefixed, at most 255
// characters); returns the bytes it consumed: the line, anything past its
// 255th character, and its line end (CR LF, CR, LF; an LF after a CR is
// the same line end). A Ctrl-Z is never passed over. A failed read is an
// error stop naming name.
uint32_t ReadLine(RunContext& run, TextReader& reader, FileHandle file, const std::string& name,
                  uint8_t* line);

}  // namespace kelpie
