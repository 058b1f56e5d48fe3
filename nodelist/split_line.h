// Splitting one nodelist line into the fields the index needs: the keyword,
// the number, the sysop name and the length of the rest of the line.
#pragma once

#include <cstdint>
#include <string>

#include "builds/build.h"

namespace kelpie {

constexpr int kLineMax = 255;
// What a line's keyword makes of it: a node of the current net, the header
// of a new net (HOST, REGION), a zone, or a line passed over (PVT, HOLD,
// DOWN). Any other keyword is a node, like an empty one.
enum class Keyword { kNode, kHost, kZone, kSkipped };

// What the compile keeps of one line, cut straight from its bytes in one
// pass: the line is never copied and only the name characters a record
// holds are upper-cased. (The tests hold a plain reference split, field by
// field, that gives every figure the same.)
constexpr int kKeptNameMax = 25;

// What the number field holds, when it is not a plain decimal number of at
// most 65535, the largest an index entry holds: nothing, a byte that is not
// a digit (the number is then 0), or a number past 65535 (the index keeps
// its low 16 bits).
enum class NumberFault : uint8_t { kNone, kEmpty, kNotANumber, kPastLimit };

struct LineKeys {
  uint8_t rejected = 0;
  Keyword keyword = Keyword::kNode;
  Build::Number number = 0;
  // Set on an accepted line: what is wrong with its number field, and
  // where that field lies in the line (its bytes up to its comma).
  NumberFault number_fault = NumberFault::kNone;
  uint8_t number_start = 0;
  uint8_t number_length = 0;
  uint8_t rest_length = 0;  // set on an accepted line
  // The sysop name's first 25 characters, upper-cased, '_' as a blank,
  // length-prefixed and zero-filled to the end, laid out as a node record's
  // name room.
  uint8_t name[1 + kKeptNameMax] = {};
};

// Splits length (at most kLineMax) bytes of line.
void SplitLineKeys(const uint8_t* line, int length, LineKeys& keys);

// What a warning says of an accepted line whose number field has a fault,
// line being the bytes keys were split from: the field's kind (zone, net or
// node number, by the keyword), its text escaped and cut at 32 bytes, what
// is wrong and what the index holds instead: `node number "abc" is not a
// number (indexed as 0)`. Only called for a fault, so nothing is built for
// a sound line.
std::string NumberFaultText(const uint8_t* line, const LineKeys& keys);

}  // namespace kelpie
