// The reference split of a nodelist line, field by field, as plainly as it
// can be written: the compile's one-pass split (nodelist/split_line.h) is
// held to it by the differential tests and the fuzz targets, and the
// micro-benchmarks time it beside the compile's.
//
// Fields are length-prefixed: byte 0 the length, then the characters.
#pragma once

#include <cstdint>

#include "builds/build.h"
#include "nodelist/split_line.h"

namespace kelpie {

constexpr int kFieldMax = 127;

struct LineFields {
  uint8_t CurrentLine[kLineMax + 1] = {};   // without its line end
  uint8_t keyword[kFieldMax + 1] = {};      // first field, upper-cased
  uint8_t number_text[kFieldMax + 1] = {};  // second field, upper-cased
  uint8_t sysop_name[kFieldMax + 1] = {};   // fifth field, upper-cased, _ as blank
  uint8_t rest_length = 0;                  // characters after the number field's comma
  uint8_t line_rejected = 0;
};

// Cuts CurrentLine into keyword, number text and sysop name.
void SplitLine(LineFields& fields);
// The number field's value: 0 unless it is all digits; wraps at the build's
// width.
Build::Number ParseNumber(const LineFields& fields);
// What the keyword makes of a line (an empty one and any unknown one is a node).
Keyword Classify(const uint8_t* keyword);

}  // namespace kelpie
