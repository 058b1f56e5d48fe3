// The nodelist reader: finding the newest numbered copy of each configured
// nodelist, splitting nodelist lines into the fields the index needs, and
// compiling a nodelist file into node records, nets and letters.
#pragma once

#include <cstdint>
#include <string>

#include "builds/build.h"
#include "platform/platform.h"

namespace kelpie {

struct Run;

// ---- Discovery

// Records the extension of the newest numbered copy of entry k's nodelist
// and sets ForceRebuild when it differs from the one recorded.
void FindNewestNodelist(Run& run, int k);

// ---- Line splitting
//
// Fields are length-prefixed: byte 0 the length, then the characters.
constexpr int kLineMax = 255;
constexpr int kFieldMax = 127;

struct LineFields {
  uint8_t current_line[kLineMax + 1] = {};  // CurrentLine, without its line end
  uint8_t keyword[kFieldMax + 1] = {};      // first field, upper-cased
  uint8_t number_text[kFieldMax + 1] = {};  // second field, upper-cased
  uint8_t sysop_name[kFieldMax + 1] = {};   // fifth field, upper-cased, _ as blank
  uint8_t rest_length = 0;   // characters after the number field's comma
  uint8_t line_rejected = 0;
};

// Cuts current_line into keyword, number text and sysop name.
void SplitLine(LineFields& fields);
// The number field's value: 0 unless it is all digits; wraps at the build's
// width (16 bits for kelpie, 32 for kelpieos2).
Build::Number ParseNumber(const LineFields& fields);

// ---- The compiler

// Where the rest of a split line (after its number's comma) starts in the
// file, for a line that started at line_start.
inline int32_t RestOffsetOf(int32_t line_start, const LineFields& fields) {
  return line_start + fields.current_line[0] - fields.rest_length;
}

// What a line's keyword makes of it: a node of the current net, the header
// of a new net (HOST, REGION), a zone, or a line passed over (PVT, HOLD,
// DOWN). Any other keyword is a node, like an empty one.
enum class Keyword { kNode, kHost, kZone, kSkipped };
Keyword Classify(const uint8_t* keyword);

// NetEntry, 10 bytes in the NetTable: zone, net, count (16-bit each) and the
// ordinal of the net's first node (signed 32-bit).
namespace net_entry {
constexpr int kSize = 10;
constexpr int kZone = 0;
constexpr int kNet = 2;
constexpr int kCount = 4;
constexpr int kFirst = 6;
}  // namespace net_entry

struct TextReader {
  uint8_t* buffer = nullptr;  // block 2 of the working memory
  uint32_t filled = 0;
  uint32_t position = 0;
  bool at_end = false;  // the file has delivered its last byte
};

struct CompileState {
  uint8_t NodelistNumber = 0;
  std::string NodelistName;
  Build::Number current_zone = 0;
  Build::Number current_net = 0;
  Build::Number current_node = 0;
  int32_t net_node_count = 0;  // NetNodeCount
  int32_t node_total = 0;      // NodeTotal: the next node ordinal
  int32_t net_count = 0;       // NetCount
  int32_t next_line_offset = 0;
  int32_t rest_offset = 0;
  bool skipping_zone = false;
  uint8_t* net_table = nullptr;  // block 1
  FileHandle nodelist_file = kNoFile;
  TextReader reader;
  LineFields fields;
};

uint8_t* NetEntryAt(Run& run, int32_t number);  // 1-based

// Reads one line into fields.current_line; returns the bytes it consumed
// (the line, anything past its 255th character, and its line end).
uint32_t ReadLine(Run& run);
// True when no byte is left or the next one is a Ctrl-Z.
bool AtEndOfText(Run& run);

void CompileNodelist(Run& run);
void StartNet(Run& run);
void CloseNet(Run& run);

}  // namespace kelpie
