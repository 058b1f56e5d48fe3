// The one walk of a nodelist's lines that every reader of a list follows:
// the compile, the index check, the lookups and exports, the update report
// and the history. Each line is split as the compile splits it, and given
// the address the index gives it; the fields are cut from the same bytes.
//
// The road of a line: its reader divides the file into lines (a line ends at
// CR, LF or CR LF, and the first Ctrl-Z ends the file), hands the walk the
// line's first kLineMax bytes and the offset of its first byte, and the walk
// says what the line is: no node (a comment, an empty line, a line the split
// refuses), a zone's or a net's header (node 0), or a node of the current
// net. A plain struct: stepping allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nodelist/split_line.h"

namespace kelpie {

// What a line is to the index.
enum class LineKind : uint8_t {
  kNone,  // a comment, an empty line, a line the split refuses: no node
  kZone,  // ZONE n: node 0 of net n of zone n
  kNet,   // HOST n or REGION n: node 0 of net n of the current zone
  kNode,  // any other keyword (none, HUB, POINT, one unknown): node n of the net
  kHeld,  // PVT, HOLD, DOWN: node n of the net, listed but not indexed
};

struct LineWalk {
  // The address the lines so far have reached: that of the last node line.
  // Lines before the first ZONE line are in the zone and net the walk was
  // started with (0:0 for a list read alone).
  uint16_t zone = 0, net = 0, node = 0;
  LineKind kind = LineKind::kNone;
  LineKeys keys;            // the last line's split
  int64_t start = 0;        // the last line's first byte in its file
  int64_t rest_offset = 0;  // where its characters after the number's comma start

  // Steps over one line: length (at most kLineMax) of its bytes, without its
  // line end, start the offset of its first byte. False for a line that is
  // no node; the address stays as it was.
  bool Step(const uint8_t* line, uint32_t length, int64_t line_start) {
    SplitLineKeys(line, static_cast<int>(length), keys);
    if (keys.rejected) {
      kind = LineKind::kNone;
      return false;
    }
    start = line_start;
    rest_offset = line_start + static_cast<int64_t>(length) - keys.rest_length;
    // The index keeps a number's low 16 bits.
    const uint16_t number = static_cast<uint16_t>(keys.number);
    switch (keys.keyword) {
      case Keyword::kZone:
        kind = LineKind::kZone;
        zone = net = number;
        node = 0;
        break;
      case Keyword::kHost:
        kind = LineKind::kNet;
        net = number;
        node = 0;
        break;
      case Keyword::kNode:
        kind = LineKind::kNode;
        node = number;
        break;
      case Keyword::kSkipped:
        kind = LineKind::kHeld;
        node = number;
        break;
    }
    return true;
  }
  // Whether the last line is one the index holds, unless its zone was left
  // out of the compile (which the index does not record).
  bool Indexed() const { return kind != LineKind::kNone && kind != LineKind::kHeld; }
};

// The fields of a line as its bytes hold them: keyword, number, system,
// location, sysop, phone, speed, and the flags (everything after the
// seventh comma, commas and all). count is how many of them the line has,
// 1 to 8; those past it are empty.
constexpr size_t kLineFieldCount = 8;
struct LineFieldCut {
  std::string_view field[kLineFieldCount];
  size_t count = 0;
};
LineFieldCut CutLineFields(std::string_view line);

// Divides text handed over piece by piece into lines as the compile's
// reader does, for a reader that keeps whole lines however long: a line
// ends at CR, LF or CR LF, and the first Ctrl-Z ends the text. each(line,
// start) is called for every line, with the offset of its first byte; an
// empty line at a Ctrl-Z or at the end is none.
class TextLines {
 public:
  // False once a Ctrl-Z has ended the text (the rest is not looked at).
  template <typename Each>
  bool Feed(const char* bytes, size_t size, Each&& each) {
    if (ended_) return false;
    size_t i = 0;
    while (i < size) {
      if (after_cr_) {
        after_cr_ = false;
        if (bytes[i] == '\n') {
          line_start_ = offset_ + i + 1;
          ++i;
          continue;
        }
      }
      size_t end = i;
      while (end < size && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != '\x1a') ++end;
      line_.append(bytes + i, end - i);
      if (end == size) break;
      if (bytes[end] == '\x1a') {
        ended_ = true;
        if (!line_.empty()) each(line_, line_start_);
        line_.clear();
        return false;
      }
      each(line_, line_start_);
      line_.clear();
      after_cr_ = bytes[end] == '\r';
      line_start_ = offset_ + end + 1;
      i = end + 1;
    }
    offset_ += size;
    return true;
  }
  // The last line, when the text ends without a line end.
  template <typename Each>
  void Finish(Each&& each) {
    if (!ended_ && !line_.empty()) each(line_, line_start_);
    line_.clear();
    ended_ = true;
  }

 private:
  std::string line_;
  uint64_t offset_ = 0;      // of the first byte of the next piece
  uint64_t line_start_ = 0;  // of the line being gathered
  bool after_cr_ = false;    // the last piece ended in a CR
  bool ended_ = false;
};

}  // namespace kelpie
